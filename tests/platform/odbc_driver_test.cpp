// The ODBC driver: its text and connect-string helpers always, and the
// driver itself against PostgreSQL (psqlODBC) when ZANQ_TEST_ODBC is set.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/driver.h"
#include "platform/db/odbc_internal.h"
#include "platform/db/transaction.h"
#include "support/test_db.h"

namespace zanq {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---- helpers that need no database ----------------------------------------

TEST(OdbcText, Utf8AndUtf16RoundTrip) {
  const std::vector<std::string> cases = {
      "",                         // empty
      "plain ASCII 123",          // one unit per character
      "参保人张三（住院）",       // BMP Chinese and full-width punctuation
      "更新预结算表失败,",        // a message of the system
      "\xF0\x9F\x98\x80 astral",  // U+1F600 needs a surrogate pair
      "é ß Ω",                    // two-byte sequences
  };
  // A round trip alone would also pass if both directions shared the same mistake, so the two
  // checks after the loop pin the UTF-16 form itself.
  for (const std::string& s : cases) {
    SCOPED_TRACE(s);
    EXPECT_EQ(detail::Utf16ToUtf8(detail::Utf8ToUtf16(s)), s);
  }
  EXPECT_EQ(detail::Utf8ToUtf16("张"), std::u16string(u"\u5F20"));
  // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten bits,
  // 0x200, give 0xDE00.
  EXPECT_EQ(detail::Utf8ToUtf16("\xF0\x9F\x98\x80"), std::u16string(u"\xD83D\xDE00"));
}

TEST(OdbcText, MalformedInputBecomesReplacementCharacters) {
  // A sequence that starts validly but is cut short gives one U+FFFD, while bytes that cannot form
  // a sequence give one each. So E5 BC yields one, but ED A0 80 yields three, because A0 may not
  // follow ED. The literal with FF is split before the b, which would otherwise be read as another
  // hex digit of the escape.
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},                            // a byte that never starts a sequence
      {"\xE5\xBC", u"\uFFFD"},                  // sequence cut short at the end: one
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xE5x", u"\uFFFDx"},                    // lead byte followed by ASCII
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(detail::Utf8ToUtf16(c.utf8), c.utf16);
  }
  // A lone surrogate from a driver cannot be UTF-8.
  EXPECT_EQ(detail::Utf16ToUtf8(std::u16string(u"a\xD800"
                                               "b")),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(OdbcConnectString, ReadsAndSetsValues) {
  // One string covers the parsing rules: key names ignore case, blanks around the key, the '=' and
  // the braced value are dropped, and a doubled closing brace does not end a braced value.
  const std::string cs = "DSN=zanq;UID=sa; PWD = {se;cr}}et} ;Protocol=7.4-1";
  EXPECT_EQ(detail::ConnectStringValue(cs, "dsn"), "zanq");
  EXPECT_EQ(detail::ConnectStringValue(cs, "PWD"), "se;cr}}et");  // braces hold the ';'
  EXPECT_EQ(detail::ConnectStringValue(cs, "protocol"), "7.4-1");
  // An absent key gives nullopt and not an empty string, so callers can tell the two apart.
  EXPECT_EQ(detail::ConnectStringValue(cs, "Host"), std::nullopt);

  // A replaced entry keeps its place in the string but takes the caller's spelling of the key, so
  // protocol=7.4 in the middle becomes Protocol=7.4-2 ahead of UID=u. A ';' is added only where an
  // entry precedes the new one and none is there yet.
  struct Case {
    std::string in, key, value, out;
  } cases[] = {
      {"DSN=a;Protocol=7.4-1", "Protocol", "7.4-2", "DSN=a;Protocol=7.4-2"},  // replaced
      {"DSN=a;protocol=7.4;UID=u", "Protocol", "7.4-2", "DSN=a;Protocol=7.4-2;UID=u"},
      {"DSN=a", "Protocol", "7.4-2", "DSN=a;Protocol=7.4-2"},   // appended
      {"DSN=a;", "Protocol", "7.4-2", "DSN=a;Protocol=7.4-2"},  // no doubled ';'
      {"", "DSN", "a", "DSN=a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(detail::WithConnectStringValue(c.in, c.key, c.value), c.out);
  }
}

TEST(OdbcConnectString, RollbackLevelOfProtocol) {
  // The level is the digit after the dash of psqlODBC's Protocol value: 2 rolls back only the
  // failed statement, 1 the whole transaction. Without a dash, or with a digit that is not a known
  // level, there is no answer, which differs from a level of 0.
  EXPECT_EQ(detail::PsqlRollbackLevel("7.4-2"), 2);
  EXPECT_EQ(detail::PsqlRollbackLevel("7.4-1"), 1);
  EXPECT_EQ(detail::PsqlRollbackLevel("7.4"), std::nullopt);
  EXPECT_EQ(detail::PsqlRollbackLevel("7.4-9"), std::nullopt);
}

TEST(OdbcScrub, RemovesEveryFormOfThePassword) {
  // Two separate passes are covered. Password keys are masked by their syntax, even when the
  // password argument is empty, and come out uniformly as PWD=***. The bare password is replaced
  // wherever it occurs, but only if it is long enough: a two-letter one such as "ab" would also
  // hit ordinary words and make the message unreadable.
  struct Case {
    std::string text, password, want;
  } cases[] = {
      // key=value up to the next ';'
      {"connect 'DSN=x;UID=u;PWD=hunter22;Host=h' failed", "",
       "connect 'DSN=x;UID=u;PWD=***;Host=h' failed"},
      // any case, spaces around '=', the PASSWORD spelling
      {"pwd = abc;password=def", "", "PWD=***;PWD=***"},
      // braced value holding ';'
      {"PWD={a;b};UID=u", "", "PWD=***;UID=u"},
      // a driver that echoes the bare password
      {"login failed for secret99 at host", "secret99", "login failed for *** at host"},
      // too short to scrub blindly
      {"ab is here", "ab", "ab is here"},
      // a key that only ends in PWD is not the password
      {"OLDPWD=/root", "", "OLDPWD=/root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detail::ScrubSecrets(c.text, c.password), c.want);
  }
}

TEST(OdbcConnect, UnknownDataSourceFailsWithoutThePassword) {
  // Needs an ODBC driver manager but no server, since the lookup of the data source name fails
  // before a driver is loaded.
  Result<std::unique_ptr<DriverConnection>> c =
      OpenOdbcConnection("DSN=zanq_no_such_dsn;UID=sa;PWD=TopSecret42");
  ASSERT_FALSE(c.ok());
  EXPECT_THAT(c.error(), HasSubstr("IM002"));  // the driver manager's "not found"
  EXPECT_THAT(c.error(), Not(HasSubstr("TopSecret42")));
}

// ---- the driver against PostgreSQL ----------------------------------------

class OdbcDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::TestOdbcConnectString()) {
      // Skipping in SetUp keeps the test body from running, but TearDown still runs, so it has to
      // cope with both pointers being null.
      GTEST_SKIP() << "ZANQ_TEST_ODBC not set: PostgreSQL tests skipped";
    }
    db_ = std::make_unique<testing::TestDatabase>(testing::kPostgresBackend);
    ASSERT_TRUE(db_->status().ok()) << db_->status().message();
    conn_ = Open();
    ASSERT_NE(conn_, nullptr);
  }
  void TearDown() override {
    // The connection was opened through db_, so it is closed before the database object goes away.
    // Further connections that a test opens are locals and are already gone by now.
    conn_.reset();
    db_.reset();
  }

  std::unique_ptr<DriverConnection> Open() {
    Result<std::unique_ptr<DriverConnection>> c = db_->OpenDriver();
    // ASSERT macros return without a value and so cannot be used in this function. The failure is
    // recorded here and nullptr is returned, which callers must check before use.
    EXPECT_TRUE(c.ok()) << c.error();
    return c.ok() ? std::move(*c) : nullptr;
  }

  void Exec(DriverConnection& c, const std::string& sql) {
    Status s = c.ExecuteImmediate(sql);
    // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
    ASSERT_TRUE(s.ok()) << sql << ": " << s.message();
  }

  // All rows of a query as Values.
  std::vector<std::vector<Value>> Rows(DriverConnection& c, const std::string& sql,
                                       const std::vector<Value>& params = {}) {
    // Errors are recorded as test failures and end the read early, so the result may be empty or
    // partial. Callers therefore check the row count before they index into it.
    std::vector<std::vector<Value>> rows;
    Result<std::unique_ptr<DriverStatement>> st = c.Prepare(sql);
    EXPECT_TRUE(st.ok()) << sql << ": " << st.error();
    if (!st.ok()) return rows;
    Status s = (*st)->Execute(params);
    EXPECT_TRUE(s.ok()) << sql << ": " << s.message();
    if (!s.ok()) return rows;
    for (;;) {
      // Three outcomes: an error, true with a current row to read, or false once the rows are used
      // up.
      Result<bool> more = (*st)->Next();
      EXPECT_TRUE(more.ok()) << more.error();
      if (!more.ok() || !*more) break;
      std::vector<Value> row;
      for (int i = 0; i < (*st)->column_count(); ++i) row.push_back((*st)->Get(i));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  int64_t Count(DriverConnection& c, const std::string& table) {
    auto rows = Rows(c, "select count(*) from " + table);
    // -1 can never be a real count, so a failed query cannot pass for an empty table in the
    // comparisons of the tests.
    if (rows.size() != 1) return -1;
    return rows[0][0].as_integer().value_or(-1);
  }

  std::unique_ptr<testing::TestDatabase> db_;
  std::unique_ptr<DriverConnection> conn_;
};

TEST_F(OdbcDriverTest, ReportsThePostgresDialect) {
  EXPECT_EQ(conn_->dialect().kind(), DialectKind::kPostgres);
}

TEST_F(OdbcDriverTest, EveryValueTypeRoundTrips) {
  Exec(*conn_,
       "create table rt (k integer primary key, i bigint, d decimal(38,10), s varchar(6000), "
       "t timestamp(3))");
  DateTime leap_ms = *DateTime::FromCivil({2024, 2, 29, 23, 59, 59, 999});
  DateTime early = *DateTime::FromCivil({1900, 1, 1, 0, 0, 0, 1});
  std::string long_text;
  for (int i = 0; i < 2500; ++i) long_text += "医保";  // 5000 characters: read in pieces
  // The index of a case is its key k in the table. The smallest 64-bit integer is written as a
  // subtraction because 9223372036854775808 does not fit a long long before the minus sign is
  // applied. The empty string and NULL are separate cases because they must not turn into each
  // other.
  struct Case {
    const char* what;
    Value i, d, s, t;
  } cases[] = {
      {"typical claim values", Value(42), Value(*Decimal::Parse("1234.56")),
       Value("参保人张三（住院）"), Value(leap_ms)},
      {"28 significant digits", Value(-9223372036854775807LL - 1),
       Value(*Decimal::Parse("123456789012345678.9012345678")), Value("O'Brien \"quoted\""),
       Value(early)},
      {"negative and tiny", Value(9223372036854775807LL), Value(*Decimal::Parse("-0.0000000001")),
       Value(""), Value(*DateTime::FromDate(2000, 1, 1))},
      {"all NULL", Value(), Value(), Value(), Value()},
      {"long text", Value(0), Value(Decimal(0)), Value(long_text), Value()},
  };
  // Prepared once and executed for every case, so parameters change between values and NULL on the
  // same statement. A length or NULL mark left over from the previous run would show up in the
  // rows read below.
  Result<std::unique_ptr<DriverStatement>> insert =
      conn_->Prepare("insert into rt (k, i, d, s, t) values (?, ?, ?, ?, ?)");
  ASSERT_TRUE(insert.ok()) << insert.error();
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    Status s = (*insert)->Execute({Value(static_cast<long>(k)), c.i, c.d, c.s, c.t});
    ASSERT_TRUE(s.ok()) << c.what << ": " << s.message();
  }
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    auto rows =
        Rows(*conn_, "select i, d, s, t from rt where k = ?", {Value(static_cast<long>(k))});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], c.i) << rows[0][0].as_text();
    EXPECT_EQ(rows[0][1], c.d) << rows[0][1].as_text();
    EXPECT_EQ(rows[0][2], c.s) << rows[0][2].as_text().substr(0, 60);
    EXPECT_EQ(rows[0][3], c.t) << rows[0][3].as_text();
  }
  // Bound Chinese text compares equal on the server, not only on the way back.
  auto found = Rows(*conn_, "select k from rt where s = ?", {Value("参保人张三（住院）")});
  ASSERT_EQ(found.size(), 1u);
  // Key 0 is the first case, the one row that holds this text.
  EXPECT_EQ(found[0][0], Value(0));
  // The server sees the characters, not bytes: length counts characters.
  auto len = Rows(*conn_, "select char_length(s) from rt where k = 0");
  ASSERT_EQ(len.size(), 1u);
  // Five characters, a full-width bracket, two characters and a bracket make 9; the same text
  // takes 27 bytes in UTF-8.
  EXPECT_EQ(len[0][0], Value(9));
}

