/*
 * Builds the pieces of SQL whose spelling differs between SQLite, PostgreSQL and SQL Server, such
 * as column types, row limits, quoted text and locking reads. Dialect::For hands out one constant
 * instance per database, and the other methods pick their text by its kind_. Nothing here runs
 * SQL: the strings go back to the caller, so no call depends on an earlier one.
 */
#include "platform/db/dialect.h"

#include <algorithm>
#include <cctype>

namespace zanq {

namespace {

// True when `text` starts with `word` (ASCII, any case) followed by a blank.
bool StartsWithWord(std::string_view text, std::string_view word) {
  // `word` must be given in upper case, since only `text` is folded. The blank is required, so
  // "selection" does not match "SELECT", and neither does a text that ends right after the word.
  if (text.size() <= word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return std::isspace(static_cast<unsigned char>(text[word.size()])) != 0;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  return s;
}

// A statement's text without trailing blanks and semicolons, so a row limit
// appended after it stays inside the statement.
std::string_view TrimStatementEnd(std::string_view s) {
  // Blanks and semicolons go in any mix, so "select 1 ; ;" becomes "select 1". The result is a
  // view into the caller's buffer and must not outlive it.
  while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == ';')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

const Dialect& Dialect::For(DialectKind kind) {
  // These constants have static storage, so the reference returned stays valid until the process
  // ends and can be shared between threads.
  static constexpr Dialect kSqlite(DialectKind::kSqlite);
  static constexpr Dialect kPostgres(DialectKind::kPostgres);
  static constexpr Dialect kSqlServer(DialectKind::kSqlServer);
  switch (kind) {
    case DialectKind::kSqlite:
      return kSqlite;
    case DialectKind::kPostgres:
      return kPostgres;
    case DialectKind::kSqlServer:
      return kSqlServer;
  }
  return kSqlite;
}

const char* Dialect::name() const {
  switch (kind_) {
    case DialectKind::kSqlite:
      return "SQLite";
    case DialectKind::kPostgres:
      return "PostgreSQL";
    case DialectKind::kSqlServer:
      return "SQL Server";
  }
  return "SQLite";
}

std::string Dialect::ColumnType(ColumnKind kind, int length_or_precision, int scale) const {
  // A missing length means one character, as SQL Server reads "varchar"; a
  // missing precision the common default of 18 digits.
  const std::string length = std::to_string(std::max(length_or_precision, 1));
  // A negative scale counts as 0: (0, 2) gives "18,2" and (10, -1) gives "10,0".
  const std::string precision = std::to_string(length_or_precision > 0 ? length_or_precision : 18) +
                                "," + std::to_string(std::max(scale, 0));
  switch (kind_) {
    case DialectKind::kSqlite:
      // SQLite keeps the declared type; its driver reads the type of a column
      // from it (DECIMAL and DATETIME columns come back as decimals and
      // datetimes), so the declarations stay as the other databases write them.
      switch (kind) {
        case ColumnKind::kChar:
          return "CHAR(" + length + ")";
        case ColumnKind::kVarchar:
          return "VARCHAR(" + length + ")";
        case ColumnKind::kText:
          return "TEXT";
        case ColumnKind::kSmallInt:
        case ColumnKind::kInt:
        case ColumnKind::kBigInt:
          // One type serves the three widths because an SQLite integer holds up to 64 bits
          // whatever its declaration.
          return "INTEGER";
        case ColumnKind::kDecimal:
          return "DECIMAL(" + precision + ")";
        case ColumnKind::kDateTime:
          return "DATETIME";
      }
      break;
    case DialectKind::kPostgres:
      switch (kind) {
        case ColumnKind::kChar:
          return "char(" + length + ")";
        case ColumnKind::kVarchar:
          return "varchar(" + length + ")";
        case ColumnKind::kText:
          return "text";
        case ColumnKind::kSmallInt:
          return "smallint";
        case ColumnKind::kInt:
          return "integer";
        case ColumnKind::kBigInt:
          return "bigint";
        case ColumnKind::kDecimal:
          return "numeric(" + precision + ")";
        case ColumnKind::kDateTime:
          // Three fractional digits, the same precision that CurrentTimestampExpression asks of
          // localtimestamp.
          return "timestamp(3)";
      }
      break;
    case DialectKind::kSqlServer:
      switch (kind) {
        case ColumnKind::kChar:
          return "char(" + length + ")";
        case ColumnKind::kVarchar:
          return "varchar(" + length + ")";
        case ColumnKind::kText:
          return "varchar(max)";
        case ColumnKind::kSmallInt:
          return "smallint";
        case ColumnKind::kInt:
          return "int";
        case ColumnKind::kBigInt:
          return "bigint";
        case ColumnKind::kDecimal:
          return "decimal(" + precision + ")";
        case ColumnKind::kDateTime:
          return "datetime";
      }
      break;
  }
  return "TEXT";
}

std::string Dialect::CurrentTimestampExpression() const {
  switch (kind_) {
    case DialectKind::kSqlite:
      // SQLite's 'now' is UTC, hence the 'localtime' step to agree with the local clocks used
      // below; %f writes the seconds with three decimals.
      return "strftime('%Y-%m-%d %H:%M:%f','now','localtime')";
    case DialectKind::kPostgres:
      // PostgreSQL fixes this value at the start of the transaction, so repeated uses within one
      // unit of work give the same time.
      return "localtimestamp(3)";
    case DialectKind::kSqlServer:
      return "getdate()";
  }
  return "";
}

std::string Dialect::LimitRows(std::string_view select, long n) const {
  // A negative n is taken as 0, which asks for no rows.
  const std::string count = std::to_string(std::max(n, 0L));
  std::string_view body = TrimStatementEnd(TrimLeft(select));
  if (kind_ != DialectKind::kSqlServer) return std::string(body) + " LIMIT " + count;

  // SQL Server: "SELECT [DISTINCT] TOP n ..."; TOP must follow DISTINCT.
  std::string out;
  if (!StartsWithWord(body, "SELECT")) return "SELECT TOP " + count + " " + std::string(body);
  // Copying the keyword from the input keeps its letter case. With n = 5, "select distinct a from
  // t;" becomes "select distinct TOP 5 a from t".
  out.append(body.substr(0, 6));
  body = TrimLeft(body.substr(6));
  for (std::string_view word : {std::string_view("DISTINCT"), std::string_view("ALL")}) {
    if (StartsWithWord(body, word)) {
      out.append(" ").append(body.substr(0, word.size()));
      body = TrimLeft(body.substr(word.size()));
      // A select takes at most one of the two words, so the search ends at the first match.
      break;
    }
  }
  out.append(" TOP ").append(count).append(" ").append(body);
  return out;
}

std::string Dialect::QuoteText(std::string_view text) const {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  for (char c : text) {
    // A NUL would end the statement text early in the client libraries.
    if (c == '\0') continue;
    // Doubling keeps a quote inside the literal: it's becomes 'it''s'.
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string Dialect::LogDatabasePrefix() const {
  switch (kind_) {
    case DialectKind::kSqlite:
      return "zudu_zez.";  // the attached log file
    case DialectKind::kPostgres:
      return "zudu_zez.";  // a schema
    case DialectKind::kSqlServer:
      return "zudu_zez.dbo.";  // a database
  }
  return "zudu_zez.";
}

std::string Dialect::LivenessProbe() const {
  switch (kind_) {
    case DialectKind::kSqlite:
      // The condition is false for every row, yet count(*) still returns one row holding 0, so a
      // working connection always has an answer to fetch.
      return "select count(*) from sqlite_master where 1 = 0";
    case DialectKind::kPostgres:
      return "select count(*) from pg_class where 1 = 0";
    case DialectKind::kSqlServer:
      return "select count ( *) from sysobjects where 1 =0";
  }
  return "";
}

std::string Dialect::SelectForUpdate(std::string_view columns, std::string_view table,
                                     std::string_view condition) const {
  std::string sql = "SELECT ";
  sql.append(columns).append(" FROM ").append(table);
  // SQL Server takes the lock as a hint right after the table name, whereas PostgreSQL wants its
  // clause at the very end. SQLite has no row locks and gets a plain select. The three arguments
  // are inserted as they are, so text values in `condition` must already be quoted.
  if (kind_ == DialectKind::kSqlServer) sql.append(" WITH (UPDLOCK, ROWLOCK)");
  sql.append(" WHERE ").append(condition);
  if (kind_ == DialectKind::kPostgres) sql.append(" FOR UPDATE");
  return sql;
}

std::string Dialect::ReadOnlyUnitStatement() const {
  // PostgreSQL applies this to the current transaction only, so it has to run after the
  // transaction has begun. Empty means there is nothing to run.
  return kind_ == DialectKind::kPostgres ? "SET TRANSACTION READ ONLY" : "";
}

std::vector<std::string> Dialect::LargeUnitStatements() const {
  if (kind_ != DialectKind::kSqlite) return {};
  // A negative cache_size counts KiB rather than pages, so this allows 262144 KiB, or 256 MiB.
  // Both settings belong to the connection and stay in force after the unit ends.
  return {"PRAGMA cache_size = -262144", "PRAGMA temp_store = MEMORY"};
}

}  // namespace zanq
