/*
 * Runs a session's SQL over one database connection and reports each outcome in SQLCode and
 * SQLErrText: 0 for success, 100 when SelectInto finds no row, -1 for an error. Connect takes a
 * connection from the session's held ones or the shared pool, or opens a new one, and Hold
 * installs it; Disconnect ends the unit of work and gives it back or closes it. Statements pass
 * the connection check, the observer and the hook before they reach the driver. The autocommit
 * flag belongs to the session, outlives a connection and decides whether work is reported as part
 * of a unit.
 */
#include "platform/db/transaction.h"

#include <array>
#include <atomic>
#include <cctype>

#include "platform/db/dbparm.h"

namespace zanq {

namespace {

// The observer is shared by all sessions of the process, hence atomic. Observe loads it once, so
// the pointer it tests is the pointer it calls.
std::atomic<StatementObserver> statement_observer{nullptr};

void Observe(std::string_view sql, bool in_unit) {
  if (StatementObserver observer = statement_observer.load(std::memory_order_relaxed)) {
    observer(sql, in_unit);
  }
}

constexpr const char* kNotConnected = "Transaction not connected (数据库未连接)";
constexpr const char* kAlreadyConnected = "Transaction already connected (数据库已连接)";
constexpr const char* kSeveralRows = "Select returned more than one row";

// Shorter secrets are not masked: replacing every "ab" in a message would
// garble it without hiding anything worth hiding.
constexpr size_t kMinMaskedSecret = 4;

void MaskSecret(std::string& text, const std::string& secret) {
  if (secret.size() < kMinMaskedSecret) return;
  // The search resumes after the three stars just written, so it cannot match its own output and
  // must end. With the secret "abcd", "x=abcd;abcd" becomes "x=***;***".
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast is needed because std::tolower is undefined for negative char values, which bytes
    // above 0x7F can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The numbers here, in Convert and in Store are positions in the IntoTarget variant; reordering
// its alternatives means changing all three.
const char* TargetTypeName(const IntoTarget& target) {
  switch (target.index()) {
    case 1:
      return "integer";
    case 2:
      return "decimal";
    case 3:
      return "text";
    case 4:
      return "datetime";
  }
  return "value";
}

// Converts `v` for `target`; false when a non-NULL value does not convert.
// The converted value waits in `out` so that no target changes unless every
// column converts.
bool Convert(Value&& v, const IntoTarget& target, Value& out) {
  // NULL fits every target, and alternative 0 takes a Value of whatever type it is.
  if (v.is_null() || target.index() == 0) {
    out = std::move(v);
    return true;
  }
  switch (target.index()) {
    case 1: {
      // Leaving the switch with break means that no conversion is needed; the value is moved to
      // `out` at the end.
      if (v.type() == ValueType::kInteger) break;
      std::optional<int64_t> i = v.as_integer();
      if (!i) return false;
      out = Value(static_cast<long long>(*i));
      return true;
    }
    case 2: {
      if (v.type() == ValueType::kDecimal) break;
      std::optional<Decimal> d = v.as_decimal();
      if (!d) return false;
      out = Value(*d);
      return true;
    }
    case 3:
      if (v.type() == ValueType::kText) break;
      out = Value(v.as_text());
      return true;
    case 4: {
      if (v.type() == ValueType::kDateTime) break;
      std::optional<DateTime> d = v.as_datetime();
      if (!d) return false;
      out = Value(*d);
      return true;
    }
  }
  out = std::move(v);  // already of the target's type
  return true;
}

// REQUIRES: `v` came out of Convert for this target.
void Store(Value&& v, const IntoTarget& target) {
  switch (target.index()) {
    case 0:
      *std::get<0>(target) = std::move(v);
      break;
    case 1:
      *std::get<1>(target) = v.is_null() ? std::nullopt : std::optional<int64_t>(v.integer());
      break;
    case 2:
      *std::get<2>(target) = v.is_null() ? std::nullopt : std::optional<Decimal>(v.decimal());
      break;
    case 3:
      *std::get<3>(target) = v.is_null() ? std::nullopt : std::optional<std::string>(v.text());
      break;
    case 4:
      *std::get<4>(target) = v.is_null() ? std::nullopt : std::optional<DateTime>(v.datetime());
      break;
  }
}

}  // namespace

Transaction::Transaction() = default;
// Disconnect clears pool_key_, so a key that is still set next to a connection marks a pooled one
// that was never given back.
Transaction::~Transaction() {
  // A session ended while connected closes its connection: whatever it left
  // pending is not for another session to find.
  if (connection_ != nullptr && !pool_key_.empty()) ConnectionPool::Shared().CountDiscarded();
}

// Always returns false, so that a check can record the error and return in one expression, as
// CheckConnected and RunHook do.
bool Transaction::Fail(const Status& status) {
  SQLCode = -1;
  SQLErrText = status.message();
  // Driver texts never carry the connection's secrets; this is the second
  // line, for a driver that echoes what it was given.
  MaskSecret(SQLErrText, LogPass);
  MaskSecret(SQLErrText, DBPass);
  if (std::optional<std::string> cs = detail::DbParmValue(DBParm, "ConnectString")) {
    MaskSecret(SQLErrText, *cs);
  }
  return false;
}

void Transaction::Succeed(long code) {
  SQLCode = code;
  SQLErrText.clear();
}

bool Transaction::CheckConnected() {
  if (connection_ != nullptr) return true;
  return Fail(Status::Error(kNotConnected));
}

void SetStatementObserver(StatementObserver observer) {
  statement_observer.store(observer, std::memory_order_relaxed);
}

// The observer is told first, so it also sees statements the hook then refuses. A refusal is
// recorded through Fail, and the caller stops without touching the driver.
bool Transaction::RunHook(std::string_view sql) {
  Observe(sql, !autocommit_);
  if (!hook_) return true;
  Status s = hook_(sql);
  return s.ok() || Fail(s);
}

// The caller does not own the returned statement: it calls Close when finished and never deletes
// it. On nullptr the error is already recorded.
DriverStatement* Transaction::Prepare(std::string_view sql) {
  Result<DriverStatement*> prepared = connection_->Prepare(sql);
  if (!prepared.ok()) {
    Fail(prepared.status());
    return nullptr;
  }
  return *prepared;
}

// Connecting twice is an error that leaves the current connection in place. Holding applies only
// while pooling is off, so a connection has at most one place to return to.
void Transaction::Connect() {
  if (connection_ != nullptr) {
    Fail(Status::Error(kAlreadyConnected));
    return;
  }
  Result<DriverTarget> target = DriverTargetFor(*this);
  if (!target.ok()) {
    Fail(target.status());
    return;
  }
  held_target_.clear();
  if (hold_connections_ && !pool_.enabled) {
    // Remembered even when nothing is held yet, because Disconnect files the connection under this
    // key.
    held_target_ = target->where;
    auto kept = held_.find(target->where);
    if (kept != held_.end()) {
      // Ownership leaves the map before the entry is erased; erasing first would destroy the
      // connection.
      std::unique_ptr<PhysicalConnection> connection = std::move(kept->second);
      held_.erase(kept);
      Hold(std::move(connection));
      return;
    }
  }
  ConnectionPool& pool = ConnectionPool::Shared();
  if (pool_.enabled) {
    if (std::unique_ptr<PhysicalConnection> idle = pool.Take(target->where, target->login)) {
      // The key and login are kept for Disconnect, which must give the connection back under the
      // pair it was taken with. An empty pool falls through to opening a new one.
      pool_key_ = target->where;
      pool_login_ = target->login;
      Hold(std::move(idle));
      return;
    }
  }
  Result<std::unique_ptr<DriverConnection>> opened = OpenDriverTarget(*target);
  if (!opened.ok()) {
    Fail(opened.status());
    return;
  }
  auto physical = std::make_unique<PhysicalConnection>(std::move(opened).value());
  if (target->sqlite) physical->RememberFile(target->where);
  if (pool_.enabled) {
    pool.CountOpened();
    pool_key_ = target->where;
    pool_login_ = target->login;
  }
  Hold(std::move(physical));
}

// Work still pending is rolled back unless CommitOnDisconnect is "Yes" in any letter case.
// pool_key_, not the current pool setting, decides where the connection goes, so changing the
// setting while connected does not misplace it.
void Transaction::Disconnect() {
  if (!CheckConnected()) return;
  std::optional<std::string> commit = detail::DbParmValue(DBParm, "CommitOnDisconnect");
  Status ended = commit && EqualsNoCase(*commit, "Yes") ? connection_->driver().Commit()
                                                        : connection_->driver().Rollback();
  // Taking the connection out first leaves the session disconnected whichever branch follows.
  std::unique_ptr<PhysicalConnection> released = std::move(connection_);
  if (!pool_key_.empty()) {
    // Only a connection whose unit of work ended goes back; the next
    // session must find it as a fresh one would be.
    if (ended.ok()) {
      ConnectionPool::Shared().Give(pool_key_, pool_login_, std::move(released), pool_);
    } else {
      ConnectionPool::Shared().CountDiscarded();
    }
    pool_key_.clear();
    pool_login_.clear();
  } else if (hold_connections_ && !held_target_.empty() && ended.ok()) {
    held_[held_target_] = std::move(released);
  }
  held_target_.clear();
  // Closes a connection that was neither pooled nor held; after a move the pointer is already
  // empty and this does nothing.
  released.reset();
  // The session is closed either way; a failed commit is still reported.
  if (!ended.ok()) {
    Fail(ended);
    return;
  }
  Succeed();
}

// Switching off closes the idle held connections. One in use stays open, and Disconnect then
// closes it instead of keeping it.
void Transaction::set_hold_connections(bool on) {
  hold_connections_ = on;
  if (!on) held_.clear();
}

// Takes ownership of the connection and drops the current one without an explicit commit or
// rollback; nullptr just detaches. Clearing the pool and hold keys keeps a connection that came
// from outside from being filed under an earlier target.
void Transaction::Attach(std::unique_ptr<DriverConnection> connection) {
  held_target_.clear();
  if (connection_ != nullptr && !pool_key_.empty()) ConnectionPool::Shared().CountDiscarded();
  pool_key_.clear();
  pool_login_.clear();
  if (connection == nullptr) {
    connection_.reset();
    Succeed();
    return;
  }
  Hold(std::make_unique<PhysicalConnection>(std::move(connection)));
}

// Autocommit may have been set before connecting, when SetAutoCommit could only store it, so it is
// applied to the driver here.
void Transaction::Hold(std::unique_ptr<PhysicalConnection> connection) {
  connection_ = std::move(connection);
  Status s = connection_->driver().SetAutoCommit(autocommit_);
  if (!s.ok()) {
    Fail(s);
    return;
  }
  Succeed();
}

void Transaction::SetAutoCommit(bool on) {
  if (connection_ == nullptr) {
    autocommit_ = on;
    Succeed();
    return;
  }
  // The flag changes only after the driver accepts, so a failure leaves both on the old setting.
  // BEGIN is reported just for the step from on to off; switching off twice reports it once.
  Status s = connection_->driver().SetAutoCommit(on);
  if (!s.ok()) {
    Fail(s);
    return;
  }
  if (autocommit_ && !on) Observe("BEGIN", true);
  autocommit_ = on;
  Succeed();
}

// Expects exactly one row. Values are converted into temporaries, a second row is ruled out, and
// only then are the targets written, so every failure, and the no-row result, leaves them as they
// were.
void Transaction::SelectInto(std::string_view sql, const std::vector<Value>& params,
                             const std::vector<IntoTarget>& into) {
  if (!CheckConnected() || !RunHook(sql)) return;
  DriverStatement* stmt = Prepare(sql);
  if (stmt == nullptr) return;
  if (Status s = stmt->Execute(params); !s.ok()) {
    stmt->Close();
    Fail(s);
    return;
  }
  Result<bool> row = stmt->Next();
  if (!row.ok() || !*row) {
    stmt->Close();
    if (!row.ok()) {
      Fail(row.status());
    } else {
      Succeed(100);
    }
    return;
  }
  const int columns = stmt->column_count();
  // Checked once a row exists; an empty result gives 100 even when the counts differ.
  if (columns != static_cast<int>(into.size())) {
    stmt->Close();
    Fail(Status::Error("select returned " + std::to_string(columns) + " columns for " +
                       std::to_string(into.size()) + " INTO variables"));
    return;
  }
  // Most reads fill a few targets: keep their values on the stack.
  constexpr size_t kInline = 8;
  std::array<Value, kInline> inline_values;
  std::vector<Value> heap_values;
  Value* converted = inline_values.data();
  // Up to 8 targets use the array; a ninth moves all of them to the heap vector.
  if (into.size() > kInline) {
    heap_values.resize(into.size());
    converted = heap_values.data();
  }
  for (int i = 0; i < columns; ++i) {
    if (!Convert(stmt->Get(i), into[i], converted[i])) {
      // Copied because the message is built after the statement is closed.
      const std::string name = stmt->column(i).name;
      stmt->Close();
      Fail(Status::Error("cannot convert column " + std::to_string(i + 1) + " (" + name + ") to " +
                         TargetTypeName(into[i])));
      return;
    }
  }
  // Get reads the current row, so this step must come after the conversions.
  Result<bool> more = stmt->Next();
  stmt->Close();
  if (!more.ok()) {
    Fail(more.status());
    return;
  }
  if (*more) {
    Fail(Status::Error(kSeveralRows));
    return;
  }
  for (size_t i = 0; i < into.size(); ++i) Store(std::move(converted[i]), into[i]);
  Succeed();
}

// Rows a statement may return are ignored, and a write that touches no row still counts as
// success, not as 100.
void Transaction::Execute(std::string_view sql, const std::vector<Value>& params) {
  if (!CheckConnected() || !RunHook(sql)) return;
  DriverStatement* stmt = Prepare(sql);
  if (stmt == nullptr) return;
  Status s = stmt->Execute(params);
  stmt->Close();
  if (!s.ok()) {
    Fail(s);
    return;
  }
  Succeed();
}

void Transaction::ExecuteImmediate(std::string_view sql) {
  if (!CheckConnected() || !RunHook(sql)) return;
  Status s = connection_->driver().ExecuteImmediate(sql);
  if (!s.ok()) {
    Fail(s);
    return;
  }
  Succeed();
}

// Reads the whole result into memory and closes the statement before returning. No rows is a
// success with an empty set, unlike SelectInto. Errors are returned from SQLErrText rather than
// from the driver's status, so the caller gets the masked text.
Result<RowSet> Transaction::Query(std::string_view sql, const std::vector<Value>& params) {
  if (!CheckConnected()) return Status::Error(SQLErrText);
  if (!RunHook(sql)) return Status::Error(SQLErrText);
  DriverStatement* stmt = Prepare(sql);
  if (stmt == nullptr) return Status::Error(SQLErrText);
  if (Status s = stmt->Execute(params); !s.ok()) {
    stmt->Close();
    Fail(s);
    return Status::Error(SQLErrText);
  }
  RowSet out;
  // Columns are read after Execute because a driver may settle them there: the SQLite one takes
  // the type of an expression from its first row.
  const int columns = stmt->column_count();
  out.columns.reserve(columns);
  for (int i = 0; i < columns; ++i) out.columns.push_back(stmt->column(i));
  for (;;) {
    Result<bool> row = stmt->Next();
    if (!row.ok()) {
      stmt->Close();
      Fail(row.status());
      return Status::Error(SQLErrText);
    }
    if (!*row) break;
    std::vector<Value>& values = out.rows.emplace_back();
    values.reserve(columns);
    for (int i = 0; i < columns; ++i) values.push_back(stmt->Get(i));
  }
  stmt->Close();
  Succeed();
  return out;
}

void Transaction::Commit() {
  if (!CheckConnected()) return;
  // Reported before the driver runs, so a commit that then fails has been observed too. The hook
  // is not asked.
  Observe("COMMIT", !autocommit_);
  Status s = connection_->driver().Commit();
  if (!s.ok()) {
    Fail(s);
    return;
  }
  Succeed();
}

void Transaction::Rollback() {
  if (!CheckConnected()) return;
  Observe("ROLLBACK", !autocommit_);
  Status s = connection_->driver().Rollback();
  if (!s.ok()) {
    Fail(s);
    return;
  }
  Succeed();
}

Status Transaction::RunReadOnly(const std::function<Status()>& work) {
  if (!CheckConnected()) return Status::Error(SQLErrText);
  // This unit ends in a rollback, which would also discard the pending work of a surrounding unit.
  if (!autocommit_) {
    Fail(Status::Error("a read-only unit of work cannot run inside another unit of work"));
    return Status::Error(SQLErrText);
  }
  SetAutoCommit(false);
  if (SQLCode != 0) return Status::Error(SQLErrText);
  Status outcome = connection_->driver().RestrictToReading(true);
  // The work runs only if both the driver's restriction and the dialect's own statement, where it
  // has one, succeeded.
  if (outcome.ok()) {
    if (std::string begin = dialect().ReadOnlyUnitStatement(); !begin.empty()) {
      outcome = connection_->driver().ExecuteImmediate(begin);
    }
  }
  if (outcome.ok()) outcome = work();
  // The unit ends in every case, and the session is left as it was found.
  Observe("ROLLBACK", true);
  // The rollback has to precede SetAutoCommit(true), because switching autocommit on can commit
  // what is pending, as the SQLite driver does. The later steps run even if this one fails.
  Status ended = connection_->driver().Rollback();
  Status unrestricted = connection_->driver().RestrictToReading(false);
  SetAutoCommit(true);
  // SetAutoCommit reports through SQLCode, which the calls below overwrite, so its error is saved
  // here; a rollback error takes precedence.
  if (SQLCode != 0 && ended.ok()) ended = Status::Error(SQLErrText);
  if (!ended.ok()) {
    Fail(ended);
  } else if (!unrestricted.ok()) {
    Fail(unrestricted);
  } else {
    Succeed();
  }
  // The error of the work itself is returned first. SQLCode describes just the ending of the unit,
  // so it can be 0 although the work failed; callers must look at the returned status.
  if (!outcome.ok()) return outcome;
  if (SQLCode != 0) return Status::Error(SQLErrText);
  return Status::Ok();
}

const Dialect& Transaction::dialect() const {
  // Without a connection the SQLite dialect stands in, so the reference is valid at any time.
  if (connection_ == nullptr) return Dialect::For(DialectKind::kSqlite);
  return connection_->driver().dialect();
}

}  // namespace zanq
