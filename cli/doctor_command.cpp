// zanq doctor: checks a set-up as the services will meet it, and writes
// nothing: no database file, no missing table, no parameter default, no log
// folder is created on the way.

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "common/parameter_table.h"
#include "common/scramble.h"
#include "core/connection.h"
#include "core/settings.h"
#include "platform/text/codepage.h"
#include "platform/text/ini_file.h"
#include "schema/create_schema.h"
#include "schema/tables.h"

namespace zanq::cli {
namespace {

namespace fs = std::filesystem;

// Section name handed to ConfigureSessionFromIni for both INI files; the failure texts below spell
// it out again, so a rename has to change them too.
constexpr char kSection[] = "database";

// Prints each finding at once and keeps only two flags for the exit code. A check reports and
// returns, so one run can list several problems instead of ending at the first.
class Checklist {
 public:
  void Pass(const std::string& what) { std::cout << "✓ " << what << "\n"; }
  // `unreachable`: the failure means the database or a file cannot be
  // reached (exit 3) rather than a set-up that is incomplete (exit 1).
  void Fail(const std::string& what, const std::string& fix, bool unreachable = false) {
    std::cout << "✗ " << what << "\n    fix: " << fix << "\n";
    failed_ = true;
    // Sticky: a later failure with the default `unreachable` of false must not clear what an
    // earlier one set.
    unreachable_ = unreachable_ || unreachable;
  }
  int ExitCode() const {
    // Tested first because unreachable outranks incomplete: one missing parameter (1) together
    // with one refused connect (3) exits with 3.
    if (unreachable_) return kExitUnreachable;
    return failed_ ? kExitRefused : kExitDone;
  }

