#pragma once
// Reading the interface parameter text of a session (DBParm), a comma
// separated list of Name=Value items where a value may be quoted:
//   ConnectString='DSN=x;UID=u;PWD=p;Host=h',CommitOnDisconnect='No'
// Inside a quoted value a doubled quote stands for one quote.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zanq {
class Transaction;
}

namespace zanq::detail {

// The value of the item `name` (compared without regard to case), unquoted;
// nullopt when the text has no such item.
std::optional<std::string> DbParmValue(std::string_view dbparm, std::string_view name);

// The items of an ODBC connect string "DSN=a;UID=b;PWD=c" by upper-cased
// key. Braced values ({...}) are not unwrapped; the callers read plain
// data source names and logins.
std::map<std::string, std::string> OdbcConnectStringItems(std::string_view connect_string);

// The FreeTDS connect string for the SQL Server and Sybase interface names,
// from ServerName, Database, LogID and LogPass. Values holding ';' or braces
// are wrapped in braces so they cannot add attributes.
std::string FreeTdsConnectString(const Transaction& session);

}  // namespace zanq::detail