TEST_F(OdbcDriverTest, ColumnsAreDescribedAndTyped) {
  Exec(*conn_,
       "create table ty (a smallint, b integer, c bigint, d numeric(12,2), e real, f double "
       "precision, g char(4), h varchar(10), i text, j date, k timestamp)");
  Exec(*conn_,
       "insert into ty values (1, 2, 3, 12.50, 0.1, 0.1, 'ab', '县医院', 'x', '2024-03-01', "
       "'2024-03-01 08:30:15.250')");
  Result<std::unique_ptr<DriverStatement>> st =
      conn_->Prepare("select a, b, c, d, e, f, g, h, i, j, k as Shijian from ty");
  ASSERT_TRUE(st.ok()) << st.error();
  ASSERT_TRUE((*st)->Execute({}).ok());
  // In the order of the select list, since the loop pairs them by index. The alias Shijian is
  // expected in lower case because PostgreSQL folds names that are not quoted.
  struct Want {
    const char* name;
    ValueType type;
    Value value;
  } want[] = {
      {"a", ValueType::kInteger, Value(1)},
      {"b", ValueType::kInteger, Value(2)},
      {"c", ValueType::kInteger, Value(3)},
      {"d", ValueType::kDecimal, Value(*Decimal::Parse("12.50"))},  // exact, from text
      {"e", ValueType::kDecimal, Value(*Decimal::Parse("0.1"))},    // real through its text
      {"f", ValueType::kDecimal, Value(*Decimal::Parse("0.1"))},    // not 0.1000000000000000055
      {"g", ValueType::kText, Value("ab  ")},                       // char pads
      {"h", ValueType::kText, Value("县医院")},
      {"i", ValueType::kText, Value("x")},
      {"j", ValueType::kDateTime, Value(*DateTime::FromDate(2024, 3, 1))},
      {"shijian", ValueType::kDateTime, Value(*DateTime::FromCivil({2024, 3, 1, 8, 30, 15, 250}))},
  };
  // Stops the test on a mismatch, as the loop below would otherwise read past the end of want.
  ASSERT_EQ((*st)->column_count(), static_cast<int>(std::size(want)));
  Result<bool> row = (*st)->Next();
  ASSERT_TRUE(row.ok() && *row);
  for (int i = 0; i < (*st)->column_count(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ((*st)->column(i).name, want[i].name);
    EXPECT_EQ((*st)->column(i).type, want[i].type);
    EXPECT_EQ((*st)->Get(i), want[i].value) << (*st)->Get(i).as_text();
  }
  // Running out of rows is a successful call that returns false, not an error.
  Result<bool> end = (*st)->Next();
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(*end);

  // A number beyond the decimal's precision is never cut to a wrong value.
  std::string huge = "1" + std::string(199, '0') + ".5";
  auto rows = Rows(*conn_, "select cast('" + huge + "' as numeric), cast('NaN' as numeric)");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], Value(huge));
  EXPECT_EQ(rows[0][1], Value("NaN"));
}

