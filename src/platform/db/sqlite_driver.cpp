// The embedded SQLite driver.
//
// Transactions: with autocommit off the driver opens a transaction with
// BEGIN IMMEDIATE just before the next statement, so a unit of work takes the
// write lock when it starts. Two writers then queue on the busy timeout
// instead of one of them failing later with a stale read snapshot (what a
// deferred transaction gives under WAL).
//
// Types: SQLite stores any value in any column, so the type a column reads as
// comes from its declared type where there is one (DECIMAL columns read as
// decimals even when SQLite stored an integer or a double) and from the
// stored value otherwise (expressions, aggregates).

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/driver.h"
#include "platform/db/sqlite_functions.h"

namespace zanq {

namespace {

constexpr int kBusyTimeoutMillis = 10'000;
constexpr char kReadOnlyRefusal[] = "only a statement that reads may run here";
// Decimals with at most this many significant digits survive a trip through
// a double; longer ones are stored as text.
constexpr int kDoubleDigits = 15;

// What a declared column type says about the values read from it.
enum class Declared { kNone, kInteger, kDecimal, kDateTime, kText };

Declared DeclaredKind(const char* decltype_text) {
  if (decltype_text == nullptr) return Declared::kNone;
  std::string t(decltype_text);
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto starts = [&t](const char* p) { return t.rfind(p, 0) == 0; };
  auto has = [&t](const char* p) { return t.find(p) != std::string::npos; };
  if (has("INT")) return Declared::kInteger;
  if (starts("DEC") || starts("NUMERIC")) return Declared::kDecimal;
  if (starts("DATE") || starts("TIME")) return Declared::kDateTime;
  if (has("CHAR") || has("TEXT") || has("CLOB")) return Declared::kText;
  return Declared::kNone;
}

ValueType TypeOfStorage(int storage) {
  switch (storage) {
    case SQLITE_INTEGER:
      return ValueType::kInteger;
    case SQLITE_FLOAT:
      return ValueType::kDecimal;
    default:
      return ValueType::kText;
  }
}

ValueType TypeOfDeclared(Declared d) {
  switch (d) {
    case Declared::kInteger:
      return ValueType::kInteger;
    case Declared::kDecimal:
      return ValueType::kDecimal;
    case Declared::kDateTime:
      return ValueType::kDateTime;
    default:
      return ValueType::kText;
  }
}

int SignificantDigits(const Decimal& d) {
  int digits = 0;
  bool leading = true;
  for (char c : d.ToString()) {
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++digits;
  }
  return digits;
}

Value DecimalFromDouble(double v) {
  std::optional<Decimal> d = Decimal::FromDouble(v, kDoubleDigits);
  if (!d) return Value();  // NaN or infinity: SQLite itself stores these as NULL
  return Value(*d);
}

std::string ColumnText(sqlite3_stmt* stmt, int i) {
  const unsigned char* p = sqlite3_column_text(stmt, i);
  if (p == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
}

// Reads a column as its stored value says.
Value StoredValue(sqlite3_stmt* stmt, int i, int storage) {
  switch (storage) {
    case SQLITE_NULL:
      return Value();
    case SQLITE_INTEGER:
      return Value(static_cast<long long>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
      return DecimalFromDouble(sqlite3_column_double(stmt, i));
    default:
      return Value(ColumnText(stmt, i));
  }
}

class SqliteConnection;

class SqliteStatement : public DriverStatement {
 public:
  SqliteStatement(SqliteConnection* connection, sqlite3* db, sqlite3_stmt* stmt)
      : connection_(connection), db_(db), stmt_(stmt) {
    DescribeColumns();
  }
  ~SqliteStatement() override { sqlite3_finalize(stmt_); }

  Status Execute(const std::vector<Value>& params) override;
  Result<bool> Next() override;
  int column_count() const override { return static_cast<int>(columns_.size()); }
  const ColumnInfo& column(int index) const override { return columns_[index]; }
  Value Get(int index) const override;
  void Close() override {
    if (active_) sqlite3_reset(stmt_);
    active_ = false;
    row_pending_ = false;
    done_ = true;
  }

 private:
  void DescribeColumns();
  Status Bind(const std::vector<Value>& params);
  Status Error() const { return Status::Error(sqlite3_errmsg(db_)); }

  SqliteConnection* connection_;
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::vector<ColumnInfo> columns_;
  std::vector<Declared> declared_;
  bool active_ = false;       // stepped since the last reset
  bool row_pending_ = false;  // Execute stepped onto the first row
  bool done_ = true;
};

class SqliteConnection : public DriverConnection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override {
    // Statements still held by a caller keep the handle alive until they are
    // finalized (close_v2); what is pending is rolled back by SQLite.
    sqlite3_close_v2(db_);
  }

  const Dialect& dialect() const override { return Dialect::For(DialectKind::kSqlite); }

  Result<std::unique_ptr<DriverStatement>> Prepare(std::string_view sql) override {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    if (rc != SQLITE_OK) return Status::Error(sqlite3_errmsg(db_));
    if (stmt == nullptr) return Status::Error("empty statement");
    // Anything after the first statement would be silently ignored.
    const char* end = sql.data() + sql.size();
    while (tail != nullptr && tail < end &&
           (std::isspace(static_cast<unsigned char>(*tail)) || *tail == ';')) {
      ++tail;
    }
    if (tail != nullptr && tail < end) {
      sqlite3_finalize(stmt);
      return Status::Error(
          "a prepared statement holds one statement; several need EXECUTE IMMEDIATE");
    }
    std::unique_ptr<DriverStatement> out(new SqliteStatement(this, db_, stmt));
    return out;
  }

  Status ExecuteImmediate(std::string_view sql) override {
    // A text of several statements cannot be checked statement by statement.
    if (reading_only_) return Status::Error(kReadOnlyRefusal);
    if (Status s = BeginIfNeeded(); !s.ok()) return s;
    return Exec(std::string(sql).c_str());
  }

  Status SetAutoCommit(bool on) override {
    if (on && !autocommit_) {
      if (Status s = Commit(); !s.ok()) return s;
    }
    autocommit_ = on;
    return Status::Ok();
  }

  Status Commit() override {
    if (sqlite3_get_autocommit(db_)) return Status::Ok();  // nothing pending
    return Exec("COMMIT");
  }

  Status Rollback() override {
    if (sqlite3_get_autocommit(db_)) return Status::Ok();
    return Exec("ROLLBACK");
  }

  Status RestrictToReading(bool on) override {
    reading_only_ = on;
    return Status::Ok();
  }
  bool reading_only() const { return reading_only_; }

  // Opens the pending transaction before a statement when autocommit is off.
  // A unit that only reads does not take the write lock.
  Status BeginIfNeeded() {
    if (autocommit_ || !sqlite3_get_autocommit(db_)) return Status::Ok();
    return Exec(reading_only_ ? "BEGIN" : "BEGIN IMMEDIATE");
  }

  Status Exec(const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return Status::Ok();
    std::string text = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return Status::Error(text);
  }

 private:
  sqlite3* db_;
  bool autocommit_ = true;
  bool reading_only_ = false;
};

void SqliteStatement::DescribeColumns() {
  const int n = sqlite3_column_count(stmt_);
  columns_.resize(n);
  declared_.resize(n);
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(stmt_, i);
    columns_[i].name = name != nullptr ? name : "";
    declared_[i] = DeclaredKind(sqlite3_column_decltype(stmt_, i));
    columns_[i].type = TypeOfDeclared(declared_[i]);
  }
}

Status SqliteStatement::Bind(const std::vector<Value>& params) {
  const int expected = sqlite3_bind_parameter_count(stmt_);
  if (static_cast<int>(params.size()) != expected) {
    return Status::Error("statement has " + std::to_string(expected) + " placeholders but " +
                         std::to_string(params.size()) + " values were given");
  }
  for (int i = 0; i < expected; ++i) {
    const Value& v = params[i];
    const int at = i + 1;
    int rc = SQLITE_OK;
    switch (v.type()) {
      case ValueType::kNull:
        rc = sqlite3_bind_null(stmt_, at);
        break;
      case ValueType::kInteger:
        rc = sqlite3_bind_int64(stmt_, at, v.integer());
        break;
      case ValueType::kDecimal:
        if (SignificantDigits(v.decimal()) <= kDoubleDigits) {
          rc = sqlite3_bind_double(stmt_, at, v.decimal().ToDouble());
        } else {
          std::string text = v.decimal().ToString();
          rc = sqlite3_bind_text(stmt_, at, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT);
        }
        break;
      case ValueType::kText:
        rc = sqlite3_bind_text(stmt_, at, v.text().data(), static_cast<int>(v.text().size()),
                               SQLITE_TRANSIENT);
        break;
      case ValueType::kDateTime: {
        std::string text = v.datetime().ToString();
        rc = sqlite3_bind_text(stmt_, at, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
        break;
      }
    }
    if (rc != SQLITE_OK) return Error();
  }
  return Status::Ok();
}

Status SqliteStatement::Execute(const std::vector<Value>& params) {
  Close();
  // Every placeholder is bound (Bind checks the count), so no binding of
  // the previous run survives.
  if (Status s = Bind(params); !s.ok()) return s;
  // A statement that returns no columns (BEGIN, COMMIT, ATTACH) changes the
  // session even where SQLite counts it as reading.
  if (connection_->reading_only() &&
      (!sqlite3_stmt_readonly(stmt_) || sqlite3_column_count(stmt_) == 0)) {
    return Status::Error(kReadOnlyRefusal);
  }
  if (Status s = connection_->BeginIfNeeded(); !s.ok()) return s;
  // A schema change re-prepares the statement; its columns may differ.
  if (sqlite3_column_count(stmt_) != column_count()) DescribeColumns();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt_);  // a write is complete; release its locks now
    return Status::Ok();
  }
  if (rc != SQLITE_ROW) {
    Status s = Error();
    sqlite3_reset(stmt_);
    return s;
  }
  active_ = true;
  row_pending_ = true;
  done_ = false;
  for (int i = 0; i < column_count(); ++i) {
    if (declared_[i] == Declared::kNone) {
      columns_[i].type = TypeOfStorage(sqlite3_column_type(stmt_, i));
    }
  }
  return Status::Ok();
}

Result<bool> SqliteStatement::Next() {
  if (row_pending_) {
    row_pending_ = false;
    return true;
  }
  if (done_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  done_ = true;
  if (rc == SQLITE_DONE) return false;
  Status s = Error();
  sqlite3_reset(stmt_);
  active_ = false;
  return s;
}

Value SqliteStatement::Get(int i) const {
  const int storage = sqlite3_column_type(stmt_, i);
  if (storage == SQLITE_NULL) return Value();
  switch (declared_[i]) {
    case Declared::kInteger:
      if (storage == SQLITE_FLOAT) {
        double d = sqlite3_column_double(stmt_, i);
        if (std::trunc(d) == d && std::fabs(d) < 9.0e15) return Value(static_cast<long long>(d));
      }
      return StoredValue(stmt_, i, storage);
    case Declared::kDecimal:
      if (storage == SQLITE_INTEGER) {
        return Value(Decimal(static_cast<long long>(sqlite3_column_int64(stmt_, i))));
      }
      if (storage == SQLITE_TEXT) {
        std::string text = ColumnText(stmt_, i);
        if (std::optional<Decimal> d = Decimal::Parse(text)) return Value(*d);
        return Value(std::move(text));
      }
      return StoredValue(stmt_, i, storage);
    case Declared::kDateTime:
      if (storage == SQLITE_TEXT) {
        std::string text = ColumnText(stmt_, i);
        if (std::optional<DateTime> d = DateTime::Parse(text)) return Value(*d);
        return Value(std::move(text));
      }
      return StoredValue(stmt_, i, storage);
    case Declared::kText:
      return Value(ColumnText(stmt_, i));
    case Declared::kNone:
      break;
  }
  return StoredValue(stmt_, i, storage);
}

// Runs one setup statement on a freshly opened handle.
Status Setup(sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return Status::Ok();
  std::string text = message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return Status::Error(text);
}

// The request log lives in a file of its own next to the main database.
std::string LogDatabasePath(const std::string& path) {
  if (path.empty() || path == ":memory:") return path;
  return path + "-zudu_zez.db";
}

Status AttachLogDatabase(sqlite3* db, const std::string& path) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "ATTACH DATABASE ? AS zudu_zez", -1, &stmt, nullptr) != SQLITE_OK) {
    return Status::Error(sqlite3_errmsg(db));
  }
  const std::string log_path = LogDatabasePath(path);
  sqlite3_bind_text(stmt, 1, log_path.data(), static_cast<int>(log_path.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return Status::Error(sqlite3_errmsg(db));
  return Status::Ok();
}

}  // namespace

