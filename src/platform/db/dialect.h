#pragma once
// Dialect: the few SQL constructs that differ between the databases the
// component runs on. Everything else is written once, in the subset the
// three share (coalesce, unquoted identifiers, '?' placeholders).

#include <string>
#include <string_view>
#include <vector>

namespace zanq {

enum class DialectKind { kSqlite, kPostgres, kSqlServer };

// Column types as table definitions name them; each dialect spells them.
enum class ColumnKind {
  kChar,      // fixed length text: CHAR(length)
  kVarchar,   // VARCHAR(length)
  kText,      // unbounded text
  kSmallInt,  // 16-bit
  kInt,       // 32-bit
  kBigInt,    // 64-bit
  kDecimal,   // DECIMAL(precision, scale)
  kDateTime,  // date and time to the millisecond
};

class Dialect {
 public:
  static const Dialect& For(DialectKind kind);

  DialectKind kind() const { return kind_; }
  const char* name() const;  // "SQLite", "PostgreSQL", "SQL Server"

  // DDL spelling of a column type.
  std::string ColumnType(ColumnKind kind, int length_or_precision = 0, int scale = 0) const;
  // An expression giving the server's current local date and time, used by
  // the definition of V_SYSDATE.
  std::string CurrentTimestampExpression() const;
  // `select` limited to its first n rows ("SELECT TOP n ..." or "... LIMIT n").
  // REQUIRES: select starts with "SELECT " (any case).
  std::string LimitRows(std::string_view select, long n) const;
  // A text literal with embedded quotes doubled: 'O''Brien'. For the few
  // places where administrators' statement texts receive claim values.
  std::string QuoteText(std::string_view text) const;
  // Prefix that names the request log database's objects, e.g. "zudu_zez."
  // (SQL Server: "zudu_zez.dbo."; PostgreSQL: schema; SQLite: attached file).
  std::string LogDatabasePrefix() const;
  // A cheap statement that succeeds on a live connection and returns one row
  // with the count 0 (the session probe runs it into a long).
  std::string LivenessProbe() const;
  // "SELECT columns FROM table WHERE condition" that also locks the rows it
  // reads until the end of the unit of work, so that a second unit reading
  // them the same way waits for the first to commit and then sees its
  // writes: "... FOR UPDATE" (PostgreSQL), "FROM table WITH (UPDLOCK,
  // ROWLOCK)" (SQL Server). SQLite needs no clause: a unit of work already
  // holds the database's write lock from its first statement.
  // REQUIRES: a unit of work is open (outside one the lock ends at once).
  std::string SelectForUpdate(std::string_view columns, std::string_view table,
                              std::string_view condition) const;
  // The statement that makes the unit of work just opened one that can only
  // read: "SET TRANSACTION READ ONLY" (PostgreSQL). "" where the database
  // has none (SQL Server; SQLite, whose driver checks each statement).
  std::string ReadOnlyUnitStatement() const;
  // The statements that let the connection hold a long unit of work that
  // changes much and is never kept (a what-if over a year's claims) in
  // memory, run before it opens: SQLite's page cache of the connection
  // raised to 256 MiB, so the unit's pages are not spilled to the file and
  // read back for every later statement, and its temporary files in memory,
  // so the savepoints inside the unit keep the pages they would restore in
  // memory instead of writing them to a temporary file (nothing of them is
  // ever kept). None where the server sizes its own buffers.
  std::vector<std::string> LargeUnitStatements() const;

 private:
  explicit constexpr Dialect(DialectKind kind) : kind_(kind) {}
  DialectKind kind_;
};

}  // namespace zanq
