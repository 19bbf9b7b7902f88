/*
 * Gives the subcommands their common ground: opening a database session, reading input, turning a
 * service's answer into an exit code and showing connection trouble on a terminal. Both openers
 * hand back a connected session or a null pointer, so a caller has one thing to test.
 * ReplyExitCode unwraps a reply message and leaves the judgement to AnswerExitCode. The desktop
 * keeps its retry count from one dialog to the next, and InstalledDesktop lets a caller ask
 * afterwards whether a connect was given up.
 */
#include "cli_support.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/connection.h"
#include "core/message_bus.h"
#include "platform/text/codepage.h"
#include "platform/xml/xml_document.h"

namespace zanq::cli {

// The SQLite file wins when both fields are set; with neither set, ODBC is tried with an empty
// connect string.
std::unique_ptr<Transaction> OpenTarget(const DatabaseTarget& target) {
  auto session = std::make_unique<Transaction>();
  if (!target.sqlite_file.empty()) {
    session->DBMS = "SQLITE";
    session->Database = target.sqlite_file;
  } else {
    session->DBMS = "ODBC";
    session->DBParm = "ConnectString='" + target.odbc_connection + "'";
  }
  session->Connect();
  if (session->SQLCode != 0) {
    std::cerr << "zanq: cannot open the database: " << session->SQLErrText << "\n";
    return nullptr;
  }
  return session;
}

std::unique_ptr<Transaction> OpenServiceDatabase(const std::string& dir,
                                                 const std::string& command) {
  namespace fs = std::filesystem;
  const fs::path folder = dir.empty() ? fs::path(".") : fs::path(dir);
  std::error_code ec;
  fs::path ini = folder / "qelm_zan.ini";
  // After this line `ini` names the fallback, so the next test decides whether either file was
  // there.
  if (!fs::is_regular_file(ini, ec)) ini = folder / "qelm.ini";
  if (!fs::is_regular_file(ini, ec)) {
    std::cerr << "zanq " << command << ": no qelm_zan.ini or qelm.ini in " << folder.string()
              << "\n";
    return nullptr;
  }
  auto session = std::make_unique<Transaction>();
  ConfigureSessionFromIni(*session, ini.string(), "database");
  std::string dbms = session->DBMS;
  // Only this copy is upper-cased for the comparison; the session keeps the spelling of the INI
  // file.
  std::transform(dbms.begin(), dbms.end(), dbms.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (dbms == "SQLITE") {
    // A relative file is relative to the services' folder.
    fs::path file = session->Database;
    if (file.is_relative()) file = folder / file;
    // Must stay before Connect, so that a wrong path is refused here under its resolved name.
    if (!fs::is_regular_file(file, ec)) {
      std::cerr << "zanq " << command << ": the SQLite database " << file.string()
                << " does not exist\n";
      return nullptr;
    }
    session->Database = file.string();
  }
  session->Connect();
  if (session->SQLCode != 0) {
    std::cerr << "zanq " << command << ": cannot connect: " << session->SQLErrText << "\n";
    return nullptr;
  }
  std::string reason;
  // Only a negative result is a failure.
  if (f_reconnectdb(*session, reason) < 0) {
    std::cerr << "zanq " << command << ": cannot connect under the stored login: " << reason
              << "\n";
    return nullptr;
  }
  return session;
}

bool ReadInput(const std::string& path, std::string& text, std::string& error) {
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      error = "cannot read standard input";
      return false;
    }
    return true;
  }
  std::error_code ec;
  // On Linux a stream can open a folder and fail only on reading, so this case is tested first to
  // name the real cause.
  if (std::filesystem::is_directory(path, ec)) {
    error = "cannot read " + path + ": it is a folder";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path + ": " +
            (std::filesystem::exists(path, ec) ? "no right to read it" : "no such file");
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // An empty file passes: the failed insertion marks `buffer`, not `in`, and the result is an
  // empty text.
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  text = buffer.str();
  return true;
}

// The code is compared as text: "1" gives kExitDone, while "0", "-1" or "01" give kExitRefused.
int AnswerExitCode(const std::string& answer) {
  XmlDocument doc;
  if (answer.find('<') == std::string::npos || !doc.LoadXml(answer).ok()) return kExitDone;
  std::optional<std::string> code = doc.document_element().GetAttribute("code");
  if (!code) return kExitDone;
  return *code == "1" ? kExitDone : kExitRefused;
}

int ReplyExitCode(const std::string& reply) {
  CommandMessage message;
  // A reply that does not parse counts as done, like plain text.
  if (!message.ParseFromString(reply).ok()) return kExitDone;
  return AnswerExitCode(message.GetMessage());
}

void CommandLineDesktop::AlertBox(const std::string& title, const std::string& text) {
  std::cerr << "zanq: [" << title << "] " << text << "\n";
  // The connection's own alert for a missing INI file.
  if (text.rfind("配置文件[", 0) == 0) unreachable_ = true;
}

std::string CommandLineDesktop::ConnectionDialog(const std::string& parm) {
  // "<ini file>|||<section>|||<error text>"; none of them holds a password.
  size_t first = parm.find("|||");
  // For "a.ini|||database|||timeout", first is 5 and second is 16, so the section is the 8
  // characters from position 8. Without a separator the whole text is the file.
  size_t second = first == std::string::npos ? first : parm.find("|||", first + 3);
  std::string file = first == std::string::npos ? parm : parm.substr(0, first);
  std::string section =
      second == std::string::npos ? "" : parm.substr(first + 3, second - first - 3);
  std::string error = second == std::string::npos ? "" : parm.substr(second + 3);
  std::cerr << "zanq: cannot connect to the database of " << file << " [" << section
            << "]: " << error << "\n";
  // With 2 retries the first two calls answer "Retry" and the third "Abort"; the count then
  // restarts for the next connect.
  if (retries_given_ >= retries_) {
    if (retries_ > 0) std::cerr << "zanq: giving up after " << retries_ << " retries\n";
    unreachable_ = true;
    retries_given_ = 0;
    return "Abort";
  }
  ++retries_given_;
  std::cerr << "zanq: retry " << retries_given_ << " of " << retries_ << " in "
            << countdown_seconds_ << " s\n";
  if (countdown_seconds_ > 0) {
    std::this_thread::sleep_for(std::chrono::seconds(countdown_seconds_));
  }
  return "Retry";
}

namespace {
CommandLineDesktop* installed = nullptr;
}  // namespace

CommandLineDesktop* InstalledDesktop() { return installed; }

void InstallDesktop(int retries, int countdown_seconds) {
  auto desktop = std::make_unique<CommandLineDesktop>(retries, countdown_seconds);
  // Taken before the move, which empties `desktop`; this pointer does not own the object.
  installed = desktop.get();
  SetDesktop(std::move(desktop));
}

}  // namespace zanq::cli
