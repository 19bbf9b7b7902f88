#include "schema/create_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/db/transaction.h"
#include "platform/text/datetime.h"
#include "platform/text/decimal.h"
#include "schema/tables.h"
#include "support/test_db.h"

namespace zanq {
namespace {

using schema::ColumnDef;
using schema::TableDef;

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A value every column kind accepts, and the form it reads back in.
Value SampleValue(const ColumnDef& c) {
  switch (c.kind) {
    case ColumnKind::kChar:
    case ColumnKind::kVarchar:
    case ColumnKind::kText:
      return std::string("7");
    case ColumnKind::kSmallInt:
    case ColumnKind::kInt:
    case ColumnKind::kBigInt:
      return 7;
    case ColumnKind::kDecimal:
      return Decimal(7);
    case ColumnKind::kDateTime:
      return *DateTime::FromCivil({2024, 3, 5, 10, 20, 30, 0});
  }
  return Value();
}

bool ReadsBackAs(const ColumnDef& c, const Value& v) {
  switch (c.kind) {
    case ColumnKind::kChar:
    case ColumnKind::kVarchar:
    case ColumnKind::kText:
      return v.as_text() == "7";
    case ColumnKind::kSmallInt:
    case ColumnKind::kInt:
    case ColumnKind::kBigInt:
    case ColumnKind::kDecimal:
      return v.as_decimal() == Decimal(7);
    case ColumnKind::kDateTime:
      return v.as_datetime() == DateTime::FromCivil({2024, 3, 5, 10, 20, 30, 0});
  }
  return false;
}

std::optional<int64_t> Count(Transaction& s, const std::string& sql,
                             const std::vector<Value>& params = {}) {
  std::optional<int64_t> n;
  s.SelectInto(sql, params, {&n});
  return n;
}

class CreateSchemaTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    session_ = db().Connect();
    ASSERT_TRUE(session_->connected()) << session_->SQLErrText;
  }

  Transaction& session() { return *session_; }

  // Creates the schema, expecting success; returns what was created.
  std::vector<std::string> Create() {
    std::vector<std::string> created;
    Status s = CreateSchema(session(), &created);
    EXPECT_TRUE(s.ok()) << s.message();
    return created;
  }

  bool TableExists(const std::string& name) {
    return session().Query("SELECT count(*) FROM " + name + " WHERE 1 = 0").ok();
  }

  std::unique_ptr<Transaction> session_;
};

// Every table accepts a row through its columns, finds it again by its key
// and, where it has a primary key, refuses a second row with the same key.
TEST_P(CreateSchemaTest, EveryTableHoldsARowOfItsColumnsAndEnforcesItsKey) {
  Create();
  const Dialect& d = session().dialect();
  for (const TableDef& t : schema::Tables()) {
    SCOPED_TRACE(std::string(t.name));
    // The PostgreSQL log schema is shared by the test databases, so its
    // table may hold other tests' rows; it has its own test below.
    if (t.in_log_database && db().is_postgres()) continue;
    const std::string table = schema::QualifiedName(t, d);
    std::string columns, marks;
    std::vector<Value> values;
    std::vector<const ColumnDef*> inserted;
    for (const ColumnDef& c : t.columns) {
      if (c.identity) continue;  // numbered by the database
      if (!columns.empty()) columns += ", ", marks += ", ";
      columns += c.name;
      marks += "?";
      values.push_back(SampleValue(c));
      inserted.push_back(&c);
    }
    const std::string insert = "INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")";
    session().Execute(insert, values);
    ASSERT_EQ(session().SQLCode, 0) << session().SQLErrText;

    Result<RowSet> rows = session().Query("SELECT " + columns + " FROM " + table);
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_EQ(rows->rows.size(), 1u);
    for (size_t i = 0; i < inserted.size(); ++i) {
      EXPECT_TRUE(ReadsBackAs(*inserted[i], rows->rows[0][i]))
          << inserted[i]->name << " read back as '" << rows->rows[0][i].as_text() << "'";
    }

    if (t.primary_key.empty() || t.columns.front().identity) continue;
    std::string where;
    std::vector<Value> key;
    for (std::string_view k : t.primary_key) {
      if (!where.empty()) where += " AND ";
      where += std::string(k) + " = ?";
      key.push_back(SampleValue(*t.FindColumn(k)));
    }
    EXPECT_EQ(Count(session(), "SELECT count(*) FROM " + table + " WHERE " + where, key), 1);
    session().Execute(insert, values);
    EXPECT_EQ(session().SQLCode, -1) << "a second row with the same key was accepted";
  }
}

