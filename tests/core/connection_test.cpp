/*
 * Runs f_connect, f_disconnect and f_db_reconnect against a real test database and checks the
 * return codes, the session fields, the alerts and dialogs recorded by the scripted desktop, and
 * the rows of SS_LOG and SS_LOGIN. A connect starts from the login in the INI file and then
 * switches to the login stored in SS_LOGIN, so the tests steer it by changing either place before
 * the call. PostgreSQL checks logins and the embedded database does not, which is why several
 * expectations branch on is_postgres(). The last test needs no database and checks only the list
 * of DBMS interface names.
 */
#include "core/connection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/scramble.h"
#include "core/n_qelm_dll.h"
#include "platform/db/driver.h"
#include "platform/text/datetime.h"
#include "platform/text/ini_file.h"
#include "support/service_fixture.h"

namespace zanq {
namespace {

using testing::ServiceTest;

class ConnectionTest : public ServiceTest {};

TEST_P(ConnectionTest, ConnectsReadsTheYearAndLogs) {
  // A result of 1 means connected. The first two arguments choose the INI file and its section;
  // the fourth is the operator, expected back in is_czy and in the YHBH column of the log row.
  ASSERT_EQ(service().f_connect("qelm.ini", "database", "H1", "张三"), 1)
      << service().sqlca().SQLErrText << service().is_out;
  EXPECT_TRUE(service().ib_canwork);
  EXPECT_EQ(service().is_inifilename, "qelm.ini");
  EXPECT_EQ(service().is_czy, "张三");
  // No ZXND row: the server's year.
  EXPECT_EQ(service().il_zxnd, DateTime::Now().year());
  EXPECT_EQ(service().ii_year, service().il_zxnd);
  EXPECT_TRUE(service().sqlca().AutoCommit());
  EXPECT_NE(service().sqlca().DBParm.find("CommitOnDisconnect='No'"), std::string::npos);
  EXPECT_EQ(Scalar("SELECT JLWB FROM SS_LOG WHERE XTSB = 100 AND YHBH = ?", {"张三"}).as_text(),
            "连接数据库");

  EXPECT_TRUE(service().f_get_dbstatus());
  EXPECT_TRUE(service().f_check_dbstatus());

  // The first disconnect returns 0 and writes its own log row. Repeating it on the closed session
  // gives -8, so a caller can tell the two apart.
  EXPECT_EQ(service().f_disconnect(), 0);
  EXPECT_FALSE(service().ib_canwork);
  EXPECT_EQ(Scalar("SELECT count(*) FROM SS_LOG WHERE JLWB = ?", {"断开数据库连接"}).as_integer(),
            1);
  // Closed again after the request.
  EXPECT_EQ(service().f_disconnect(), -8);
  EXPECT_FALSE(service().f_get_dbstatus());
  EXPECT_FALSE(service().f_check_dbstatus());
}

TEST_P(ConnectionTest, AccountYearComesFromZxnd) {
  // The value carries a trailing blank on purpose: '2009 ' must still be read as the number 2009,
  // and that replaces the server's year in both year fields.
  Exec("INSERT INTO GY_XTCS (XTSB, CSMC, CSZ) VALUES (100, 'ZXND', '2009 ')");
  ASSERT_EQ(service().f_connect("qelm.ini", "database", "", "op"), 1);
  EXPECT_EQ(service().il_zxnd, 2009);
  EXPECT_EQ(service().ii_year, 2009);
}

TEST_P(ConnectionTest, MissingIniFileIsRefusedWithAnAlert) {
  EXPECT_EQ(service().f_connect("nothere.ini", "database", "", "op"), -1);
  // ASSERT rather than EXPECT, because the next line reads alerts[0] and must not run on an empty
  // list. The recorded alert is its title and its text joined by '|'.
  ASSERT_EQ(desktop().alerts.size(), 1u);
  EXPECT_EQ(desktop().alerts[0], "提示信息|配置文件[nothere.ini]不存在，请检查！");
  EXPECT_FALSE(service().ib_canwork);
}

TEST_P(ConnectionTest, FailedConnectOpensTheDialogAndRetriesWithFreshValues) {
  // An unreachable database first; the dialog fixes the file and retries.
  ASSERT_TRUE(WriteProfileString("qelm.ini", "database", "DBMS", "NOSUCH").ok());
  int dialogs = 0;
  // The callback stands in for the user at the connection dialog: it repairs the INI file and
  // answers "Retry". The second attempt can succeed only if f_connect reads the file again, since
  // the values it held still name the DBMS NOSUCH.
  SetDesktop(std::make_unique<ScriptedDesktop>([&](const std::string& parm) {
    ++dialogs;
    // rfind with position 0 tests for a prefix. The dialog gets the file, the section and the
    // error text, separated by "|||".
    EXPECT_EQ(parm.rfind("qelm.ini|||database|||", 0), 0u) << parm;
    WriteIni("qelm.ini");
    // Once only: a test database the INI file cannot name must not loop.
    return std::string(dialogs == 1 ? "Retry" : "Abort");
  }));
  EXPECT_EQ(service().f_connect("qelm.ini", "database", "", "op"), 1);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(service().context().message().StringParm, "Retry");
}

TEST_P(ConnectionTest, AbortAtTheDialogGivesUp) {
  ASSERT_TRUE(WriteProfileString("qelm.ini", "database", "DBMS", "O84 ORACLE 8.0.4").ok());
  // Set to true beforehand so that the later check proves f_connect cleared the flag, and not
  // merely that it was false from the start.
  service().ib_canwork = true;
  EXPECT_EQ(service().f_connect("qelm.ini", "database", "", "op"), -1);
  EXPECT_FALSE(service().ib_canwork);
  ASSERT_EQ(desktop().dialogs.size(), 1u);
  // The listed branch: the error names the interface, never a password.
  EXPECT_NE(desktop().dialogs[0].find("ORACLE"), std::string::npos);
  // The session fields are filled in before the connect is tried, so DBParm holds this interface's
  // form even though the attempt failed.
  EXPECT_EQ(service().sqlca().DBParm.rfind("Host=", 0), 0u);
}

TEST_P(ConnectionTest, MissingLoginRowIsStoredAndTheIniLoginKept) {
  // With no stored login, the connect still succeeds on the INI login and adds the missing row.
  // The row must hold f_jm of the password that the session is still using, so both the stored
  // form and the kept login are checked by one comparison.
  Exec("DELETE FROM SS_LOGIN");
  ASSERT_EQ(service().f_connect("qelm.ini", "database", "", "op"), 1);
  Value stored = Scalar("SELECT USERPASSWORD FROM SS_LOGIN WHERE USERID = 'sa'");
  EXPECT_EQ(stored.as_text(), f_jm(service().sqlca().LogPass, LoginKey()));
}

TEST_P(ConnectionTest, StoredLoginThatCannotConnectIsReported) {
  Exec("DELETE FROM SS_LOGIN");
  Exec("INSERT INTO SS_LOGIN (USERID, USERPASSWORD) VALUES ('nobody', ?)",
       {f_jm("wrong", LoginKey())});
  if (!db().is_postgres()) {
    // The embedded database has no logins: the switch always succeeds.
    EXPECT_EQ(service().f_connect("qelm.ini", "database", "", "op"), 1);
    return;
  }
  // Here the INI login works and the switch to the stored one fails. The failure goes into is_out
  // between a fixed opening and a closing hint, and the stored password must not appear in it.
  EXPECT_EQ(service().f_connect("qelm.ini", "database", "", "op"), -1);
  EXPECT_EQ(service().is_out.rfind("数据库连接失败，错误信息：", 0), 0u) << service().is_out;
  EXPECT_NE(service().is_out.find(";请与系统管理员联系"), std::string::npos);
  EXPECT_EQ(service().is_out.find("wrong"), std::string::npos);
}

TEST_P(ConnectionTest, ReconnectUsesTheFieldsItHolds) {
  ASSERT_EQ(service().f_connect("qelm.ini", "database", "", "op"), 1);
  // With the file gone, the reconnect can succeed only from the values already held in the session
  // fields.
  std::filesystem::remove("qelm.ini");
  EXPECT_TRUE(service().f_db_reconnect());
  EXPECT_TRUE(service().f_get_dbstatus());
}

TEST_P(ConnectionTest, PooledConnectsKeepTheirRowsAndTakeAChangedStoredPasswordAtTheNextConnect) {
  ASSERT_EQ(service().f_connect("qelm.ini", "database", "H1", "op"), 1) << service().is_out;
  EXPECT_TRUE(service().sqlca().pooled());
  ASSERT_EQ(service().f_disconnect(), 0);
  // The snapshot is taken after the disconnect, when the connection has gone back to the pool: at
  // least one is idle and none is in use.
  const PoolFigures first = ConnectionPool::Shared().Figures();
  EXPECT_GE(first.idle, 1);
  EXPECT_EQ(first.in_use, 0);

  ASSERT_EQ(service().f_connect("qelm.ini", "database", "H1", "op"), 1) << service().is_out;
  EXPECT_TRUE(service().ib_canwork);
  // Compared with the earlier snapshot, not with a fixed number, so the check does not depend on
  // what the shared pool had counted before this test.
  EXPECT_GT(ConnectionPool::Shared().Figures().reused, first.reused);
  ASSERT_EQ(service().f_disconnect(), 0);
  // A connect served from the pool must log like a fresh one: two rounds of connect and disconnect
  // give two rows of each kind.
  EXPECT_EQ(Scalar("SELECT count(*) FROM SS_LOG WHERE JLWB = ?", {"连接数据库"}).as_integer(), 2);
  EXPECT_EQ(Scalar("SELECT count(*) FROM SS_LOG WHERE JLWB = ?", {"断开数据库连接"}).as_integer(),
            2);

  // The administrator changes the stored password: the next connect uses
  // it, pooled connections or not.
  Value stored = Scalar("SELECT USERPASSWORD FROM SS_LOGIN");
  Exec("UPDATE SS_LOGIN SET USERPASSWORD = ?", {f_jm("changed-elsewhere", LoginKey())});
  // The pool holds a connection opened with the old password. On PostgreSQL the result must be -1
  // all the same, which shows that the idle connection is not handed out for the changed login.
  const int changed = service().f_connect("qelm.ini", "database", "H1", "op");
  if (db().is_postgres()) {
    EXPECT_EQ(changed, -1);
    EXPECT_EQ(service().is_out.rfind("数据库连接失败，错误信息：", 0), 0u) << service().is_out;
    EXPECT_FALSE(service().sqlca().connected());
  } else {
    EXPECT_EQ(changed, 1) << "the embedded database has no logins";
    // Only this branch has an open session to close; on PostgreSQL the failed connect left none.
    service().f_disconnect();
  }
  // Puts back the value as it was read, so the last connect shows that a failed switch does not
  // spoil later ones.
  Exec("UPDATE SS_LOGIN SET USERPASSWORD = ?", {stored});
  EXPECT_EQ(service().f_connect("qelm.ini", "database", "H1", "op"), 1) << service().is_out;
  EXPECT_EQ(service().f_disconnect(), 0);
}

TEST_P(ConnectionTest, PoolKeysOfTheIniFile) {
  struct Case {
    const char* pool;
    const char* size;
    const char* idle;
    bool enabled;
    int want_size;
    long want_idle;
  };
  const Case cases[] = {
      {"", "", "", true, 8, 300},           // the defaults
      {"0", "", "", false, 8, 300},         // off with one key
      {"1", "2", "30", true, 2, 30},        // as given
      {"yes", "-1", "soon", true, 8, 300},  // not numbers: the defaults
      {"1", "65", "86401", true, 8, 300},   // out of range: the defaults
  };
  // Each round writes all three keys, so no value is carried over from the case before. In the
  // last case 65 and 86401 are numbers but too large, and the result is 8 and 300, not the nearest
  // limit.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pool) + "/" + c.size + "/" + c.idle);
    ASSERT_TRUE(WriteProfileString("qelm.ini", "database", "ConnectionPool", c.pool).ok());
    ASSERT_TRUE(WriteProfileString("qelm.ini", "database", "PoolSize", c.size).ok());
    ASSERT_TRUE(WriteProfileString("qelm.ini", "database", "PoolIdleSeconds", c.idle).ok());
    PoolSettings s = PoolSettingsFromIni("qelm.ini", "database");
    EXPECT_EQ(s.enabled, c.enabled);
    EXPECT_EQ(s.size, c.want_size);
    EXPECT_EQ(s.idle.count(), c.want_idle);
    // The session f_connect configures follows the file.
    ASSERT_EQ(service().f_connect("qelm.ini", "database", "", "op"), 1) << service().is_out;
    EXPECT_EQ(service().sqlca().pooled(), c.enabled);
    // Closes the session so that the next case configures it anew from the changed file.
    EXPECT_EQ(service().f_disconnect(), 0);
  }
}

TEST_P(ConnectionTest, ConnectOnAConnectedSessionConnectsAgain) {
  // A client connected for the direct-call queries; then a second object of
  // the same thread (sharing the session) connects for its own request, and
  // the first connects once more.
  ASSERT_EQ(service().f_connect("qelm.ini", "database", "", "op"), 1);
  // The new object is connected before any f_connect of its own, because it shares the session of
  // this thread.
  n_qelm_dll second;
  ASSERT_TRUE(second.sqlca().connected());
  EXPECT_EQ(second.f_connect("qelm_zan.ini", "database", "", "op2"), 1)
      << second.sqlca().SQLErrText;
  EXPECT_TRUE(second.ib_canwork);
  EXPECT_TRUE(second.f_get_dbstatus());
  EXPECT_EQ(service().f_connect("qelm.ini", "database", "", "op"), 1);
  EXPECT_TRUE(desktop().dialogs.empty());
  EXPECT_EQ(second.f_disconnect(), 0);
  EXPECT_FALSE(second.ib_canwork);
  // A request of the second object after all that is served.
  std::string in =
      "<Command serviceId=\"GetResult_Zan\"><Body><xmldata djid=\"5\"/></Body></Command>";
  std::string out;
  // The session was closed just above, so the request has to connect for itself. The answer about
  // serial 5 shows that the lookup ran and did not end in a connection error.
  ASSERT_EQ(second.get_result(in, out), 1);
  EXPECT_NE(out.find("没有找到流水号：5相关的结算记录"), std::string::npos) << out;
  EXPECT_TRUE(desktop().dialogs.empty());
}

TEST_P(ConnectionTest, FirstConnectAfterALoginSwitchUsesTheIniLogin) {
  // A stored login that cannot connect leaves the session with its user
  // and password; once it is mended, the thread's next connect must start
  // from the INI login again and reach the mended row.
  Exec("DELETE FROM SS_LOGIN");
  Exec("INSERT INTO SS_LOGIN (USERID, USERPASSWORD) VALUES ('nobody', ?)",
       {f_jm("wrong", LoginKey())});
  const int first = service().f_connect("qelm.ini", "database", "", "op");
  EXPECT_EQ(first, db().is_postgres() ? -1 : 1);
  Exec("DELETE FROM SS_LOGIN");
  Status seeded = testing::SeedStoredLogin(db(), check());
  ASSERT_TRUE(seeded.ok()) << seeded.message();
  EXPECT_EQ(service().f_connect("qelm.ini", "database", "", "op"), 1)
      << service().sqlca().SQLErrText;
  // No dialog was opened by either connect: a stored login that fails is reported through the
  // result, not through the dialog.
  EXPECT_TRUE(desktop().dialogs.empty());
  EXPECT_TRUE(service().f_get_dbstatus());
}

TEST_P(ConnectionTest, ConnectNeverCreatesADatabase) {
  if (db().is_postgres()) GTEST_SKIP() << "a database file is an SQLite matter";
  const std::string missing = (std::filesystem::current_path() / "nothere.db").string();
  // The Database key holds its value in the form gf_encode produces, so the path is encoded and
  // written as bytes.
  ASSERT_TRUE(WriteProfileBytes("qelm.ini", "database", "Database", gf_encode(missing)).ok());
  EXPECT_EQ(service().f_connect("qelm.ini", "database", "", "op"), -1);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(service().ib_canwork);
  ASSERT_EQ(desktop().dialogs.size(), 1u);
  EXPECT_EQ(desktop().dialogs[0], "qelm.ini|||database|||SQLite database '" + missing +
                                      "' does not exist (数据库文件不存在)");
  // A registration on it answers with the failure, and still no file.
  std::string in = "<Command><Body><xmldata operator=\"op\" yybh=\"H1\"/></Body></Command>";
  std::string out;
  // The result 1 says only that an answer was built; the failure itself stands in the answer as
  // code -1.
  ASSERT_EQ(service().f_zydj(in, out), 1);
  EXPECT_NE(out.find("code=\"-1\""), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_P(ConnectionTest, ReadOnlyDatabaseIsAConnectionFailureWithItsReason) {
  if (db().is_postgres()) GTEST_SKIP() << "a database file is an SQLite matter";
  if (::geteuid() == 0) GTEST_SKIP() << "root writes any file";
  const std::string copy = (std::filesystem::current_path() / "readonly.db").string();
  // The copy is created as a complete database first, so that the missing write permission is the
  // one thing left to fail.
  ASSERT_TRUE(CreateSqliteDatabase(copy).ok());
  std::filesystem::permissions(copy, std::filesystem::perms::owner_read);
  ASSERT_TRUE(WriteProfileBytes("qelm.ini", "database", "Database", gf_encode(copy)).ok());
  EXPECT_EQ(service().f_connect("qelm.ini", "database", "", "op"), -1);
  ASSERT_EQ(desktop().dialogs.size(), 1u);
  EXPECT_NE(desktop().dialogs[0].find("' is read-only"), std::string::npos) << desktop().dialogs[0];
  // Gives the owner all permissions back, so that no read-only file is left behind.
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
}

// The TEST_P bodies above do not run until the suite is instantiated; this line supplies the
// databases they run on.
ZANQ_INSTANTIATE_DB_TEST(ConnectionTest);

// The session fields per DBMS branch, without a database.
TEST(ConnectionBranches, ListedInterfacesCompareUpperCased) {
  EXPECT_TRUE(IsListedDbmsInterface("MSS MICROSOFT SQL SERVER 6.X"));
  EXPECT_TRUE(IsListedDbmsInterface("O73 ORACLE 7.3"));
  EXPECT_FALSE(IsListedDbmsInterface("mss microsoft sql server 6.x"));  // callers upper-case
  // This name is in capitals already, so it is refused because it is not listed, not because of
  // its letter case.
  EXPECT_FALSE(IsListedDbmsInterface("ODBC"));
}

}  // namespace
}  // namespace zanq