Result<std::unique_ptr<DriverConnection>> OpenSqliteConnection(const std::string& path,
                                                               SqliteOpen mode) {
  if (mode == SqliteOpen::kExisting && path != ":memory:") {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
      return Status::Error("SQLite database '" + path + "' does not exist (数据库文件不存在)");
    }
    if (std::filesystem::is_directory(status)) {
      return Status::Error("SQLite database '" + path + "' is a folder, not a database file");
    }
  }
  sqlite3* db = nullptr;
  // One connection belongs to one thread: no SQLite mutex needed. The path is
  // a plain file name (no URI interpretation).
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return Status::Error("cannot open SQLite database '" + path + "': " + text);
  }
  // Owned from here so every early return closes the handle.
  std::unique_ptr<DriverConnection> connection(new SqliteConnection(db));
  // SQLite opens a file it may not write read-only without a word; every
  // write would fail later. The component writes on every request, so such
  // a database is a connection failure with its reason.
  if (sqlite3_db_readonly(db, "main") == 1) {
    return Status::Error(
        "SQLite database '" + path +
        "' is read-only: no right to write the file or its folder (数据库文件只读)");
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMillis);
  sqlite3_extended_result_codes(db, 1);
  if (Status s = RegisterColumnFunctions(db); !s.ok()) {
    return Status::Error("cannot open SQLite database '" + path + "': " + s.message());
  }
  if (Status s = AttachLogDatabase(db, path); !s.ok()) {
    return Status::Error("cannot attach the request log database: " + s.message());
  }
  for (const char* sql : {"PRAGMA main.journal_mode=WAL", "PRAGMA zudu_zez.journal_mode=WAL"}) {
    if (Status s = Setup(db, sql); !s.ok()) {
      return Status::Error("cannot open SQLite database '" + path + "': " + s.message());
    }
  }
  return connection;
}

Status CreateSqliteDatabase(const std::string& path) {
  Result<std::unique_ptr<DriverConnection>> opened =
      OpenSqliteConnection(path, SqliteOpen::kCreate);
  return opened.status();
}

}  // namespace zanq