TEST_F(OdbcDriverTest, StatementRunsAgainAfterClose) {
  Exec(*conn_, "create table again (k integer)");
  Exec(*conn_, "insert into again values (1), (2), (3)");
  Result<std::unique_ptr<DriverStatement>> st = conn_->Prepare("select k from again where k >= ?");
  ASSERT_TRUE(st.ok());
  // The order 1, 3, 2 makes the expected value go both up and down, so a parameter kept from an
  // earlier run would be noticed.
  for (int from : {1, 3, 2}) {
    ASSERT_TRUE((*st)->Execute({Value(from)}).ok());
    // For 1 and 2 further rows are still unread here. Close has to discard them so that the same
    // statement can be executed again.
    Result<bool> r = (*st)->Next();  // read one row, leave the rest
    ASSERT_TRUE(r.ok() && *r);
    EXPECT_EQ((*st)->Get(0), Value(from));
    (*st)->Close();
  }
}

TEST_F(OdbcDriverTest, CommitAndRollbackAreSeenByOtherConnections) {
  Exec(*conn_, "create table tx (k integer primary key)");
  // A second connection sees only committed rows, which makes it the witness for what conn_ has
  // really committed. It finds the table because connections start with autocommit on.
  std::unique_ptr<DriverConnection> other = Open();
  ASSERT_NE(other, nullptr);

  ASSERT_TRUE(conn_->SetAutoCommit(false).ok());
  Exec(*conn_, "insert into tx values (1)");
  EXPECT_EQ(Count(*other, "tx"), 0);  // pending
  ASSERT_TRUE(conn_->Commit().ok());
  EXPECT_EQ(Count(*other, "tx"), 1);

  Exec(*conn_, "insert into tx values (2)");
  ASSERT_TRUE(conn_->Rollback().ok());
  // Counted on the connection that rolled back: row 1 was committed earlier and stays, row 2 is
  // gone.
  EXPECT_EQ(Count(*conn_, "tx"), 1);

  // Turning autocommit back on commits what is pending.
  Exec(*conn_, "insert into tx values (3)");
  ASSERT_TRUE(conn_->SetAutoCommit(true).ok());
  // Rows 1 and 3. Row 2 was rolled back, so the insert of 4 below brings the count to 3.
  EXPECT_EQ(Count(*other, "tx"), 2);
  Exec(*conn_, "insert into tx values (4)");  // commits by itself
  EXPECT_EQ(Count(*other, "tx"), 3);
}

