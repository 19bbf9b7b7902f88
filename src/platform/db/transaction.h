#pragma once
// Transaction: the database session ("transaction object") that every
// embedded statement of the component runs on.
//
// The public fields are the session's connection parameters and the result
// of the last operation, as the business code reads and writes them:
//   SQLCode    0 success, 100 a single-row SELECT found no row, -1 error
//   SQLErrText text of the last database error (never holds a password)
// Nothing here throws: every failure becomes SQLCode -1 and SQLErrText.
//
// Statements use '?' placeholders; values are bound in placeholder order.
// Prepared statements are cached per physical connection by their text, so a
// statement repeated in a loop is parsed once; with pooling on (see
// connection_pool.h) they outlive DISCONNECT together with the connection.
// Thread rules: one session belongs to one thread (its application context).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/db/connection_pool.h"
#include "platform/db/dialect.h"
#include "platform/db/driver.h"
#include "platform/db/value.h"

namespace zanq {

// A host variable that receives one column of a SELECT ... INTO. A NULL
// column sets it to NULL (nullopt); no row leaves it as it was.
using IntoTarget = std::variant<Value*, std::optional<int64_t>*, std::optional<Decimal>*,
                                std::optional<std::string>*, std::optional<DateTime>*>;

// The rows of a multi-row read, with the columns the driver described.
struct RowSet {
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Value>> rows;
};

// Called before every statement the session sends (text of the statement);
// returning an error makes that statement fail as if the database had
// refused it. Tests use it to inject faults; production leaves it empty.
using StatementHook = std::function<Status(std::string_view sql)>;

class Transaction {
 public:
  Transaction();
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Connection parameters (set by the connection code before Connect).
  std::string DBMS, ServerName, Database, LogID, LogPass, UserID, DBPass, Lock, DBParm;
  // Result of the last operation.
  long SQLCode = 0;
  std::string SQLErrText;

  // CONNECT USING this session: chooses the driver from DBMS (see
  // connect.cpp for the names) and opens it, with the session's AutoCommit.
  // With pooling on, an idle connection to the same target under the same
  // login is taken from the pool when one answers the liveness probe.
  // SQLCode 0 or -1 (also when the session is already connected: the
  // connection it holds is kept).
  void Connect();
  // DISCONNECT: rolls back what is pending (commits it only when DBParm says
  // CommitOnDisconnect='Yes') and closes, or with pooling on gives the
  // connection back to the pool (closed instead when its unit could not be
  // ended). SQLCode 0, or -1 when it was not connected.
  void Disconnect();
  bool connected() const { return connection_ != nullptr; }

  // For tests and tools: use an already opened driver connection (never
  // pooled).
  void Attach(std::unique_ptr<DriverConnection> connection);

  // Whether and how the next Connect and Disconnect use the process's pool.
  const PoolSettings& pool_settings() const { return pool_; }
  void set_pool_settings(const PoolSettings& settings) { pool_ = settings; }
  // True while the connection held came from, or will go back to, the pool.
  bool pooled() const { return connection_ != nullptr && !pool_key_.empty(); }

  // For the tools that measure what connecting costs (bench/connect): while
  // on, an unpooled session's Disconnect ends the unit of work as always but
  // keeps the physical connection and its statements in the session, one per
  // target and login, and the next Connect to that target takes it back at
  // once: the connections a program holds open by hand, without the pool,
  // its lock or its probe. Turning it off closes what is kept. Production
  // leaves it off.
  void set_hold_connections(bool on);

  bool AutoCommit() const { return autocommit_; }
  // true: every statement commits by itself (turning it on commits what is
  // pending); false: statements accumulate until Commit or Rollback.
  // Sets SQLCode. On a session that is not connected it only records the
  // setting, which Connect applies (SQLCode 0). When turning it on fails to
  // commit, SQLCode is -1 and AutoCommit stays false.
  void SetAutoCommit(bool on);