TEST_P(CreateSchemaTest, SecondRunCreatesNothingAndKeepsTheRows) {
  std::vector<std::string> first = Create();
  EXPECT_TRUE(Contains(first, "NB_BXJL"));
  EXPECT_TRUE(Contains(first, "IX_NB_BXJL_DJLSH"));
  EXPECT_TRUE(Contains(first, "V_SYSDATE"));
  session().Execute("INSERT INTO GY_IDENTITY (TNAME, VALUE) VALUES (?, ?)",
                    {"NB_BXJL", Decimal(41)});
  ASSERT_EQ(session().SQLCode, 0) << session().SQLErrText;

  std::vector<std::string> second = Create();
  EXPECT_TRUE(second.empty()) << "second run created " << second.front();
  std::optional<Decimal> value;
  session().SelectInto("SELECT VALUE FROM GY_IDENTITY WHERE TNAME = ?", {"NB_BXJL"}, {&value});
  EXPECT_EQ(value, Decimal(41));
  // The defaults the counter row relies on.
  std::optional<int64_t> origin, inc;
  session().SelectInto("SELECT ORIGIN_VALUE, INC_VALUE FROM GY_IDENTITY WHERE TNAME = ?",
                       {"NB_BXJL"}, {&origin, &inc});
  EXPECT_EQ(origin, 1);
  EXPECT_EQ(inc, 1);
  EXPECT_TRUE(session().AutoCommit());
}

// A table made by the central administration keeps its own layout and rows;
// the schema adds neither columns nor indexes to it.
TEST_P(CreateSchemaTest, ExistingTableIsUsedAsItIs) {
  session().ExecuteImmediate(
      "CREATE TABLE NB_ICK (ICKH VARCHAR(20), YXBJ INTEGER, ADMIN_EXTRA VARCHAR(10))");
  ASSERT_EQ(session().SQLCode, 0) << session().SQLErrText;
  session().Execute("INSERT INTO NB_ICK (ICKH, YXBJ, ADMIN_EXTRA) VALUES (?, ?, ?)",
                    {"K1", 2, "kept"});
  ASSERT_EQ(session().SQLCode, 0) << session().SQLErrText;

  std::vector<std::string> created = Create();
  EXPECT_FALSE(Contains(created, "NB_ICK"));
  EXPECT_FALSE(Contains(created, "IX_NB_ICK_ICKH"));
  EXPECT_TRUE(Contains(created, "NB_GRZH"));  // the others are still made

  std::optional<std::string> extra;
  session().SelectInto("SELECT ADMIN_EXTRA FROM NB_ICK WHERE ICKH = ?", {"K1"}, {&extra});
  EXPECT_EQ(session().SQLCode, 0) << session().SQLErrText;
  EXPECT_EQ(extra, "kept");
  // Columns of our definition that the administration's table lacks stay
  // missing: nothing was altered.
  EXPECT_FALSE(session().Query("SELECT ICKXH FROM NB_ICK").ok());
}

TEST_P(CreateSchemaTest, ConnectionProbeRunsUnchanged) {
  Create();
  std::optional<int64_t> count = 1;
  session().SelectInto("select count ( *) from sysobjects where 1 =0", {}, {&count});
  EXPECT_EQ(session().SQLCode, 0) << session().SQLErrText;
  EXPECT_EQ(count, 0);
}

TEST_P(CreateSchemaTest, SysdateViewGivesTheServersLocalTime) {
  Create();
  std::optional<DateTime> now;
  session().SelectInto("SELECT SYS_DATE FROM V_SYSDATE", {}, {&now});
  ASSERT_EQ(session().SQLCode, 0) << session().SQLErrText;
  ASSERT_TRUE(now.has_value());
  const int64_t drift_ms = now->millis() - DateTime::Now().millis();
  if (db().is_postgres()) {
    // The server's clock may keep another time zone than this machine's.
    EXPECT_LE(std::abs(drift_ms), int64_t{14} * 3600 * 1000) << now->ToString();
  } else {
    EXPECT_LE(std::abs(drift_ms), int64_t{5} * 60 * 1000) << now->ToString();
  }
}