TEST_F(OdbcDriverTest, FailedStatementRollsBackOnlyItself) {
  Exec(*conn_, "create table unit (k integer primary key, v integer)");
  ASSERT_TRUE(conn_->SetAutoCommit(false).ok());
  // This row has to exist before the update: without a row where k = 1 the division would not be
  // evaluated and nothing would fail.
  Exec(*conn_, "insert into unit values (1, 10)");
  // Fails on the server; with psqlODBC's statement rollback the unit of
  // work continues, as it does on SQL Server.
  Result<std::unique_ptr<DriverStatement>> bad =
      conn_->Prepare("update unit set v = v / ? where k = 1");
  ASSERT_TRUE(bad.ok()) << bad.error();
  Status failed = (*bad)->Execute({Value(0)});
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.message(), HasSubstr("22012"));  // division by zero
  // Still inside the same transaction. The count shows both that statements are accepted after the
  // failure and that the earlier insert was kept.
  EXPECT_EQ(Count(*conn_, "unit"), 1);
  Exec(*conn_, "insert into unit values (2, 20)");
  ASSERT_TRUE(conn_->Commit().ok());
  std::unique_ptr<DriverConnection> other = Open();
  ASSERT_NE(other, nullptr);
  // Both inserts arrived, the one before the failed update and the one after it, so the commit
  // covered the whole unit.
  EXPECT_EQ(Count(*other, "unit"), 2);
}

