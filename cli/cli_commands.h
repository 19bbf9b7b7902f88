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

// The demo claim lifecycle (demo/demo_lifecycle.h) on the SQLite file
// `db_file`, created and seeded when it holds no demo data yet, or on a new
// database in a temporary folder that is removed at the end. The INI files
// and the request copies go to the database's folder.
struct DemoOptions {
  std::string db_file;
  bool verbose = false;
};
int RunDemo(const DemoOptions& options);

}  // namespace zanq::cli
