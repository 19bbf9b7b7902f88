/*
 * Tests a Transaction against real SQLite files: single-row reads into variables, parameterized
 * statements, multi-row queries, autocommit, connecting and the choice of driver. Outcomes are
 * read from SQLCode (0 for success, 100 for no row, -1 for an error) and SQLErrText, which later
 * operations overwrite, so checks must follow their call directly. The fixture judges whether work
 * was committed over a second connection. Commit failures and prepare counts come from a wrapper
 * around the driver connection, and the last tests cover building and reading connection settings
 * without a database.
 */
#include "platform/db/transaction.h"

#include <gtest/gtest.h>

#include "platform/db/dbparm.h"
#include "platform/sqlite_fixture.h"

namespace zanq {
namespace {

using testing::TempSqlite;

constexpr const char* kNotConnected = "Transaction not connected (数据库未连接)";

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = db_.Connect();
    // ExecuteImmediate takes several statements in one text. Row 1 is complete, row 2 holds only
    // NULLs beside its key, and row 3 has a name that is no number, which the failing conversions
    // rely on.
    t_->ExecuteImmediate(
        "CREATE TABLE p (id INTEGER PRIMARY KEY, name VARCHAR(20), amount DECIMAL(12,2), "
        "born DATETIME);"
        "INSERT INTO p VALUES (1, '张三', 12.50, '1980-05-06 00:00:00.000');"
        "INSERT INTO p VALUES (2, NULL, NULL, NULL);"
        "INSERT INTO p VALUES (3, 'x12', 3, '2000-01-01 08:00:00.000')");
    ASSERT_EQ(t_->SQLCode, 0) << t_->SQLErrText;
  }
  // Counts over a separate session, so uncommitted work of t_ stays out of the result; -1 stands
  // for a failed read. The table name is pasted into the SQL text, so pass only fixed names.
  int64_t Count(const char* table) {
    auto other = db_.Connect();
    std::optional<int64_t> n;
    other->SelectInto(std::string("SELECT count(*) FROM ") + table, {}, {&n});
    EXPECT_EQ(other->SQLCode, 0) << other->SQLErrText;
    return n.value_or(-1);
  }

  // Declared before t_ so that it is destroyed after it: the session closes before the directory
  // with the database file is removed.
  TempSqlite db_;
  std::unique_ptr<Transaction> t_;
};

TEST_F(TransactionTest, SelectIntoOneRowSetsEveryTarget) {
  std::optional<std::string> name;
  std::optional<Decimal> amount;
  std::optional<DateTime> born;
  Value id;
  t_->SelectInto("SELECT id, name, amount, born FROM p WHERE id = ?", {1},
                 {&id, &name, &amount, &born});
  ASSERT_EQ(t_->SQLCode, 0) << t_->SQLErrText;
  EXPECT_EQ(id, Value(1));
  EXPECT_EQ(name, "张三");
  EXPECT_EQ(amount, Decimal::Parse("12.5"));
  EXPECT_EQ(born, DateTime::FromDate(1980, 5, 6));

  // NULL columns set their targets to NULL.
  t_->SelectInto("SELECT id, name, amount, born FROM p WHERE id = ?", {2},
                 {&id, &name, &amount, &born});
  ASSERT_EQ(t_->SQLCode, 0) << t_->SQLErrText;
  EXPECT_FALSE(name || amount || born);

  // Conversions that make sense are done: a decimal into a long, a number
  // into a text.
  std::optional<int64_t> whole;
  std::optional<std::string> as_text;
  t_->SelectInto("SELECT amount, amount FROM p WHERE id = ?", {1}, {&whole, &as_text});
  ASSERT_EQ(t_->SQLCode, 0) << t_->SQLErrText;
  // 12.50 loses its fraction on the way into an integer, and its trailing zero on the way into a
  // text.
  EXPECT_EQ(whole, 12);
  EXPECT_EQ(as_text, "12.5");
}