  // SELECT ... INTO: exactly one row expected. No row: SQLCode 100 and the
  // targets untouched. Several rows: SQLCode -1 (as embedded SQL reports
  // it), targets untouched. A column that does not convert to its typed
  // target (text into a number, ...) or a number of columns other than the
  // number of targets: SQLCode -1, every target untouched.
  void SelectInto(std::string_view sql, const std::vector<Value>& params,
                  const std::vector<IntoTarget>& into);
  // INSERT, UPDATE, DELETE (and DDL) with bound values.
  void Execute(std::string_view sql, const std::vector<Value>& params = {});
  // EXECUTE IMMEDIATE of a text, unprepared.
  void ExecuteImmediate(std::string_view sql);
  // Multi-row read for data sets. Sets SQLCode (0 even when no row).
  Result<RowSet> Query(std::string_view sql, const std::vector<Value>& params = {});
  // COMMIT / ROLLBACK of what is pending. Sets SQLCode.
  void Commit();
  void Rollback();

  // Runs `work` in a unit of work that can only read, and ends that unit
  // with a rollback whatever `work` did. PostgreSQL runs the unit READ ONLY;
  // on SQLite every statement must be one that reads (a statement that
  // would write fails before it runs); SQL Server has no read-only unit,
  // and the rollback undoes whatever a statement wrote. Returns what `work`
  // returned, or why the unit could not be opened or ended. SQLCode and
  // SQLErrText afterwards are those of the rollback.
  // REQUIRES: no unit of work open (AutoCommit true).
  Status RunReadOnly(const std::function<Status()>& work);

  // REQUIRES: connected(), or the default (SQLite) dialect is returned.
  const Dialect& dialect() const;

  // The hook sees SelectInto, Execute, ExecuteImmediate and Query; commit,
  // rollback and the autocommit switch are not offered to it, so a unit of
  // work can always be ended.
  void set_statement_hook(StatementHook hook) { hook_ = std::move(hook); }

 private:
  // Returns the cached prepared statement for `sql`, preparing it once.
  DriverStatement* Prepare(std::string_view sql);
  bool Fail(const Status& status);  // SQLCode -1, SQLErrText; returns false
  void Succeed(long code = 0);
  bool CheckConnected();
  bool RunHook(std::string_view sql);

  void Hold(std::unique_ptr<PhysicalConnection> connection);

  std::unique_ptr<PhysicalConnection> connection_;
  // The pool's key and login of the connection held; empty when it is not
  // pooled.
  std::string pool_key_, pool_login_;
  PoolSettings pool_;
  // set_hold_connections: the connections kept, by target, and the target
  // of the one held now.
  bool hold_connections_ = false;
  std::map<std::string, std::unique_ptr<PhysicalConnection>> held_;
  std::string held_target_;
  bool autocommit_ = true;
  StatementHook hook_;
};

// Sees what every session of the process sends, for the tools that measure
// what a request costs (bench/): each statement as RunHook sees it (with
// whether it runs inside a unit of work), "BEGIN" when a unit opens,
// "COMMIT" and "ROLLBACK" when one ends. Production leaves it unset.
// REQUIRES: the observer may be called from any session's thread at once.
using StatementObserver = void (*)(std::string_view sql, bool in_unit);
void SetStatementObserver(StatementObserver observer);

// What a session's DBMS and parameters would open.
struct DriverTarget {
  bool sqlite = false;
  // The database file (SQLite) or the full ODBC connect string, login and
  // password included.
  std::string where;
  // `where` without the password: the pool groups connections by it.
  std::string login;
};
Result<DriverTarget> DriverTargetFor(const Transaction& session);
Result<std::unique_ptr<DriverConnection>> OpenDriverTarget(const DriverTarget& target);
// Chooses and opens the driver for a session's DBMS and parameters.
Result<std::unique_ptr<DriverConnection>> OpenDriverFor(const Transaction& session);

}  // namespace zanq
