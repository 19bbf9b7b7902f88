// Choosing the driver for a session. The DBMS names are those of the INI
// file's "database" section, compared upper-cased:
//   SQLITE                          the embedded database in the file Database
//   ODBC                            the ConnectString='...' value inside DBParm
//   MSS MICROSOFT SQL SERVER 6.X,
//   SYC SYBASE SYSTEM 10/11         ODBC through FreeTDS, on ServerName and
//                                   Database with LogID and LogPass
//   O73 ORACLE 7.3, O84 ORACLE 8.0.4  not supported: the connect fails
// Error texts name the DBMS but never the parameters (they hold passwords).

#include <cctype>

#include "platform/db/dbparm.h"
#include "platform/db/transaction.h"

namespace zanq {

namespace detail {

std::optional<std::string> DbParmValue(std::string_view dbparm, std::string_view name) {
  size_t at = 0;
  while (at < dbparm.size()) {
    while (at < dbparm.size() &&
           (dbparm[at] == ',' || std::isspace(static_cast<unsigned char>(dbparm[at])))) {
      ++at;
    }
    size_t eq = dbparm.find('=', at);
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = dbparm.substr(at, eq - at);
    while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) {
      key.remove_suffix(1);
    }
    at = eq + 1;
    std::string value;
    if (at < dbparm.size() && (dbparm[at] == '\'' || dbparm[at] == '"')) {
      const char quote = dbparm[at++];
      while (at < dbparm.size()) {
        if (dbparm[at] == quote) {
          if (at + 1 < dbparm.size() && dbparm[at + 1] == quote) {
            value.push_back(quote);
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        value.push_back(dbparm[at++]);
      }
      // Anything between the closing quote and the next comma is ignored.
      size_t comma = dbparm.find(',', at);
      at = comma == std::string_view::npos ? dbparm.size() : comma;
    } else {
      size_t comma = dbparm.find(',', at);
      size_t end = comma == std::string_view::npos ? dbparm.size() : comma;
      value.assign(dbparm.substr(at, end - at));
      at = end;
    }
    bool same = key.size() == name.size();
    for (size_t i = 0; same && i < key.size(); ++i) {
      same = std::tolower(static_cast<unsigned char>(key[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return value;
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// An ODBC connect string attribute value. Values holding a separator or a
// brace are wrapped in braces (a closing brace doubled), so a password with
// a ';' cannot add attributes of its own.
std::string OdbcValue(const std::string& v) {
  bool plain = v.find_first_of(";{}") == std::string::npos &&
               (v.empty() || (v.front() != ' ' && v.back() != ' '));
  if (plain) return v;
  std::string out = "{";
  for (char c : v) {
    out.push_back(c);
    if (c == '}') out.push_back('}');
  }
  out.push_back('}');
  return out;
}

}  // namespace

namespace detail {

std::map<std::string, std::string> OdbcConnectStringItems(std::string_view connect_string) {
  std::map<std::string, std::string> items;
  size_t at = 0;
  while (at < connect_string.size()) {
    size_t end = connect_string.find(';', at);
    if (end == std::string_view::npos) end = connect_string.size();
    std::string_view item = connect_string.substr(at, end - at);
    size_t eq = item.find('=');
    if (eq != std::string_view::npos) {
      std::string key(item.substr(0, eq));
      for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      items[key] = std::string(item.substr(eq + 1));
    }
    at = end + 1;
  }
  return items;
}

std::string FreeTdsConnectString(const Transaction& session) {
  return "Driver=FreeTDS;Server=" + OdbcValue(session.ServerName) +
         ";Database=" + OdbcValue(session.Database) + ";UID=" + OdbcValue(session.LogID) +
         ";PWD=" + OdbcValue(session.LogPass) + ";";
}

}  // namespace detail

namespace {

// The login of the session, when it has one, takes the place of the UID
// and PWD items of the data source's connect string: after the switch to
// the login stored in the database, LogID and LogPass name the account.
std::string WithSessionLogin(const std::string& connect_string, const Transaction& session) {
  if (session.LogID.empty()) return connect_string;
  std::string kept;
  size_t at = 0;
  while (at <= connect_string.size()) {
    size_t end = connect_string.find(';', at);
    if (end == std::string::npos) end = connect_string.size();
    std::string item = connect_string.substr(at, end - at);
    std::string key = Upper(item.substr(0, item.find('=')));
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (!item.empty() && key != "UID" && key != "PWD") kept += item + ";";
    at = end + 1;
  }
  return kept + "UID=" + OdbcValue(session.LogID) + ";PWD=" + OdbcValue(session.LogPass) + ";";
}

}  // namespace

namespace {

// The connect string without its password items.
std::string WithoutPassword(const std::string& connect_string) {
  std::string kept;
  size_t at = 0;
  while (at < connect_string.size()) {
    size_t end = connect_string.find(';', at);
    if (end == std::string::npos) end = connect_string.size();
    std::string item = connect_string.substr(at, end - at);
    std::string key = Upper(item.substr(0, item.find('=')));
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (key != "PWD" && key != "PASSWORD") kept += item + ";";
    at = end + 1;
  }
  return kept;
}

DriverTarget OdbcTarget(std::string connect_string) {
  DriverTarget target;
  target.login = "ODBC\n" + WithoutPassword(connect_string);
  target.where = std::move(connect_string);
  return target;
}

}  // namespace

Result<DriverTarget> DriverTargetFor(const Transaction& session) {
  const std::string dbms = Upper(session.DBMS);
  if (dbms == "SQLITE") {
    if (session.Database.empty()) {
      return Status::Error("no database file given for SQLITE (未指定数据库文件)");
    }
    DriverTarget target;
    target.sqlite = true;
    target.where = session.Database;
    target.login = "SQLITE\n" + session.Database;
    return target;
  }
  if (dbms == "ODBC") {
    std::optional<std::string> cs = detail::DbParmValue(session.DBParm, "ConnectString");
    if (!cs || cs->empty()) {
      return Status::Error("DBParm holds no ConnectString for ODBC (DBParm 中缺少 ConnectString)");
    }
    return OdbcTarget(WithSessionLogin(*cs, session));
  }
  if (dbms == "MSS MICROSOFT SQL SERVER 6.X" || dbms == "SYC SYBASE SYSTEM 10/11") {
    return OdbcTarget(detail::FreeTdsConnectString(session));
  }
  if (dbms == "O73 ORACLE 7.3" || dbms == "O84 ORACLE 8.0.4") {
    return Status::Error("不支持的数据库接口: " + session.DBMS + " (Oracle is not supported)");
  }
  return Status::Error("不支持的数据库接口: " + session.DBMS + " (unsupported DBMS)");
}

Result<std::unique_ptr<DriverConnection>> OpenDriverTarget(const DriverTarget& target) {
  if (target.sqlite) return OpenSqliteConnection(target.where, SqliteOpen::kExisting);
  return OpenOdbcConnection(target.where);
}

Result<std::unique_ptr<DriverConnection>> OpenDriverFor(const Transaction& session) {
  Result<DriverTarget> target = DriverTargetFor(session);
  if (!target.ok()) return target.status();
  return OpenDriverTarget(*target);
}

}  // namespace zanq