 private:
  bool failed_ = false;
  bool unreachable_ = false;
};

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which bytes from 0x80 up are where char is signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A decoded value that is not text (control characters) means the file was
// not written with the component's scrambler.
bool LooksDecoded(const std::string& value) {
  // Iterates as unsigned char so that the bytes of non-ASCII text (0x80 and up) do not compare as
  // negative and fall below 0x20. An empty value passes, so a caller that needs one must test for
  // that itself.
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string IniFix(const std::string& file) {
  return "write it with `zanq ini --db FILE --out " + file +
         "` (or `--odbc 'DSN=...;UID=...;PWD=...'`); the values other than DBMS and Lock are "
         "stored scrambled";
}

// Checks the INI file's section; true when a connection can be tried.
bool CheckIni(Checklist& list, const std::string& file, Transaction& session) {
  // Tested before the file is read, so a missing file is reported as unreachable and not as a
  // section without DBMS.
  if (!FileExists(file)) {
    list.Fail(file + ": missing", IniFix(file), true);
    return false;
  }
  // Fills the caller's session, which Connect and the later checks go on using; nothing is
  // connected yet.
  ConfigureSessionFromIni(session, file, kSection);
  const std::string dbms = Upper(session.DBMS);
  if (dbms.empty()) {
    list.Fail(file + ": no DBMS in section [database]", IniFix(file));
    return false;
  }
  // The comparison uses the upper-cased copy, so `DBMS=sqlite` is accepted, while the messages
  // show the value as it was written.
  if (dbms != "SQLITE" && dbms != "ODBC" && !IsListedDbmsInterface(dbms)) {
    list.Fail(file + ": DBMS=" + session.DBMS + " is no interface zanq knows",
              "DBMS=SQLITE (Database: the file), DBMS=ODBC (Database: the DSN) or one of the "
              "SQL Server / Sybase names");
    return false;
  }
  // These four are checked before Database is used or printed, so that undecodable bytes are
  // neither taken for a file name nor sent to the terminal. DBMS is left out because it is stored
  // plain.
  for (const std::string* value :
       {&session.Database, &session.ServerName, &session.LogID, &session.LogPass}) {
    if (!LooksDecoded(*value)) {
      list.Fail(file + ": its scrambled values do not decode", IniFix(file));
      return false;
    }
  }
  // Needs its own test, since LooksDecoded accepts an empty value.
  if (session.Database.empty()) {
    list.Fail(file + ": Database is empty", IniFix(file));
    return false;
  }
  list.Pass(file + ": DBMS=" + session.DBMS + ", Database=" + session.Database);
  return true;
}

// Connects without creating anything. True when connected.
bool Connect(Checklist& list, const std::string& file, Transaction& session) {
  if (Upper(session.DBMS) == "SQLITE") {
    // SQLite would create a missing file (and its request-log file).
    std::error_code ec;
    // The error_code overload returns false instead of throwing when the path cannot be examined.
    // A relative Database resolves against the working folder, which RunDoctor has already set.
    if (!fs::is_regular_file(session.Database, ec)) {
      list.Fail(file + ": the SQLite database " + session.Database + " does not exist",
                "create it with `zanq init --db " + session.Database + "`", true);
      return false;
    }
    // Reported without the unreachable flag: the main database is there, so this counts as an
    // incomplete set-up (exit 1), where a missing main file gives 3.
    if (!fs::is_regular_file(session.Database + "-zudu_zez.db", ec)) {
      list.Fail(
          file + ": the request-log database " + session.Database + "-zudu_zez.db does not exist",
          "`zanq init --db " + session.Database + "` creates what is missing");
      return false;
    }
  }
  session.Connect();
  // Connect returns its outcome in SQLCode and SQLErrText; the text has to be read before another
  // statement on this session replaces it.
  if (session.SQLCode != 0) {
    list.Fail(file + ": cannot connect: " + session.SQLErrText,
              Upper(session.DBMS) == "ODBC"
                  ? "check the data source in odbc.ini (ODBCINI, ODBCSYSINI), its driver in "
                    "odbcinst.ini, the login, and that the server runs"
                  : "check the database named in the INI file and that it can be opened",
              true);
    return false;
  }
  list.Pass(file + ": connected");
  return true;
}

// The login stored in SS_LOGIN, tried on a session of its own.
void CheckStoredLogin(Checklist& list, const std::string& file, Transaction& session) {
  Result<RowSet> rows = session.Query("SELECT USERID, USERPASSWORD FROM SS_LOGIN");
  if (!rows.ok()) {
    list.Fail(file + ": no table SS_LOGIN",
              "the first request creates it; `zanq init` creates the whole schema");
    return;
  }
  // An empty table is a pass, not a failure: there is no stored login to try yet, and the INI
  // login has just been shown to connect.
  if (rows->rows.empty()) {
    list.Pass(file +
              ": SS_LOGIN is empty: the first connect stores the INI login's password "
              "there (as \"sa\") and keeps the INI login");
    return;
  }
  if (rows->rows.size() != 1) {
    list.Fail(file + ": SS_LOGIN holds " + std::to_string(rows->rows.size()) +
                  " rows, the services need exactly one",
              "keep one row (USERID, USERPASSWORD scrambled under the login key)");
    return;
  }
  const std::vector<Value>& row = rows->rows.front();
  std::string user = row[0].is_null() ? "" : row[0].as_text();
  // A null column becomes an empty text. Blanks at both ends are then trimmed before decoding, so
  // a password column holding only spaces ends up empty and counts as no password below.
  std::string stored = row[1].is_null() ? "" : row[1].as_text();
  while (!stored.empty() && stored.back() == ' ') stored.pop_back();
  while (!stored.empty() && stored.front() == ' ') stored.erase(stored.begin());
  if (stored.empty()) {
    list.Pass(file + ": SS_LOGIN has no password: the services keep the INI login");
    return;
  }
  // Takes over the connection settings of the INI session and replaces only the login. The INI
  // session stays connected, and the schema and parameter checks that follow run on it, not on
  // this one.
  Transaction stored_login;
  stored_login.DBMS = session.DBMS;
  stored_login.ServerName = session.ServerName;
  stored_login.Database = session.Database;
  stored_login.UserID = session.UserID;
  stored_login.DBPass = session.DBPass;
  stored_login.Lock = session.Lock;
  stored_login.DBParm = session.DBParm;
  stored_login.LogID = user;
  // Decoding depends on LoginKey(). A wrong key is not detected here; it shows up as a refused
  // connect, which is why the fix names ZANQ_LOGIN_KEY first.
  stored_login.LogPass = f_jm2(stored, LoginKey());
  stored_login.Connect();
  if (stored_login.SQLCode != 0) {
    list.Fail(file + ": the login stored in SS_LOGIN (" + user +
                  ") does not connect: " + stored_login.SQLErrText,
              "ZANQ_LOGIN_KEY must be the key the row was written under; otherwise correct the "
              "password in SS_LOGIN",
              true);
    return;
  }
  stored_login.Disconnect();
  list.Pass(file + ": the login stored in SS_LOGIN (" + user + ") connects");
}

// Collects every missing table and view before reporting, so the operator gets one line and one
// command. `fix_target` is the database option to put into that command.
void CheckSchema(Checklist& list, Transaction& session, const std::string& fix_target) {
  std::vector<std::string> missing;
  size_t tables = 0, views = 0;
  for (const schema::TableDef& table : schema::Tables()) {
    ++tables;
    std::string name = schema::QualifiedName(table, session.dialect());
    // Only whether the statement runs matters. `WHERE 1 = 0` matches no row, so the probe does not
    // have to count a large table, yet the name must still resolve.
    if (!session.Query("SELECT count(*) FROM " + name + " WHERE 1 = 0").ok()) {
      missing.push_back(name);
    }
  }
  for (const schema::ViewDef& view : schema::Views()) {
    ++views;
    std::string name(view.name);
    if (!session.Query("SELECT count(*) FROM " + name + " WHERE 1 = 0").ok()) {
      missing.push_back(name);
    }
  }
  if (missing.empty()) {
    list.Pass("schema: all " + std::to_string(tables) + " tables and " + std::to_string(views) +
              " views are there");
    return;
  }
  std::string names;
  for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
  list.Fail("schema: " + std::to_string(missing.size()) + " missing: " + names,
            "`zanq init " + fix_target +
                "` creates the missing objects (it never alters or drops an existing one)");
}

void CheckParameters(Checklist& list, Transaction& session) {
  std::set<std::string> seen;
  std::vector<std::string> missing;
  for (const ParameterSpec* parameter : AllParameters()) {
    std::string key(parameter->key);
    // Several specs may share a key. Each key is queried once, and `seen.size()` then gives the
    // number of distinct parameters for the pass line.
    if (!seen.insert(key).second) continue;
    std::optional<int64_t> count;
    session.SelectInto("SELECT count(*) FROM GY_XTCS WHERE XTSB = ? AND CSMC = ?",
                       {kParameterSystem, key}, {&count});
    // Leaves at the first error: if the table cannot be read, the remaining keys would only repeat
    // the same failure.
    if (session.SQLCode != 0) {
      list.Fail("parameters: GY_XTCS cannot be read: " + session.SQLErrText,
                "`zanq init` creates the table");
      return;
    }
    // The parameter counts as set as soon as a row exists; its value is not examined.
    if (!count || *count == 0)
      missing.push_back(key + " (default " + std::string(parameter->default_value) + ")");
  }
  if (missing.empty()) {
    list.Pass("parameters: all " + std::to_string(seen.size()) +
              " system parameters the services read are set");
    return;
  }
  std::string names;
  for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
  list.Fail("parameters: " + std::to_string(missing.size()) + " not set in GY_XTCS: " + names,
            "set them (system 100) to the county's values; otherwise the first request that "
            "reads one stores its default");
}

void CheckSettings(Checklist& list) {
  std::vector<std::string> errors = SettingErrors();
  if (errors.empty()) {
    list.Pass(
        "settings: ZANQ_ANSI_CODEPAGE, ZANQ_DIALOG_COUNTDOWN, ZANQ_DIALOG_MAX_RETRIES, "
        "ZANQ_MAX_REQUEST_BYTES, "
        "ZANQ_LOGIN_KEY are unset or valid");
  }
  for (const std::string& error : errors) {
    list.Fail("setting " + error, "correct or unset the variable");
  }
  // A text of the system's own, through the ANSI code page and back.
  const std::string probe = "清河县人民医院 补偿金额";
  std::string bytes = Utf8ToAnsi(probe);
  // The round trip shows that nothing is lost; `bytes != probe` shows that a real conversion took
  // place. Under CP936 the 11 Chinese characters and one space take 23 bytes against 34 in UTF-8,
  // so they differ; under a UTF-8 page they are equal and the next branch reports that.
  if (AnsiToUtf8(bytes) == probe && bytes != probe) {
    list.Pass("code page " + AnsiCodePage() + " converts the system's Chinese texts");
  } else if (AnsiToUtf8(bytes) == probe) {
    list.Pass("code page " + AnsiCodePage() +
              " converts the system's Chinese texts (stored as UTF-8, not GBK)");
  } else {
    list.Fail("code page " + AnsiCodePage() + " cannot hold the system's Chinese texts",
              "set ZANQ_ANSI_CODEPAGE=CP936 (GBK), the page of the system's files");
  }
}

void CheckLogFolder(Checklist& list) {
  std::error_code ec;
  // Relative to the working folder, so this must run after RunDoctor has changed to the requested
  // one.
  const fs::path log = fs::current_path(ec) / "log";
  if (fs::is_directory(log, ec)) {
    // Creating a file in a folder takes both write and search permission. access() tests the user
    // running this program, so the result holds for the service only when doctor runs as the
    // service's user.
    if (access(log.c_str(), W_OK | X_OK) == 0) {
      list.Pass("log/: writable");
    } else {
      list.Fail("log/: not writable", "give the service's user the right to write " + log.string());
    }
    return;
  }
  // Reached only when `log` is not a folder; a plain file of that name would block creating one.
  if (fs::exists(log, ec)) {
    list.Fail("log: exists but is not a folder", "remove or rename " + log.string());
    return;
  }
  if (access(log.parent_path().c_str(), W_OK | X_OK) == 0) {
    list.Pass("log/: missing, created on the first request (the folder is writable)");
  } else {
    list.Fail("log/: missing and its folder is not writable",
              "create " + log.string() + " writable for the service's user");
  }
}

}  // namespace

int RunDoctor(const DoctorOptions& options) {
  if (!options.dir.empty()) {
    std::error_code ec;
    // Changes the folder of the whole process, so the INI files, a relative SQLite path and `log`
    // all resolve as they would for a service started there.
    fs::current_path(options.dir, ec);
    if (ec) {
      std::cerr << "zanq doctor: cannot enter " << options.dir << ": " << ec.message() << "\n";
      return kExitUnreachable;
    }
  }
  std::error_code ec;
  std::cout << "zanq doctor: " << fs::current_path(ec).string() << "\n";
  Checklist list;
  CheckSettings(list);
  std::set<std::string> databases_checked;
  for (const char* file : {"qelm.ini", "qelm_zan.ini"}) {
    // A fresh session for each file, so no setting of the first carries over. Both `continue`
    // lines leave before a connection exists, so there is nothing to disconnect.
    Transaction session;
    if (!CheckIni(list, file, session)) continue;
    if (!Connect(list, file, session)) continue;
    CheckStoredLogin(list, file, session);
    // Two files on the same database: its schema is checked once.
    const std::string key = Upper(session.DBMS) + "|" + session.Database;
    // insert().second is false when the key is already there: if both files give `SQLITE|zan.db`,
    // the second skips the schema and parameter checks. The stored login is tried for both, as it
    // uses each file's own settings.
    if (databases_checked.insert(key).second) {
      // For SQLite the hint can be run as printed; for ODBC it holds placeholders, which keeps the
      // login out of the output.
      const std::string target = Upper(session.DBMS) == "SQLITE"
                                     ? "--db " + session.Database
                                     : std::string("--odbc 'DSN=...;UID=...;PWD=...'");
      CheckSchema(list, session, target);
      CheckParameters(list, session);
    }
    session.Disconnect();
  }
  CheckLogFolder(list);
  return list.ExitCode();
}

}  // namespace zanq::cli
