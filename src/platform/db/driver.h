#pragma once
// The driver interface under Transaction. A driver connection runs prepared
// statements with bound Values and reports failures as Status texts; it never
// throws. Implementations: SQLite (embedded) and ODBC (real servers). Tests
// may wrap one to inject faults.
// Thread rules: a connection and its statements are used by one thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/dialect.h"
#include "platform/db/value.h"
#include "platform/status.h"

namespace zanq {

struct ColumnInfo {
  std::string name;                   // as the driver reports it (case as in the statement)
  ValueType type = ValueType::kText;  // the type values of this column read as
};

class DriverStatement {
 public:
  virtual ~DriverStatement() = default;
  // Binds `params` to the placeholders in order and runs the statement. For
  // a query the cursor is placed before the first row.
  virtual Status Execute(const std::vector<Value>& params) = 0;
  // Advances to the next row; false at the end.
  virtual Result<bool> Next() = 0;
  virtual int column_count() const = 0;
  virtual const ColumnInfo& column(int index) const = 0;
  // REQUIRES: Next() returned true. A NULL column gives a null Value.
  virtual Value Get(int index) const = 0;
  // Ends the cursor so the statement can be executed again.
  virtual void Close() = 0;
};

class DriverConnection {
 public:
  virtual ~DriverConnection() = default;
  virtual const Dialect& dialect() const = 0;
  virtual Result<std::unique_ptr<DriverStatement>> Prepare(std::string_view sql) = 0;
  // Runs a statement text without parameters (may hold several statements
  // where the database allows it).
  virtual Status ExecuteImmediate(std::string_view sql) = 0;
  // With autocommit off, statements accumulate in one transaction until
  // Commit or Rollback. Turning it on commits what is pending.
  virtual Status SetAutoCommit(bool on) = 0;
  virtual Status Commit() = 0;
  virtual Status Rollback() = 0;
  // While on, the connection runs only statements that read: a statement
  // that would write (or that returns no rows at all, such as a transaction
  // control statement) fails before it runs, and ExecuteImmediate fails.
  // Drivers whose database enforces a read-only unit itself (through the
  // dialect's ReadOnlyUnitStatement, or a rollback) keep the default.
  virtual Status RestrictToReading(bool on) { return Status::Ok(); }
};

// Whether opening an SQLite database may create its file. Only the tools
// that set a database up create one; a session's connect never does, so a
// path that names no database is a connection failure, not a new empty
// database.
enum class SqliteOpen { kExisting, kCreate };

// Opens an SQLite database file in WAL mode. With kExisting a missing file
// is an error ("... does not exist"); with kCreate it is created.
Result<std::unique_ptr<DriverConnection>> OpenSqliteConnection(const std::string& path,
                                                               SqliteOpen mode);
// Creates the SQLite database file `path` (and its request log file) when
// missing; an existing database is left as it is.
Status CreateSqliteDatabase(const std::string& path);
// Opens an ODBC connection from a connect string ("DSN=...;UID=...;PWD=...").
// Error texts never contain the connect string (it holds the password).
Result<std::unique_ptr<DriverConnection>> OpenOdbcConnection(const std::string& connect_string);

}  // namespace zanq
