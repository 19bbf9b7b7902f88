#pragma once
// Shared pieces of the zanq subcommands.

#include <memory>
#include <string>

#include "platform/db/transaction.h"

namespace zanq::cli {

// Where a command's database is: an SQLite file or an ODBC connect string.
struct DatabaseTarget {
  std::string sqlite_file;
  std::string odbc_connection;
};

// Opens the target on a new session; on failure prints one line and
// returns nullptr. The connect string is never printed.
std::unique_ptr<Transaction> OpenTarget(const DatabaseTarget& target);

// Reads FILE, or standard input for "-". False with a message when it
// cannot be read.
bool ReadInput(const std::string& path, std::string& text, std::string& error);

}  // namespace zanq::cli
