#include "cli_support.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "platform/text/codepage.h"

namespace zanq::cli {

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

bool ReadInput(const std::string& path, std::string& text, std::string& error) {
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return true;
}

}  // namespace zanq::cli