TEST_P(CreateSchemaTest, RequestLogIsReachedUnderTheLogPrefix) {
  std::vector<std::string> created = Create();
  if (!db().is_postgres()) {
    // The PostgreSQL log schema is shared by the test databases.
    EXPECT_TRUE(Contains(created, "zudu_zez.LOG_BAKE"));
  }
  const std::string table = session().dialect().LogDatabasePrefix() + "LOG_BAKE";
  const DateTime when = *DateTime::FromCivil({2024, 1, 2, 3, 4, 5, 0});
  const std::string serverid = "FybxYjs-" + db().dir();  // unique per test database
  session().Execute("INSERT INTO " + table + " (SERVERID, JYSJ, JYB) VALUES (?, ?, ?)",
                    {serverid, when, "<Command/>"});
  ASSERT_EQ(session().SQLCode, 0) << session().SQLErrText;
  std::optional<std::string> jyb;
  session().SelectInto("SELECT JYB FROM " + table + " WHERE SERVERID = ?", {serverid}, {&jyb});
  EXPECT_EQ(session().SQLCode, 0) << session().SQLErrText;
  EXPECT_EQ(jyb, "<Command/>");
  if (!db().is_postgres()) {
    // In the attached file, not in the main one.
    EXPECT_EQ(Count(session(), "SELECT count(*) FROM main.sqlite_master WHERE name = 'LOG_BAKE'"),
              0);
  }
}

// The card marker is compared with the number 2 and with the text '2'; the
// serial and catalog codes are bound as text. Both forms select the same rows.
TEST_P(CreateSchemaTest, NumberAndTextComparisonsSelectTheSameRows) {
  Create();
  session().Execute("INSERT INTO NB_ICK (ICKH, ICKXH, YXBJ) VALUES (?, ?, ?)", {"C1", 1, 2});
  session().Execute("INSERT INTO NB_ICK (ICKH, ICKXH, YXBJ) VALUES (?, ?, ?)", {"C1", 2, 1});
  session().Execute("INSERT INTO NB_ZYZLINFO (DJLSH, DJZT) VALUES (?, ?)", {"20240017", 0});
  ASSERT_EQ(session().SQLCode, 0) << session().SQLErrText;

  struct Case {
    const char* sql;
    std::vector<Value> params;
    int64_t expected;
  } cases[] = {
      // marker as a number literal
      {"SELECT count(*) FROM NB_ICK WHERE ICKH = ? AND YXBJ = 2", {"C1"}, 1},
      // marker as a text literal
      {"SELECT count(*) FROM NB_ICK WHERE ICKH = ? AND YXBJ = '2'", {"C1"}, 1},
      // marker bound as an integer
      {"SELECT count(*) FROM NB_ICK WHERE ICKH = ? AND YXBJ = ?", {"C1", 2}, 1},
      // serial bound as the plain text of the number
      {"SELECT count(*) FROM NB_ZYZLINFO WHERE DJLSH = ?", {Value(int64_t{20240017}).as_text()}, 1},
      // serial as a text literal
      {"SELECT count(*) FROM NB_ZYZLINFO WHERE DJLSH = '20240017'", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Count(session(), c.sql, c.params), c.expected) << session().SQLErrText;
  }
}

// A failure part-way leaves nothing behind: the unit of work is rolled back
// and the error names the object.
TEST_P(CreateSchemaTest, FailureRollsBackEverything) {
  session().set_statement_hook([](std::string_view sql) {
    if (sql.find("NB_BXJL (") != std::string_view::npos) return Status::Error("injected");
    return Status::Ok();
  });
  Status s = CreateSchema(session());
  session().set_statement_hook(nullptr);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message().rfind("schema: creating NB_BXJL failed: ", 0), 0u) << s.message();
  EXPECT_NE(s.message().find("injected"), std::string::npos) << s.message();
  EXPECT_TRUE(session().AutoCommit());
  EXPECT_FALSE(TableExists("GY_XTCS")) << "tables created before the failure remain";

  std::vector<std::string> created = Create();  // and a later run completes
  EXPECT_TRUE(Contains(created, "NB_BXJL"));
  EXPECT_TRUE(Contains(created, "GY_XTCS"));
}

TEST_P(CreateSchemaTest, RefusesToRunInsideAUnitOfWork) {
  session().SetAutoCommit(false);
  Status s = CreateSchema(session());
  EXPECT_EQ(s.message(), "schema: the database must be created outside a unit of work");
  session().SetAutoCommit(true);
  Transaction unconnected;
  EXPECT_EQ(CreateSchema(unconnected).message(), "schema: the session is not connected");
}

// The printed script builds the same database as CreateSchema does.
TEST_P(CreateSchemaTest, ScriptBuildsTheSameSchema) {
  const DialectKind kind = session().dialect().kind();
  session().ExecuteImmediate(SchemaScript(kind));
  ASSERT_EQ(session().SQLCode, 0) << session().SQLErrText;
  EXPECT_TRUE(Create().empty());
  session().ExecuteImmediate(SchemaScript(kind));  // re-runnable
  EXPECT_EQ(session().SQLCode, 0) << session().SQLErrText;
}

ZANQ_INSTANTIATE_DB_TEST(CreateSchemaTest);

