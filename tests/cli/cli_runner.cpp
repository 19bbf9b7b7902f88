/*
 * Builds a shell command line from quoted words, runs it with std::system and reads the two output
 * streams back from files in a temporary folder. RunZanq adds environment settings and the path of
 * the zanq under test; RunProgram runs the given words as they are. The folder must outlive the
 * reading, and its destructor then removes the capture files.
 */
#include "cli/cli_runner.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zanq::testing {
namespace {

// Inside single quotes the shell treats nothing specially except the closing quote, so that one is
// written as close, escaped quote, reopen: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::string ZanqPath() {
  const char* path = std::getenv("ZANQ_CLI");
  if (path != nullptr && *path != '\0') return path;
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("ZANQ_CLI is not set");
  return (self.parent_path() / "zanq").string();
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWholeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

CliRun RunZanq(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               const std::string& cwd) {
  TempFolder capture;
  std::string command;
  if (!cwd.empty()) command += "cd " + Quote(cwd) + " && ";
  command += "env";
  // The unset options go first, because env stops reading options at the first NAME=value word.
  for (const auto& [name, value] : env) {
    if (value.empty()) command += " -u " + Quote(name);
  }
  for (const auto& [name, value] : env) {
    if (!value.empty()) command += " " + Quote(name + "=" + value);
  }
  command += " " + Quote(ZanqPath());
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " </dev/null >" + Quote(capture / "out") + " 2>" + Quote(capture / "err");
  int status = std::system(command.c_str());
  CliRun run;
  // -1 stands for a command that ended without an exit code, such as a shell killed by a signal.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadWholeFile(capture / "out");
  run.err = ReadWholeFile(capture / "err");
  return run;
}

CliRun RunProgram(const std::vector<std::string>& argv, const std::string& cwd) {
  TempFolder capture;
  std::string command;
  if (!cwd.empty()) command += "cd " + Quote(cwd) + " && ";
  for (const std::string& arg : argv) command += Quote(arg) + " ";
  command += "</dev/null >" + Quote(capture / "out") + " 2>" + Quote(capture / "err");
  int status = std::system(command.c_str());
  CliRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadWholeFile(capture / "out");
  run.err = ReadWholeFile(capture / "err");
  return run;
}

TempFolder::TempFolder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "zanq_cli_XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace zanq::testing
