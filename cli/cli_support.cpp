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

std::string RequestToUtf8(const std::string& bytes) {
  // Only the declaration at the very start names the encoding.
  if (bytes.rfind("<?xml", 0) != 0) return bytes;
  size_t end = bytes.find("?>");
  if (end == std::string::npos) return bytes;
  std::string decl = bytes.substr(0, end);
  std::transform(decl.begin(), decl.end(), decl.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t at = decl.find("encoding");
  if (at == std::string::npos) return bytes;
  for (const char* name : {"gbk", "gb2312", "gb18030", "cp936"}) {
    if (decl.find(name, at) != std::string::npos) return AnsiToUtf8(bytes);
  }
  return bytes;
}

}  // namespace zanq::cli