// SQLCode 100 or -1, and every target keeps its value.
TEST_F(TransactionTest, SelectIntoFailuresLeaveTargetsUntouched) {
  struct Case {
    const char* sql;
    long code;
    const char* error;
  };
  const Case cases[] = {
      {"SELECT id, id FROM p WHERE id = 99", 100, ""},
      {"SELECT id, id FROM p", -1, "Select returned more than one row"},
      // The first column converts, the second does not: neither is written.
      {"SELECT id, born FROM p WHERE id = 1", -1, "cannot convert column 2 (born) to integer"},
      {"SELECT id, name FROM p WHERE id = 3", -1, "cannot convert column 2 (name) to integer"},
      {"SELECT id FROM p WHERE id = 1", -1, "select returned 1 columns for 2 INTO variables"},
      {"SELECT id, id FROM nowhere", -1, "no such table: nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Neither start value occurs in the table, so a partial write would show. For row 1, id
    // converts to 1 before born fails, yet the first target must still be 77: SelectInto has to
    // convert all columns before it stores any.
    std::optional<int64_t> id = 77;
    std::optional<int64_t> second = 88;
    t_->SelectInto(c.sql, {}, {&id, &second});
    EXPECT_EQ(t_->SQLCode, c.code);
    EXPECT_EQ(t_->SQLErrText, c.error);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(second, 88);
  }
  // The session is still usable after each of them.
  std::optional<int64_t> id;
  t_->SelectInto("SELECT id FROM p WHERE id = ?", {3}, {&id});
  EXPECT_EQ(t_->SQLCode, 0);
  EXPECT_EQ(id, 3);
}

TEST_F(TransactionTest, ExecuteAndQuery) {
  t_->Execute("INSERT INTO p (id, name, amount) VALUES (?, ?, ?)",
              {4, "O'Brien", *Decimal::Parse("0.10")});
  ASSERT_EQ(t_->SQLCode, 0) << t_->SQLErrText;
  EXPECT_EQ(Count("p"), 4);  // autocommit: visible to others at once

  auto rows = t_->Query("SELECT id, name, amount FROM p WHERE id >= ? ORDER BY id", {3});
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(t_->SQLCode, 0);
  ASSERT_EQ(rows->columns.size(), 3u);
  EXPECT_EQ(rows->columns[2].name, "amount");
  EXPECT_EQ(rows->columns[2].type, ValueType::kDecimal);
  ASSERT_EQ(rows->rows.size(), 2u);
  EXPECT_EQ(rows->rows[1][1], Value("O'Brien"));
  EXPECT_EQ(rows->rows[1][2], Value(*Decimal::Parse("0.1")));

  rows = t_->Query("SELECT id FROM p WHERE id > ?", {100});
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(t_->SQLCode, 0);  // no row is not an error for a multi-row read
  EXPECT_TRUE(rows->rows.empty());

  rows = t_->Query("SELECT nope FROM p");
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error(), "no such column: nope");
  EXPECT_EQ(t_->SQLCode, -1);
  EXPECT_EQ(t_->SQLErrText, "no such column: nope");

  t_->Execute("INSERT INTO p (id) VALUES (?)", {1});
  EXPECT_EQ(t_->SQLCode, -1);
  EXPECT_EQ(t_->SQLErrText, "UNIQUE constraint failed: p.id");
  // Success clears the previous error text.
  t_->Execute("DELETE FROM p WHERE id = ?", {4});
  EXPECT_EQ(t_->SQLCode, 0);
  EXPECT_EQ(t_->SQLErrText, "");
}

TEST_F(TransactionTest, AStatementRepeatedIsPreparedOnce) {
  // The wrapper keeps a plain pointer to these counters, so they are declared before t and outlive
  // its connection.
  testing::FaultyConnection::Counters counters;
  Transaction t;
  testing::AttachFaulty(t, db_.path(), &counters);
  for (int i = 0; i < 5; ++i) {
    std::optional<std::string> name;
    t.SelectInto("SELECT name FROM p WHERE id = ?", {1}, {&name});
    ASSERT_EQ(t.SQLCode, 0) << t.SQLErrText;
    t.Execute("UPDATE p SET amount = amount + ? WHERE id = ?", {1, 3});
    ASSERT_EQ(t.SQLCode, 0) << t.SQLErrText;
  }
  // Ten executions but two different texts: the prepared statement is kept by its SQL text and
  // reused in the later rounds.
  EXPECT_EQ(counters.prepares, 2);
  // A statement that fails to prepare is tried again the next time.
  t.Execute("INSERT INTO later VALUES (?)", {1});
  EXPECT_EQ(t.SQLCode, -1);
  t.ExecuteImmediate("CREATE TABLE later (x INTEGER)");
  t.Execute("INSERT INTO later VALUES (?)", {1});
  EXPECT_EQ(t.SQLCode, 0) << t.SQLErrText;
}

