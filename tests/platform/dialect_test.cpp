/*
 * Checks the SQL texts a Dialect builds, first as plain strings for the three database kinds and
 * then by running them. The string tests fetch their dialects through Dialect::For and need no
 * connection. DialectOnDatabaseTest takes the dialect from an open transaction instead, so that
 * the text and the database running it belong together. It expects PostgreSQL or else SQLite,
 * which leaves the SQL Server texts to the string comparisons. SelectInto and ExecuteImmediate
 * report through SQLCode, where 0 means success, and the tests look at it before they use what was
 * read.
 */
#include "platform/db/dialect.h"

#include <gtest/gtest.h>

#include "platform/db/transaction.h"
#include "platform/sqlite_fixture.h"
#include "support/test_db.h"

namespace zanq {
namespace {

const Dialect& Sqlite() { return Dialect::For(DialectKind::kSqlite); }
const Dialect& Postgres() { return Dialect::For(DialectKind::kPostgres); }
const Dialect& SqlServer() { return Dialect::For(DialectKind::kSqlServer); }

TEST(Dialect, ForGivesTheDialectOfEachKind) {
  EXPECT_EQ(Sqlite().kind(), DialectKind::kSqlite);
  EXPECT_EQ(Postgres().kind(), DialectKind::kPostgres);
  EXPECT_EQ(SqlServer().kind(), DialectKind::kSqlServer);
  EXPECT_STREQ(Sqlite().name(), "SQLite");
  EXPECT_STREQ(Postgres().name(), "PostgreSQL");
  EXPECT_STREQ(SqlServer().name(), "SQL Server");
}

TEST(Dialect, ColumnTypes) {
  struct Case {
    ColumnKind kind;
    // For kDecimal the length is the precision, so 12 and 2 give DECIMAL(12,2), and 0 and 0 fall
    // back to a precision of 18.
    int length, scale;
    const char *sqlite, *postgres, *sqlserver;
  };
  const Case cases[] = {
      {ColumnKind::kChar, 18, 0, "CHAR(18)", "char(18)", "char(18)"},
      {ColumnKind::kVarchar, 40, 0, "VARCHAR(40)", "varchar(40)", "varchar(40)"},
      // A missing length is one character, as SQL Server reads "varchar".
      {ColumnKind::kVarchar, 0, 0, "VARCHAR(1)", "varchar(1)", "varchar(1)"},
      {ColumnKind::kText, 0, 0, "TEXT", "text", "varchar(max)"},
      // SQLite has one integer type; the width only matters elsewhere.
      {ColumnKind::kSmallInt, 0, 0, "INTEGER", "smallint", "smallint"},
      {ColumnKind::kInt, 0, 0, "INTEGER", "integer", "int"},
      {ColumnKind::kBigInt, 0, 0, "INTEGER", "bigint", "bigint"},
      // SQLite keeps DECIMAL declared so the driver reads decimals back.
      {ColumnKind::kDecimal, 12, 2, "DECIMAL(12,2)", "numeric(12,2)", "decimal(12,2)"},
      {ColumnKind::kDecimal, 0, 0, "DECIMAL(18,0)", "numeric(18,0)", "decimal(18,0)"},
      {ColumnKind::kDateTime, 0, 0, "DATETIME", "timestamp(3)", "datetime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sqlite);
    EXPECT_EQ(Sqlite().ColumnType(c.kind, c.length, c.scale), c.sqlite);
    EXPECT_EQ(Postgres().ColumnType(c.kind, c.length, c.scale), c.postgres);
    EXPECT_EQ(SqlServer().ColumnType(c.kind, c.length, c.scale), c.sqlserver);
  }
}

TEST(Dialect, ServerTimeAndLogPrefixAndProbe) {
  EXPECT_EQ(Sqlite().CurrentTimestampExpression(),
            "strftime('%Y-%m-%d %H:%M:%f','now','localtime')");
  EXPECT_EQ(Postgres().CurrentTimestampExpression(), "localtimestamp(3)");
  EXPECT_EQ(SqlServer().CurrentTimestampExpression(), "getdate()");
  EXPECT_EQ(Sqlite().LogDatabasePrefix(), "zudu_zez.");
  EXPECT_EQ(Postgres().LogDatabasePrefix(), "zudu_zez.");
  EXPECT_EQ(SqlServer().LogDatabasePrefix(), "zudu_zez.dbo.");
  EXPECT_EQ(SqlServer().LivenessProbe(), "select count ( *) from sysobjects where 1 =0");
}

// Blanks and the semicolon are cut before LIMIT is appended; otherwise "select a from t ;" would
// get its LIMIT after the end of the statement. The TOP form writes the leading keywords anew with
// single blanks, in the case they had, so the tab in "select\tdistinct" turns into a blank there
// but survives in the LIMIT form.
TEST(Dialect, LimitRows) {
  struct Case {
    const char* select;
    long n;
    const char *limit, *top;
  };
  const Case cases[] = {
      {"SELECT a FROM t", 5, "SELECT a FROM t LIMIT 5", "SELECT TOP 5 a FROM t"},
      // Any case, leading blanks, a trailing semicolon.
      {"  select a from t ;", 1, "select a from t LIMIT 1", "select TOP 1 a from t"},
      // TOP goes after DISTINCT on SQL Server.
      {"SELECT DISTINCT a FROM t", 2, "SELECT DISTINCT a FROM t LIMIT 2",
       "SELECT DISTINCT TOP 2 a FROM t"},
      {"select\tdistinct a from t", 3, "select\tdistinct a from t LIMIT 3",
       "select distinct TOP 3 a from t"},
      // A negative count reads no row rather than producing bad SQL.
      {"SELECT a FROM t", -1, "SELECT a FROM t LIMIT 0", "SELECT TOP 0 a FROM t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    EXPECT_EQ(Sqlite().LimitRows(c.select, c.n), c.limit);
    EXPECT_EQ(Postgres().LimitRows(c.select, c.n), c.limit);
    EXPECT_EQ(SqlServer().LimitRows(c.select, c.n), c.top);
  }
}

TEST(Dialect, QuoteTextDoublesQuotes) {
  EXPECT_EQ(Sqlite().QuoteText("O'Brien"), "'O''Brien'");
  EXPECT_EQ(SqlServer().QuoteText(""), "''");
  // The explicit length 3 is needed to get the NUL into the string, since the plain constructor
  // would stop at "a". QuoteText drops the NUL and keeps the text on both sides of it.
  EXPECT_EQ(Postgres().QuoteText(std::string("a\0b", 3)), "'ab'");
}

// The texts the dialect builds run on its database as they are.
class DialectOnDatabaseTest : public testing::DbTest {};

TEST_P(DialectOnDatabaseTest, RunsWhatItBuilds) {
  auto t = db().Connect();
  const Dialect& d = t->dialect();
  EXPECT_EQ(d.kind(), db().is_postgres() ? DialectKind::kPostgres : DialectKind::kSqlite);

  std::optional<DateTime> now;
  t->SelectInto("SELECT " + d.CurrentTimestampExpression(), {}, {&now});
  ASSERT_EQ(t->SQLCode, 0) << t->SQLErrText;
  ASSERT_TRUE(now.has_value());
  // One minute absorbs the query time and small clock differences, yet still catches a wrong time
  // zone: an offset of a single hour would already be 3,600,000 ms.
  EXPECT_LE(std::abs(now->millis() - DateTime::Now().millis()), 60'000);

  // A hostile text comes back unchanged instead of ending the literal.
  const std::string hostile = "x'; DROP TABLE t; --'\\";
  std::optional<std::string> back;
  // The backslash at the end of the text would swallow the closing quote on a database that reads
  // backslash as an escape, so it has to come back too.
  t->SelectInto("SELECT " + d.QuoteText(hostile), {}, {&back});
  ASSERT_EQ(t->SQLCode, 0) << t->SQLErrText;
  EXPECT_EQ(back, hostile);

  t->ExecuteImmediate("CREATE TABLE t (a " + d.ColumnType(ColumnKind::kInt) + ")");
  for (int i = 1; i <= 3; ++i) t->Execute("INSERT INTO t VALUES (?)", {i});
  ASSERT_EQ(t->SQLCode, 0) << t->SQLErrText;
  // Three rows are in the table and two are asked for, so the row count shows that the limit took
  // effect. The semicolon after ORDER BY must be gone for the statement to parse.
  auto rows = t->Query(d.LimitRows("SELECT a FROM t ORDER BY a;", 2));
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->rows.size(), 2u);

  // Starts at 1 so that the 0 checked below can only have come from the probe.
  std::optional<int64_t> count = 1;
  t->SelectInto(d.LivenessProbe(), {}, {&count});
  EXPECT_EQ(t->SQLCode, 0) << t->SQLErrText;
  EXPECT_EQ(count, 0);
}

// SQLite keeps the request log in an attached file under the prefix.
TEST(Dialect, SqliteLogPrefixNamesTheAttachedFile) {
  testing::TempSqlite db;
  // Declared after db, so the connection is destroyed before the temporary database it uses.
  auto t = db.Connect();
  t->ExecuteImmediate("CREATE TABLE " + t->dialect().LogDatabasePrefix() + "LOG_T (a INTEGER)");
  EXPECT_EQ(t->SQLCode, 0) << t->SQLErrText;
}

ZANQ_INSTANTIATE_DB_TEST(DialectOnDatabaseTest);

}  // namespace
}  // namespace zanq
