/*
 * Prepares a service object against a fresh test database and undoes the process-wide changes
 * afterwards. SetUp creates the schema, moves into the test's directory, writes the INI files
 * there, seeds the stored login and installs a scripted desktop before it constructs the service.
 * TearDown goes roughly backwards, and copes with a SetUp that stopped early. The check session
 * stays separate from the service, so tests can prepare and inspect rows through it.
 */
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

Status WriteServiceIni(const TestDatabase& db, const std::string& name) {
  std::string dbms, database, logid, password, dbparm;
  if (db.is_postgres()) {
    auto parts = ConnectStringParts(*TestOdbcConnectString());
    dbms = "ODBC";
    database = parts["DSN"];
    logid = parts["UID"];
    password = parts["PWD"];
    // The host part ends the connect string, which lets the test select its
    // own database.
    dbparm = "localhost;Database=" + db.database_name();
  } else {
    dbms = "SQLITE";
    database = db.sqlite_path();
  }
  const std::string section = "database";
  struct Key {
    const char* name;
    std::string value;
    bool scrambled;
  };
  // DBMS and Lock are written as plain text; the other values go through gf_encode, even when
  // empty.
  const Key keys[] = {{"DBMS", dbms, false},
                      {"ServerName", "", true},
                      {"Database", database, true},
                      {"LogId", logid, true},
                      {"LogPassword", password, true},
                      {"DbParm", dbparm, true},
                      {"Lock", "", false},
                      {"UserId", "", true},
                      {"DatabasePassword", "", true}};
  // Stops at the first key that cannot be written and returns that error; keys written earlier
  // stay in the file.
  Status s = Status::Ok();
  for (const Key& k : keys) {
    if (!s.ok()) break;
    s = k.scrambled ? WriteProfileBytes(name, section, k.name, gf_encode(k.value))
                    : WriteProfileString(name, section, k.name, k.value);
  }
  return s;
}

Status SeedStoredLogin(const TestDatabase& db, Transaction& session) {
  if (!db.is_postgres()) return Status::Ok();
  auto parts = ConnectStringParts(*TestOdbcConnectString());
  session.Execute("INSERT INTO SS_LOGIN (USERID, USERPASSWORD) VALUES (?, ?)",
                  {parts["UID"], f_jm(parts["PWD"], LoginKey())});
  if (session.SQLCode != 0) return Status::Error("SS_LOGIN: " + session.SQLErrText);
  return Status::Ok();
}

void ServiceTest::SetUp() {
  DbTest::SetUp();
  // A skip or fatal failure in DbTest::SetUp() returns only from that function, so it has to be
  // checked before db() is used.
  if (IsSkipped() || HasFatalFailure()) return;
  check_ = db().Connect();
  ASSERT_TRUE(check_->connected()) << check_->SQLErrText;
  Status created = CreateSchema(*check_);
  ASSERT_TRUE(created.ok()) << created.message();

  // Saved before the move so TearDown can return; the INI names below are relative and land in the
  // test's directory.
  previous_dir_ = std::filesystem::current_path().string();
  std::filesystem::current_path(db().dir());
  WriteIni("qelm.ini");
  WriteIni("qelm_zan.ini");
  Status login = SeedStoredLogin(db(), *check_);
  ASSERT_TRUE(login.ok()) << login.message();

  auto desktop = std::make_unique<ScriptedDesktop>([](const std::string&) { return "Abort"; });
  // SetDesktop takes ownership, so a plain pointer is kept for desktop() to reach the scripted
  // object.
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
  // Leaves the test's directory before DbTest::TearDown() destroys the database object, which
  // deletes that directory.
  if (!previous_dir_.empty()) std::filesystem::current_path(previous_dir_);
  if (check_) check_->Disconnect();
  check_.reset();
  DbTest::TearDown();
}

void ServiceTest::WriteIni(const std::string& name) {
  Status written = WriteServiceIni(db(), name);
  ASSERT_TRUE(written.ok()) << written.message();
}

void ServiceTest::Exec(const std::string& sql, const std::vector<Value>& params) {
  check_->Execute(sql, params);
  EXPECT_EQ(check_->SQLCode, 0) << sql << ": " << check_->SQLErrText;
}

Value ServiceTest::Scalar(const std::string& sql, const std::vector<Value>& params) {
  Value v;
  check_->SelectInto(sql, params, {&v});
  // Only -1 counts as a failure here, so a query that finds no row passes and v stays null; Exec,
  // in contrast, insists on 0.
  EXPECT_NE(check_->SQLCode, -1) << sql << ": " << check_->SQLErrText;
  return v;
}

}  // namespace zanq::testing