// The hook can refuse any statement; commit and rollback never reach it.
TEST_F(TransactionTest, StatementHookFailsStatementsButNotCommitOrRollback) {
  std::vector<std::string> seen;
  t_->set_statement_hook([&seen](std::string_view sql) {
    seen.emplace_back(sql);
    if (sql.find("p2") != std::string_view::npos)
      return Status::Error("injected: " + std::string(sql));
    return Status::Ok();
  });
  std::optional<int64_t> n = 5;
  t_->SelectInto("SELECT count(*) FROM p", {}, {&n});
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(t_->Query("SELECT id FROM p").ok());
  t_->SetAutoCommit(false);
  t_->Execute("DELETE FROM p WHERE id = ?", {1});
  t_->ExecuteImmediate("DELETE FROM p WHERE id = 2");
  t_->Rollback();
  EXPECT_EQ(t_->SQLCode, 0);
  t_->SetAutoCommit(true);
  // The hook gets the text as written, with its placeholders instead of the values. Four entries
  // also prove that Rollback and both SetAutoCommit calls bypass it.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"SELECT count(*) FROM p", "SELECT id FROM p",
                                      "DELETE FROM p WHERE id = ?", "DELETE FROM p WHERE id = 2"}));
  EXPECT_EQ(Count("p"), 3);

  // A refused statement is not run and reports the hook's text.
  t_->ExecuteImmediate("CREATE TABLE p2 (x INTEGER)");
  EXPECT_EQ(t_->SQLCode, -1);
  EXPECT_EQ(t_->SQLErrText, "injected: CREATE TABLE p2 (x INTEGER)");
  t_->set_statement_hook(nullptr);
  // With the hook gone the insert reaches SQLite, and its missing-table error proves that the
  // refused CREATE never ran.
  t_->Execute("INSERT INTO p2 VALUES (?)", {1});
  EXPECT_EQ(t_->SQLErrText, "no such table: p2");
}

TEST_F(TransactionTest, AutoCommitOnCommitsWhatIsPending) {
  t_->SetAutoCommit(false);
  ASSERT_EQ(t_->SQLCode, 0);
  EXPECT_FALSE(t_->AutoCommit());
  t_->Execute("DELETE FROM p");
  EXPECT_EQ(Count("p"), 3);
  t_->SetAutoCommit(true);
  EXPECT_EQ(t_->SQLCode, 0);
  EXPECT_TRUE(t_->AutoCommit());
  EXPECT_EQ(Count("p"), 0);
}

TEST(Transaction, EveryOperationNeedsAConnection) {
  Transaction t;
  EXPECT_FALSE(t.connected());
  std::optional<int64_t> n = 1;
  std::vector<std::function<void()>> ops = {
      [&] { t.SelectInto("SELECT 1", {}, {&n}); },
      [&] { t.Execute("DELETE FROM x"); },
      [&] { t.ExecuteImmediate("DELETE FROM x"); },
      [&] { EXPECT_FALSE(t.Query("SELECT 1").ok()); },
      [&] { t.Commit(); },
      [&] { t.Rollback(); },
      [&] { t.Disconnect(); },
  };
  for (size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(i);
    // Cleared so that a -1 left by the previous operation cannot pass for the result of this one.
    t.SQLCode = 0;
    ops[i]();
    EXPECT_EQ(t.SQLCode, -1);
    EXPECT_EQ(t.SQLErrText, kNotConnected);
  }
  EXPECT_EQ(n, 1);
  // AutoCommit is a setting until there is a connection to apply it to.
  t.SetAutoCommit(false);
  EXPECT_EQ(t.SQLCode, 0);
  EXPECT_FALSE(t.AutoCommit());
  EXPECT_EQ(t.dialect().kind(), DialectKind::kSqlite);
}

