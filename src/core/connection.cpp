// f_connect and its companions: the session is configured from the INI file
// on every call, connected, switched to the login stored in the database, and
// the account year is read.

#include "core/connection.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/scramble.h"
#include "common/server_time.h"
#include "common/system_parameters.h"
#include "common/unit_of_work.h"
#include "core/n_qelm_dll.h"
#include "core/operation_log.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/diagnostic_log.h"
#include "platform/text/ini_file.h"

namespace zanq {
namespace {

constexpr std::array<const char*, 4> kListedInterfaces = {"MSS MICROSOFT SQL SERVER 6.X",
                                                          "SYC SYBASE SYSTEM 10/11",
                                                          "O73 ORACLE 7.3", "O84 ORACLE 8.0.4"};

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The connect statement SS_LOGIN is created with when it is missing, in the
// session's dialect (the clustering keyword exists only on SQL Server).
std::string CreateLoginTableStatement(const Dialect& dialect) {
  if (dialect.kind() == DialectKind::kSqlServer) {
    return "create table SS_LOGIN (USERID varchar(20) not null, USERPASSWORD  varchar(50)  null, "
           "constraint PK_SS_LOGIN primary key nonclustered (USERID))";
  }
  return "create table SS_LOGIN (USERID varchar(20) not null, USERPASSWORD  varchar(50)  null, "
         "constraint PK_SS_LOGIN primary key (USERID))";
}

// A whole number from `low` to `high` in the INI key, or `fallback` when the
// key is absent; a value that is not one is not used, and the diagnostic
// log says so.
long PoolKey(const std::string& ini, const std::string& section, const char* key, long fallback,
             long low, long high) {
  std::string text = Trim(ReadProfileString(ini, section, key, ""));
  if (text.empty()) return fallback;
  long value = 0;
  size_t used = 0;
  try {
    value = std::stol(text, &used);
  } catch (...) {
    used = 0;
  }
  if (used != text.size() || value < low || value > high) {
    WriteDiagnostic(std::string("[") + section + "] " + key + "=" + text +
                    " is not a number from " + std::to_string(low) + " to " + std::to_string(high) +
                    "; " + std::to_string(fallback) + " is used");
    return fallback;
  }
  return value;
}

}  // namespace

PoolSettings PoolSettingsFromIni(const std::string& ini, const std::string& section) {
  PoolSettings settings;
  settings.enabled = PoolKey(ini, section, "ConnectionPool", 1, 0, 1) == 1;
  settings.size = static_cast<int>(PoolKey(ini, section, "PoolSize", 8, 0, 64));
  settings.idle = std::chrono::seconds(PoolKey(ini, section, "PoolIdleSeconds", 300, 0, 86400));
  return settings;
}

bool IsListedDbmsInterface(const std::string& upper_dbms) {
  return std::find(kListedInterfaces.begin(), kListedInterfaces.end(), upper_dbms) !=
         kListedInterfaces.end();
}

void ConfigureSessionFromIni(Transaction& session, const std::string& ini,
                             const std::string& section) {
  // Scrambled keys are unscrambled on the bytes as stored, then read as text.
  auto plain = [&](const char* key) { return gf_decode(ReadProfileBytes(ini, section, key, "")); };
  std::string dbms = ReadProfileString(ini, section, "DBMS", "");
  session.DBMS = dbms;
  std::string upper = Upper(dbms);
  if (IsListedDbmsInterface(upper)) {
    session.ServerName = plain("ServerName");
    session.Database = plain("Database");
    session.LogID = plain("LogId");
    session.LogPass = plain("LogPassword");
    session.DBParm = "Host=" + plain("DbParm");
  } else if (upper == "ODBC") {
    // The first connect uses the login of the data source as the INI file
    // gives it: a login a previous request switched to (f_reconnectdb) must
    // not stand in for it, or a stored password changed since would lock
    // this thread out.
    session.LogID.clear();
    session.LogPass.clear();
    session.Database = plain("Database");
    session.DBParm = "ConnectString='DSN=" + session.Database + ";UID=" + plain("LogId") +
                     ";PWD=" + plain("LogPassword") + ";Host=" + plain("DbParm") + "'";
  } else if (upper == "SQLITE") {
    // The embedded database: Database names its file.
    session.Database = plain("Database");
    session.DBParm.clear();
  }
  session.UserID = plain("UserId");
  session.DBPass = plain("DatabasePassword");
  session.Lock = ReadProfileString(ini, section, "Lock", "");
  session.set_pool_settings(PoolSettingsFromIni(ini, section));
  session.SetAutoCommit(true);
  session.DBParm = session.DBParm.empty() ? std::string("CommitOnDisconnect='No'")
                                          : session.DBParm + ",CommitOnDisconnect='No'";
}

int f_reconnectdb(Transaction& session, std::string& as_out) {
  std::optional<std::string> userid, password;
  session.SelectInto("SELECT USERID, USERPASSWORD FROM SS_LOGIN", {}, {&userid, &password});
  if (session.SQLCode != 0) {
    // Missing, empty or ambiguous: store the INI login as the account to use
    // from now on, and stay on it for this connection.
    session.ExecuteImmediate(CreateLoginTableStatement(session.dialect()));
    session.Execute("INSERT INTO SS_LOGIN (USERID, USERPASSWORD) VALUES (?, ?)",
                    {std::string("sa"), f_jm(session.LogPass, LoginKey())});
    return 1;
  }
  // A scrambled password may begin or end with a blank: only the test for
  // an empty password trims it.
  std::string stored = password.value_or("");
  if (Trim(stored).empty()) return 1;
  std::string plain = f_jm2(stored, LoginKey());
  session.Disconnect();
  session.LogID = userid.value_or("");
  session.LogPass = plain;
  session.Connect();
  if (session.SQLCode != 0) {
    as_out = "数据库连接失败，错误信息：" + session.SQLErrText + ";请与系统管理员联系";
    return -1;
  }
  return 1;
}

int n_qelm_dll::f_connect(const std::string& as_inifilename, const std::string& as_sectionname,
                          const std::string& as_yybh, const std::string& as_czy) {
  Transaction& session = sqlca();
  if (!FileExists(as_inifilename)) {
    CurrentDesktop().AlertBox("提示信息", "配置文件[" + as_inifilename + "]不存在，请检查！");
    return -1;
  }
  const std::string& ini = as_inifilename;
  const std::string& section = as_sectionname;
  for (;;) {
    is_inifilename = as_inifilename;
    ConfigureSessionFromIni(session, ini, section);
    // The thread's session may already be connected (another object of the
    // thread, or a client that connected for the direct-call queries): it
    // is connected again under the settings just read, as one connect of
    // the thread's objects serves them all.
    if (session.connected()) session.Disconnect();
    session.Connect();
    if (session.SQLCode == 0) break;
    context().message().StringParm =
        CurrentDesktop().ConnectionDialog(ini + "|||" + section + "|||" + session.SQLErrText);
    if (context().message().StringParm != "Retry") {
      ib_canwork = false;
      return -1;
    }
  }
  CurrentDesktop().ConnectSucceeded();
  if (f_reconnectdb(session, is_out) < 0) {
    WriteDiagnostic(is_out);
    return -1;
  }
  ib_canwork = true;
  gf_server_date(session);
  il_zxnd = gf_get_zxnd(session);
  ii_year = static_cast<int>(il_zxnd);
  is_czy = as_czy;
  InsertOperationLogRow(session, is_czy, "9", "连接数据库");
  return 1;
}

int n_qelm_dll::f_disconnect() {
  return gated(kGateClosed, [&] {
    Transaction& session = sqlca();
    InsertOperationLogRow(session, is_czy, "9", "断开数据库连接");
    session.Disconnect();
    ib_canwork = false;
    return static_cast<int>(session.SQLCode);
  });
}

bool n_qelm_dll::f_check_dbstatus() {
  std::optional<int64_t> count;
  sqlca().SelectInto("select count ( *) from sysobjects where 1 =0", {}, {&count});
  return sqlca().SQLCode != -1;
}

bool n_qelm_dll::f_get_dbstatus() {
  std::optional<int64_t> count = 1;
  sqlca().SelectInto("select count ( *) from sysobjects where 1 =0", {}, {&count});
  if (sqlca().SQLCode == -1) return false;
  return count && *count == 0;
}

bool n_qelm_dll::f_db_reconnect() {
  Transaction& session = sqlca();
  session.Disconnect();
  session.Connect();
  return session.SQLCode == 0;
}

void n_qelm_dll::f_commit() { gf_commit_transaction(sqlca()); }

void n_qelm_dll::f_rollback() { gf_rollback_transaction(sqlca()); }

}  // namespace zanq
