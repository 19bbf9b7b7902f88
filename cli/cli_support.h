#pragma once
// Shared pieces of the zanq subcommands.

#include <memory>
#include <string>

#include "platform/db/transaction.h"
#include "platform/desktop/desktop.h"

namespace zanq::cli {

// The exit codes of every subcommand (listed in `zanq --help`).
enum ExitCode : int {
  kExitDone = 0,         // done; for exec/call: the answer's code is 1, or it has none
  kExitRefused = 1,      // the service refused (the answer's code is not 1), a step failed
  kExitUsage = 2,        // usage error: arguments or settings
  kExitUnreachable = 3,  // the database or a file could not be reached
};

// Where a command's database is: an SQLite file or an ODBC connect string.
struct DatabaseTarget {
  std::string sqlite_file;
  std::string odbc_connection;
};

// Opens the target on a new session; on failure prints one line and
// returns nullptr. The connect string is never printed.
std::unique_ptr<Transaction> OpenTarget(const DatabaseTarget& target);

// Opens the database the services of folder `dir` use: the [database]
// section of qelm_zan.ini there (qelm.ini when it is missing), under the
// stored login as the services switch to it. Creates nothing (a missing
// SQLite file is refused). On failure prints one line naming `command` and
// returns nullptr.
std::unique_ptr<Transaction> OpenServiceDatabase(const std::string& dir,
                                                 const std::string& command);

// Reads FILE, or standard input for "-". False with a message when it
// cannot be read (missing, a folder, no right to read).
bool ReadInput(const std::string& path, std::string& text, std::string& error);

// The exit code an answer body stands for: kExitDone when its `code` is 1 or
// it carries no code (plain text, an element without one), else kExitRefused.
int AnswerExitCode(const std::string& answer);
// The same for a reply message of is_execute: the answer inside its body.
int ReplyExitCode(const std::string& reply);

// The desktop of the command line: what a host would show goes to standard
// error at once. A failed connect is reported with its reason and given up
// ("Abort") unless retries were asked for: then the dialog counts down and
// answers "Retry" up to `retries` times in a row.
class CommandLineDesktop : public Desktop {
 public:
  CommandLineDesktop(int retries, int countdown_seconds)
      : retries_(retries), countdown_seconds_(countdown_seconds) {}

  void AlertBox(const std::string& title, const std::string& text) override;
  std::string ConnectionDialog(const std::string& parm) override;
  void ConnectSucceeded() override { retries_given_ = 0; }

  // A connect was given up, or the INI file it needed was missing: the
  // database could not be reached.
  bool unreachable() const { return unreachable_; }

 private:
  int retries_;
  int countdown_seconds_;
  int retries_given_ = 0;
  bool unreachable_ = false;
};

// The command line's desktop, when main installed one (nullptr otherwise).
CommandLineDesktop* InstalledDesktop();
void InstallDesktop(int retries, int countdown_seconds);

}  // namespace zanq::cli
