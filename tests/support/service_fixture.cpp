#include "support/service_fixture.h"

#include <filesystem>
#include <map>

#include "common/scramble.h"
#include "platform/db/dbparm.h"
#include "platform/text/ini_file.h"
#include "schema/create_schema.h"

namespace zanq::testing {
namespace {

std::map<std::string, std::string> ConnectStringParts(const std::string& text) {
  return detail::OdbcConnectStringItems(text);
}

}  // namespace

void ServiceTest::SetUp() {
  DbTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  check_ = db().Connect();
  ASSERT_TRUE(check_->connected()) << check_->SQLErrText;
  Status created = CreateSchema(*check_);
  ASSERT_TRUE(created.ok()) << created.message();

  previous_dir_ = std::filesystem::current_path().string();
  std::filesystem::current_path(db().dir());
  WriteIni("qelm.ini");
  WriteIni("qelm_zan.ini");
  if (db().is_postgres()) {
    auto parts = ConnectStringParts(*TestOdbcConnectString());
    Exec("INSERT INTO SS_LOGIN (USERID, USERPASSWORD) VALUES (?, ?)",
         {parts["UID"], f_jm(parts["PWD"], LoginKey())});
  }

  auto desktop = std::make_unique<ScriptedDesktop>([](const std::string&) { return "Abort"; });
  desktop_ = desktop.get();
  previous_desktop_ = SetDesktop(std::move(desktop));
  service_ = std::make_unique<n_qelm_dll>();
}

void ServiceTest::TearDown() {
  service_.reset();
  // The thread's session must not carry a connection into the next test.
  AppContext::EndForThisThread();
  if (desktop_ != nullptr) SetDesktop(std::move(previous_desktop_));
  desktop_ = nullptr;
  if (!previous_dir_.empty()) std::filesystem::current_path(previous_dir_);
  if (check_) check_->Disconnect();
  check_.reset();
  DbTest::TearDown();
}

void ServiceTest::WriteIni(const std::string& name) {
  std::string dbms, database, logid, password, dbparm;
  if (db().is_postgres()) {
    auto parts = ConnectStringParts(*TestOdbcConnectString());
    dbms = "ODBC";
    database = parts["DSN"];
    logid = parts["UID"];
    password = parts["PWD"];
    // The host part ends the connect string, which lets the test select its
    // own database.
    dbparm = "localhost;Database=" + db().database_name();
  } else {
    dbms = "SQLITE";
    database = db().sqlite_path();
  }
  const std::string section = "database";
  ASSERT_TRUE(WriteProfileString(name, section, "DBMS", dbms).ok());
  ASSERT_TRUE(WriteProfileBytes(name, section, "ServerName", gf_encode("")).ok());
  ASSERT_TRUE(WriteProfileBytes(name, section, "Database", gf_encode(database)).ok());
  ASSERT_TRUE(WriteProfileBytes(name, section, "LogId", gf_encode(logid)).ok());
  ASSERT_TRUE(WriteProfileBytes(name, section, "LogPassword", gf_encode(password)).ok());
  ASSERT_TRUE(WriteProfileBytes(name, section, "DbParm", gf_encode(dbparm)).ok());
  ASSERT_TRUE(WriteProfileString(name, section, "Lock", "").ok());
  ASSERT_TRUE(WriteProfileBytes(name, section, "UserId", gf_encode("")).ok());
  ASSERT_TRUE(WriteProfileBytes(name, section, "DatabasePassword", gf_encode("")).ok());
}

void ServiceTest::Exec(const std::string& sql, const std::vector<Value>& params) {
  check_->Execute(sql, params);
  EXPECT_EQ(check_->SQLCode, 0) << sql << ": " << check_->SQLErrText;
}

Value ServiceTest::Scalar(const std::string& sql, const std::vector<Value>& params) {
  Value v;
  check_->SelectInto(sql, params, {&v});
  EXPECT_NE(check_->SQLCode, -1) << sql << ": " << check_->SQLErrText;
  return v;
}

}  // namespace zanq::testing
