#pragma once
// Runs the built zanq command (ZANQ_CLI, set by the build) as a subprocess,
// as an operator's shell would, and captures its exit code and output.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zanq::testing {

struct CliRun {
  int exit_code = -1;  // the shell's $?
  std::string out;     // standard output
  std::string err;     // standard error
};

// `env` entries are set for the run only ("" unsets the variable); `cwd`
// is the working folder ("" for the test's own).
CliRun RunZanq(const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {}, const std::string& cwd = "");

// Runs any program (argv[0], looked up on PATH) the same way, without
// standard input.
CliRun RunProgram(const std::vector<std::string>& argv, const std::string& cwd = "");

// A fresh folder under the temporary directory, removed with everything in
// it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The zanq under test: ZANQ_CLI (set by ctest), else the zanq built beside
// the test program.
std::string ZanqPath();

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& text);

}  // namespace zanq::testing