TEST(Transaction, ConnectAndDisconnect) {
  TempSqlite db;
  Transaction t;
  t.DBMS = "sqlite";  // the name is compared upper-cased
  t.Database = db.path();
  t.DBParm = "CommitOnDisconnect='No'";
  t.SetAutoCommit(false);  // applied when the connection opens
  t.Connect();
  ASSERT_EQ(t.SQLCode, 0) << t.SQLErrText;
  EXPECT_TRUE(t.connected());
  // With autocommit off, this CREATE TABLE belongs to the open unit of work, since SQLite can roll
  // back schema changes; the table itself shows later whether Disconnect committed.
  t.ExecuteImmediate("CREATE TABLE c (x INTEGER)");

  t.Connect();
  EXPECT_EQ(t.SQLCode, -1);
  EXPECT_EQ(t.SQLErrText, "Transaction already connected (数据库已连接)");
  EXPECT_TRUE(t.connected());

  // Disconnecting rolls back what is pending.
  t.Disconnect();
  EXPECT_EQ(t.SQLCode, 0);
  EXPECT_FALSE(t.connected());
  t.SetAutoCommit(true);
  t.Connect();
  t.Execute("INSERT INTO c VALUES (?)", {1});
  // The missing table proves the rollback. It also shows that one object can connect again after
  // Disconnect with settings changed in between.
  EXPECT_EQ(t.SQLErrText, "no such table: c");

  // CommitOnDisconnect='Yes' commits it instead.
  t.DBParm = "Host=ws1,CommitOnDisconnect='Yes'";
  t.SetAutoCommit(false);
  t.ExecuteImmediate("CREATE TABLE c (x INTEGER)");
  t.Disconnect();
  EXPECT_EQ(t.SQLCode, 0);
  t.Connect();
  std::optional<int64_t> n;
  // Readable only if the CREATE was committed; an empty table still gives a count of 0, so SQLCode
  // is what tells.
  t.SelectInto("SELECT count(*) FROM c", {}, {&n});
  EXPECT_EQ(t.SQLCode, 0) << t.SQLErrText;
  t.Disconnect();
  t.Disconnect();
  EXPECT_EQ(t.SQLCode, -1);
}

TEST(Transaction, CommitFailureIsReported) {
  TempSqlite db;
  testing::FaultyConnection::Counters counters;
  Transaction t;
  testing::AttachFaulty(t, db.path(), &counters);
  // Set only after attaching, because the flag also makes the wrapper refuse SetAutoCommit(true).
  counters.fail_commit = true;
  t.Commit();
  EXPECT_EQ(t.SQLCode, -1);
  EXPECT_EQ(t.SQLErrText, "injected commit failure");
  t.SetAutoCommit(false);
  t.SetAutoCommit(true);
  EXPECT_EQ(t.SQLCode, -1);
  // The switch would have committed pending work; since that failed, the session must go on
  // reporting autocommit as off.
  EXPECT_FALSE(t.AutoCommit());
}

TEST(Transaction, ErrorTextsNeverShowThePasswords) {
  TempSqlite db;
  auto t = db.Connect();
  t->LogPass = "s3cret-pw";
  t->DBPass = "dbpass-42";
  t->DBParm = "ConnectString='DSN=x;UID=u;PWD=zz9;Host=h',CommitOnDisconnect='No'";
  // Echoes the statement as its error text, which puts the secrets straight into the message that
  // has to be masked.
  t->set_statement_hook([](std::string_view sql) { return Status::Error(std::string(sql)); });
  t->ExecuteImmediate("login s3cret-pw / dbpass-42 via DSN=x;UID=u;PWD=zz9;Host=h");
  EXPECT_EQ(t->SQLCode, -1);
  // LogPass and DBPass are replaced one by one, and the ConnectString value as a whole, not just
  // its PWD part. The fields were set after connecting, so the masking uses their values at the
  // time of the error.
  EXPECT_EQ(t->SQLErrText, "login *** / *** via ***");
}

