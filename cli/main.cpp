// zanq: the operator's tool. Creates databases, prints INI files, runs
// command messages and service methods, and runs the demo claim lifecycle.

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "cli_commands.h"
#include "platform/desktop/desktop.h"

int main(int argc, char** argv) {
  using namespace zanq::cli;
  CLI::App app{"zanq: real-time settlement of the cooperative medical insurance scheme"};
  app.require_subcommand(1);

  int retries = 2;
  int countdown = -1;
  app.add_option("--retries", retries,
                 "how often a failed database connection is retried before giving up")
      ->capture_default_str();
  app.add_option("--countdown", countdown,
                 "seconds the connection dialog waits before retrying (default 30, or "
                 "ZANQ_DIALOG_COUNTDOWN)");

  InitOptions init;
  CLI::App* init_cmd =
      app.add_subcommand("init", "create (or complete) a database with the schema");
  auto* init_db = init_cmd->add_option("--db", init.target.sqlite_file, "SQLite database file");
  auto* init_odbc =
      init_cmd->add_option("--odbc", init.target.odbc_connection, "ODBC connect string");
  init_db->excludes(init_odbc);
  init_cmd->add_flag("--demo", init.demo, "also seed the demo data");
  init_cmd->add_option("--print-sql", init.print_sql_dialect,
                       "print the schema script for sqlite|postgres|sqlserver instead");

  IniOptions ini;
  CLI::App* ini_cmd = app.add_subcommand("ini", "print an INI file for qelm.ini / qelm_zan.ini");
  auto* ini_db = ini_cmd->add_option("--db", ini.target.sqlite_file, "SQLite database file");
  auto* ini_odbc = ini_cmd->add_option("--odbc", ini.target.odbc_connection,
                                       "ODBC connect string (DSN=...;UID=...;PWD=...)");
  ini_db->excludes(ini_odbc);
  ini_cmd->add_option("--out", ini.out_file, "write to this file instead of standard output");

  ExecOptions exec;
  CLI::App* exec_cmd = app.add_subcommand("exec", "run a command message through is_execute");
  exec_cmd->add_option("--dir", exec.dir, "working directory (INI files and the log folder)");
  exec_cmd->add_option("file", exec.input, "request file, or - for standard input")->required();

  CallOptions call;
  CLI::App* call_cmd = app.add_subcommand("call", "call a service method with (as_in, as_out)");
  call_cmd->add_option("method", call.method, "method name, e.g. get_result")->required();
  call_cmd->add_option("--dir", call.exec.dir, "working directory");
  call_cmd->add_option("file", call.exec.input, "request file, or - for standard input")
      ->required();

  DemoOptions demo;
  CLI::App* demo_cmd = app.add_subcommand(
      "demo", "run an outpatient visit and an inpatient stay from registration to refund");
  demo_cmd->add_option("--db", demo.db_file,
                       "SQLite database file (created with the demo data when it has none); "
                       "default: a temporary one");
  demo_cmd->add_flag("--verbose", demo.verbose, "also print every request and reply");

  RegisterOptions reg;
  CLI::App* register_cmd = app.add_subcommand(
      "register", "register the automation component (libzanq_dll.so) in the registry");
  register_cmd->add_option("--lib", reg.library, "the component file (default: beside zanq)");
  RegisterOptions unreg;
  CLI::App* unregister_cmd =
      app.add_subcommand("unregister", "remove the automation component's registration");
  unregister_cmd->add_option("--lib", unreg.library, "the component file (default: beside zanq)");
  LookupOptions lookup;
  CLI::App* registry_cmd = app.add_subcommand("registry", "read the registry (ZANQ_REGISTRY)");
  registry_cmd->require_subcommand(1);
  CLI::App* lookup_cmd = registry_cmd->add_subcommand(
      "lookup", "resolve a ProgID to its class and component file, as a client does");
  lookup_cmd->add_option("progid", lookup.progid, "e.g. PB80.n_zanv_dll")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  auto desktop = std::make_unique<zanq::HeadlessDesktop>();
  desktop->set_max_retries(retries < 0 ? 0 : retries);
  if (countdown >= 0) desktop->set_countdown_seconds(countdown);
  zanq::SetDesktop(std::move(desktop));

  if (*init_cmd) return RunInit(init);
  if (*ini_cmd) return RunIni(ini);
  if (*exec_cmd) return RunExec(exec);
  if (*call_cmd) return RunCall(call);
  if (*demo_cmd) return RunDemo(demo);
  if (*register_cmd) return RunRegister(reg);
  if (*unregister_cmd) return RunUnregister(unreg);
  if (*lookup_cmd) return RunRegistryLookup(lookup);
  return 2;
}