TEST_F(OdbcDriverTest, StatementRollbackIsForcedOverTheDataSource) {
  // Whatever the connect string says, the driver asks for statement-level
  // rollback: without it the count below fails with "current transaction
  // is aborted".
  std::string cs = detail::WithConnectStringValue(db_->connect_string(), "Protocol", "7.4-1");
  Result<std::unique_ptr<DriverConnection>> c = OpenOdbcConnection(cs);
  ASSERT_TRUE(c.ok()) << c.error();
  // Created while autocommit is still on, so the table is not part of the unit of work tested
  // below.
  Exec(**c, "create table forced (k integer primary key)");
  ASSERT_TRUE((*c)->SetAutoCommit(false).ok());
  Exec(**c, "insert into forced values (1)");
  EXPECT_FALSE((*c)->ExecuteImmediate("insert into forced values (1)").ok());
  EXPECT_EQ(Count(**c, "forced"), 1);
  ASSERT_TRUE((*c)->Commit().ok());
}

TEST_F(OdbcDriverTest, ErrorsCarryTheDriversText) {
  struct Case {
    const char* what;
    std::string sql;
    const char* state;
    const char* text;
  } cases[] = {
      {"syntax", "selec 1", "42601", "syntax error"},
      {"missing table", "select * from no_such_table", "42P01", "no_such_table"},
      {"duplicate key", "insert into dup values (1)", "23505", "duplicate key"},
  };
  // The table and its row are needed by the duplicate key case. That insert fails each time it
  // runs, so the row stays single and the case can be tried twice.
  Exec(*conn_, "create table dup (k integer primary key)");
  Exec(*conn_, "insert into dup values (1)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Status s = conn_->ExecuteImmediate(c.sql);
    ASSERT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr(std::string("SQLSTATE ") + c.state));
    EXPECT_THAT(s.message(), HasSubstr(c.text));
    // A prepared statement fails the same way, at prepare or at execute.
    Result<std::unique_ptr<DriverStatement>> st = conn_->Prepare(c.sql);
    // The server may report a bad statement at either step, so the error is taken from whichever
    // one failed.
    Status e = st.ok() ? (*st)->Execute({}) : st.status();
    ASSERT_FALSE(e.ok());
    EXPECT_THAT(e.message(), HasSubstr(c.state));
  }
}