// The definitions themselves: keys and indexes name real columns, names are
// unique where the databases require it.
TEST(SchemaTablesTest, DefinitionsAreConsistent) {
  std::set<std::string> objects;
  for (const TableDef& t : schema::Tables()) {
    SCOPED_TRACE(std::string(t.name));
    EXPECT_TRUE(objects.insert(std::string(t.name)).second) << "table defined twice";
    std::set<std::string> columns;
    for (const ColumnDef& c : t.columns) {
      EXPECT_TRUE(columns.insert(std::string(c.name)).second) << c.name << " twice";
      if (c.identity) {
        EXPECT_EQ(t.primary_key, std::vector<std::string_view>{c.name});
      }
    }
    for (std::string_view k : t.primary_key) EXPECT_NE(t.FindColumn(k), nullptr) << k;
    if (!t.primary_key.empty()) {
      EXPECT_TRUE(objects.insert(std::string(t.primary_key_name)).second);
    }
    for (const schema::IndexDef& ix : t.indexes) {
      EXPECT_TRUE(objects.insert(std::string(ix.name)).second) << ix.name << " twice";
      for (std::string_view c : ix.columns) EXPECT_NE(t.FindColumn(c), nullptr) << c;
    }
  }
  for (const schema::ViewDef& v : schema::Views()) {
    EXPECT_TRUE(objects.insert(std::string(v.name)).second) << v.name;
  }
  EXPECT_NE(schema::FindTable("nb_bxjl_yjs"), nullptr);  // case-insensitive
  EXPECT_EQ(schema::FindTable("NB_NOSUCH"), nullptr);
}

// SQL Server DDL cannot run here; its text is checked instead.
TEST(SchemaScriptTest, SqlServerStatementShape) {
  const Dialect& mssql = Dialect::For(DialectKind::kSqlServer);
  EXPECT_EQ(schema::CreateTableSql(*schema::FindTable("SS_LOGIN"), mssql),
            "CREATE TABLE SS_LOGIN (\n"
            "  USERID varchar(20) NOT NULL,\n"
            "  USERPASSWORD varchar(50),\n"
            "  CONSTRAINT PK_SS_LOGIN PRIMARY KEY NONCLUSTERED (USERID)\n"
            ")");
  EXPECT_EQ(schema::CreateTableSql(*schema::FindTable("LOG_BAKE"), mssql),
            "CREATE TABLE zudu_zez.dbo.LOG_BAKE (\n"
            "  SERVERID varchar(50),\n"
            "  JYSJ datetime,\n"
            "  JYB varchar(max)\n"
            ")");

  const std::string script = SchemaScript(DialectKind::kSqlServer);
  const char* snippets[] = {
      // the log database first, outside any transaction
      "IF DB_ID(N'zudu_zez') IS NULL CREATE DATABASE zudu_zez\nGO\n",
      // a table and its indexes under one guard
      "IF OBJECT_ID(N'NB_BXJL') IS NULL\nBEGIN\nCREATE TABLE NB_BXJL (\n  BXID decimal(18,0) NOT "
      "NULL,\n",
      "CREATE INDEX IX_NB_BXJL_DJLSH ON NB_BXJL (DJLSH);\nCREATE INDEX IX_NB_BXJL_PERSON ON "
      "NB_BXJL (ZHND, ICKH, GRBH);\n",
      // the mapping rows are numbered by the server
      "  XH bigint IDENTITY(1,1) NOT NULL,\n",
      "IF OBJECT_ID(N'zudu_zez.dbo.LOG_BAKE') IS NULL\nBEGIN\n",
      // views get their own batch through EXEC
      "IF OBJECT_ID(N'V_SYSDATE') IS NULL EXEC(N'CREATE VIEW V_SYSDATE AS SELECT getdate() AS "
      "SYS_DATE')\nGO\n",
  };
  for (const char* snippet : snippets) {
    EXPECT_NE(script.find(snippet), std::string::npos) << snippet;
  }
  // SQL Server has its own sysobjects.
  EXPECT_EQ(script.find("VIEW sysobjects"), std::string::npos);
  EXPECT_EQ(script.find("IF NOT EXISTS"), std::string::npos);
}

TEST(SchemaScriptTest, PostgresViewsAreGuarded) {
  const std::string script = SchemaScript(DialectKind::kPostgres);
  EXPECT_NE(script.find("CREATE SCHEMA IF NOT EXISTS zudu_zez;\n"), std::string::npos);
  EXPECT_NE(script.find("CREATE TABLE IF NOT EXISTS zudu_zez.LOG_BAKE (\n"), std::string::npos);
  EXPECT_NE(script.find("IF to_regclass('sysobjects') IS NULL THEN\n    EXECUTE $v$CREATE VIEW "
                        "sysobjects AS SELECT "),
            std::string::npos);
}

}  // namespace
}  // namespace zanq