TEST(OpenDriverFor, ChoosesByInterfaceName) {
  struct Case {
    const char* dbms;
    const char* error;
  };
  const Case cases[] = {
      {"O73 ORACLE 7.3", "不支持的数据库接口: O73 ORACLE 7.3 (Oracle is not supported)"},
      // Compared upper-cased, reported as written.
      {"o84 oracle 8.0.4", "不支持的数据库接口: o84 oracle 8.0.4 (Oracle is not supported)"},
      {"INFORMIX", "不支持的数据库接口: INFORMIX (unsupported DBMS)"},
      {"", "不支持的数据库接口:  (unsupported DBMS)"},
      // ODBC needs its connect string inside DBParm.
      {"ODBC", "DBParm holds no ConnectString for ODBC (DBParm 中缺少 ConnectString)"},
      {"SQLITE", "no database file given for SQLITE (未指定数据库文件)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbms);
    Transaction t;
    t.DBMS = c.dbms;
    // Names no ConnectString, and Database stays empty, so ODBC and SQLITE each fail on their own
    // missing setting.
    t.DBParm = "CommitOnDisconnect='No'";
    t.Connect();
    EXPECT_EQ(t.SQLCode, -1);
    EXPECT_EQ(t.SQLErrText, c.error);
    EXPECT_FALSE(t.connected());
  }
}

// The ODBC names reach the ODBC driver; a failed connect names neither the
// password nor the connect string that holds it.
TEST(OpenDriverFor, OdbcFailuresKeepThePasswordOut) {
  struct Case {
    const char* dbms;
    const char* dbparm;
  };
  const Case cases[] = {
      {"ODBC",
       "ConnectString='DSN=zanq_no_such_dsn;UID=u;PWD=TopSecret99;Host=h',"
       "CommitOnDisconnect='No'"},
      {"mss microsoft sql server 6.x", "Host=ws1,CommitOnDisconnect='No'"},
      {"SYC SYBASE SYSTEM 10/11", "Host=ws1,CommitOnDisconnect='No'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbms);
    Transaction t;
    t.DBMS = c.dbms;
    t.DBParm = c.dbparm;
    // Loopback port 1, where normally nothing listens, so the attempt fails without leaving the
    // machine.
    t.ServerName = "127.0.0.1:1";
    t.Database = "nhis";
    t.LogID = "sa";
    t.LogPass = "TopSecret99";
    t.Connect();
    EXPECT_EQ(t.SQLCode, -1);
    EXPECT_FALSE(t.connected());
    // The exact text depends on the ODBC setup of the machine, so only its presence and the
    // absence of the secret are checked.
    EXPECT_FALSE(t.SQLErrText.empty());
    EXPECT_EQ(t.SQLErrText.find("TopSecret99"), std::string::npos) << t.SQLErrText;
    // Catches a connect string quoted in the message even if the password in it was masked.
    EXPECT_EQ(t.SQLErrText.find("PWD="), std::string::npos) << t.SQLErrText;
  }
}

TEST(OpenDriverFor, FreeTdsConnectStringKeepsValuesInsideTheirAttributes) {
  Transaction t;
  t.ServerName = "db1";
  t.Database = "nhis";
  t.LogID = "sa";
  t.LogPass = "plain";
  EXPECT_EQ(detail::FreeTdsConnectString(t),
            "Driver=FreeTDS;Server=db1;Database=nhis;UID=sa;PWD=plain;");
  // A password with a separator cannot smuggle in another attribute.
  t.LogPass = "a;Driver=x}";
  // A value with special characters is wrapped in braces and each closing brace inside it doubled.
  // Of the three braces at the end, two stand for the one in the password and the third closes the
  // value, so the semicolon before Driver stays part of PWD.
  EXPECT_EQ(detail::FreeTdsConnectString(t),
            "Driver=FreeTDS;Server=db1;Database=nhis;UID=sa;PWD={a;Driver=x}}};");
}

TEST(DbParmValue, ReadsNamedItems) {
  struct Case {
    const char* dbparm;
    const char* name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"ConnectString='DSN=x;UID=u;PWD=p;Host=h',CommitOnDisconnect='No'", "ConnectString",
       "DSN=x;UID=u;PWD=p;Host=h"},
      {"ConnectString='DSN=x;UID=u;PWD=p;Host=h',CommitOnDisconnect='No'", "commitondisconnect",
       "No"},
      // A comma inside quotes belongs to the value; a doubled quote is one quote.
      {"ConnectString='PWD=a,b''c', X=1", "ConnectString", "PWD=a,b'c"},
      {"ConnectString='PWD=a,b''c', X=1", "X", "1"},
      {"Host=ws1,CommitOnDisconnect='No'", "Host", "ws1"},
      {"Host=ws1", "ConnectString", std::nullopt},
      {"", "Host", std::nullopt},
      {"garbage without equals", "Host", std::nullopt},
      // An unterminated quote runs to the end.
      {"ConnectString='DSN=x", "ConnectString", "DSN=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dbparm) + " / " + c.name);
    // Names match whatever their case. For X the blank after the comma is skipped, and in b''c the
    // doubled quote neither ends the value nor stays double, giving PWD=a,b'c.
    EXPECT_EQ(detail::DbParmValue(c.dbparm, c.name), c.value);
  }
}

}  // namespace
}  // namespace zanq
