#pragma once
// Connection helpers that are free functions of the component.

#include <string>

#include "platform/db/transaction.h"

namespace zanq {

// Sets the session's connection fields from `section` of the INI file `ini`
// as f_connect does before each connect attempt (DBMS branch, unscrambled
// values, DBParm with CommitOnDisconnect); does not connect.
void ConfigureSessionFromIni(Transaction& session, const std::string& ini,
                             const std::string& section);

// The pool settings of `section` of the INI file `ini`:
//   ConnectionPool   1 (the default) pools the connections, 0 does not
//   PoolSize         idle connections kept per database and login (8)
//   PoolIdleSeconds  how long an idle connection is kept (300)
PoolSettings PoolSettingsFromIni(const std::string& ini, const std::string& section);

// Switches `session` (connected under the INI login) to the account stored in
// SS_LOGIN. 1 on success or when the INI login is kept; -1 with the failure
// text in as_out when the stored login cannot connect.
int f_reconnectdb(Transaction& session, std::string& as_out);

// The DBMS texts of the native interfaces of the INI file's first branch.
bool IsListedDbmsInterface(const std::string& upper_dbms);

}  // namespace zanq
