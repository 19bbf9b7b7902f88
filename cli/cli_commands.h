#pragma once
// The zanq subcommands. Each returns the process exit code and prints one
// clear line on failure.

#include <string>

#include "cli_support.h"

namespace zanq::cli {

struct InitOptions {
  DatabaseTarget target;
  bool demo = false;
  std::string print_sql_dialect;
};
int RunInit(const InitOptions& options);

struct IniOptions {
  DatabaseTarget target;
  std::string out_file;
};
int RunIni(const IniOptions& options);

struct ExecOptions {
  std::string dir;
  std::string input;
};
int RunExec(const ExecOptions& options);

struct CallOptions {
  std::string method;
  ExecOptions exec;
};
int RunCall(const CallOptions& options);

}  // namespace zanq::cli