TEST_F(OdbcDriverTest, WrongPasswordFailsWithoutEchoingIt) {
  // Without a PWD entry the server may let the user in without a password, and then a wrong one
  // would be accepted as well.
  if (!detail::ConnectStringValue(db_->connect_string(), "PWD")) {
    GTEST_SKIP() << "ZANQ_TEST_ODBC has no PWD to replace";
  }
  std::string cs = detail::WithConnectStringValue(db_->connect_string(), "PWD", "Wr0ngSecret");
  Result<std::unique_ptr<DriverConnection>> c = OpenOdbcConnection(cs);
  ASSERT_FALSE(c.ok());
  // Hiding the password must not hide the cause, so the server's own text has to be in the
  // message.
  EXPECT_THAT(c.error(), HasSubstr("password authentication failed"));
  EXPECT_THAT(c.error(), Not(HasSubstr("Wr0ngSecret")));
}

TEST_F(OdbcDriverTest, HostKeywordOfTheSessionParametersIsAccepted) {
  // The connection code passes the workstation name as Host=... inside the
  // connect string; the driver must not take it for the server.
  Result<std::unique_ptr<DriverConnection>> c =
      OpenOdbcConnection(db_->connect_string() + ";Host=WARD-PC-07");
  ASSERT_TRUE(c.ok()) << c.error();
  // Asking the server for its database name proves that the connection reached the test database
  // and was not diverted to the host named above.
  auto rows = Rows(**c, "select current_database()");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], Value(db_->database_name()));
}

// ---- through the session, on every backend --------------------------------

class OdbcSessionTest : public testing::DbTest {};

TEST_P(OdbcSessionTest, UnitOfWorkSurvivesAFailedStatement) {
  std::unique_ptr<Transaction> s = db().Connect();
  // Session calls report through SQLCode and SQLErrText, which are checked after a call and before
  // the next one: 0 is success, -1 an error and 100 no row found.
  ASSERT_TRUE(s->connected()) << s->SQLErrText;
  s->Execute("create table zj (k integer primary key, mc varchar(40), je decimal(18,2))");
  ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;

  s->SetAutoCommit(false);
  ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;
  s->Execute("insert into zj (k, mc, je) values (?, ?, ?)",
             {Value(1), Value("门诊统筹"), Value(*Decimal::Parse("12.34"))});
  ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;
  // Repeats key 1 to violate the primary key while the first insert is still pending.
  s->Execute("insert into zj (k, mc, je) values (?, ?, ?)", {Value(1), Value("重复"), Value()});
  EXPECT_EQ(s->SQLCode, -1);
  EXPECT_FALSE(s->SQLErrText.empty());

  std::optional<int64_t> count;
  s->SelectInto("select count(*) from zj", {}, {&count});
  EXPECT_EQ(s->SQLCode, 0) << s->SQLErrText;
  // count starts out empty, so a query that delivered nothing could not pass for 1.
  EXPECT_EQ(count, 1);
  s->Commit();
  EXPECT_EQ(s->SQLCode, 0) << s->SQLErrText;
  s->SetAutoCommit(true);

  // A second session reads the row back, which shows that the commit took effect beyond the
  // session that made it.
  std::unique_ptr<Transaction> other = db().Connect();
  std::optional<std::string> mc;
  std::optional<Decimal> je;
  other->SelectInto("select mc, je from zj where k = ?", {Value(1)}, {&mc, &je});
  ASSERT_EQ(other->SQLCode, 0) << other->SQLErrText;
  EXPECT_EQ(mc, "门诊统筹");
  EXPECT_EQ(je, Decimal::Parse("12.34"));

  other->SelectInto("select mc from zj where k = ?", {Value(2)}, {&mc});
  EXPECT_EQ(other->SQLCode, 100);  // no row: target kept
  EXPECT_EQ(mc, "门诊统筹");
}

TEST_P(OdbcSessionTest, RollbackDiscardsTheUnit) {
  std::unique_ptr<Transaction> s = db().Connect();
  ASSERT_TRUE(s->connected()) << s->SQLErrText;
  // Created before autocommit is switched off. Where table creation is transactional, as on
  // PostgreSQL, the rollback would otherwise remove the table too and the count would fail.
  s->Execute("create table rb (k integer)");
  s->SetAutoCommit(false);
  s->Execute("insert into rb (k) values (?)", {Value(7)});
  ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;
  s->Rollback();
  EXPECT_EQ(s->SQLCode, 0) << s->SQLErrText;
  s->SetAutoCommit(true);
  std::optional<int64_t> count;
  s->SelectInto("select count(*) from rb", {}, {&count});
  EXPECT_EQ(count, 0);
}

TEST_P(OdbcSessionTest, ErrorTextReachesTheSession) {
  std::unique_ptr<Transaction> s = db().Connect();
  ASSERT_TRUE(s->connected()) << s->SQLErrText;
  s->Execute("insert into no_such_table (k) values (?)", {Value(1)});
  EXPECT_EQ(s->SQLCode, -1);
  EXPECT_THAT(s->SQLErrText, HasSubstr("no_such_table"));
  // SQLSTATE codes are checked only on this backend; the table name above is expected in the text
  // on each of them.
  if (db().is_postgres()) {
    EXPECT_THAT(s->SQLErrText, HasSubstr("42P01"));
    std::optional<std::string> pwd = detail::ConnectStringValue(db().connect_string(), "PWD");
    // Very short passwords are left in the text by the scrubbing, and could also turn up in the
    // message by chance, so they are not checked.
    if (pwd && pwd->size() >= 3) {
      EXPECT_THAT(s->SQLErrText, Not(HasSubstr(*pwd)));
    }
  }
}

// Tests written with TEST_P do not run until their suite is instantiated with parameters.
ZANQ_INSTANTIATE_DB_TEST(OdbcSessionTest);

}  // namespace
}  // namespace zanq
