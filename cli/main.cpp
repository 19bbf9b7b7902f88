// zanq: the operator's tool. Creates databases, prints INI files, runs
// command messages and service methods, checks a set-up, lists the
// commands, and runs the demo claim lifecycle.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "core/settings.h"
#include "zanq_version.h"

namespace {

// Shown at the end of the help text. The numbers are typed by hand, so they must be kept in step
// with the kExit constants the subcommands return.
constexpr char kExitCodes[] =
    "Exit codes (every subcommand):\n"
    "  0  done (exec, call: the answer's code is 1, or the answer has no code)\n"
    "  1  the service refused (the answer's code is not 1), or a step failed\n"
    "  2  usage error: unknown subcommand or option, bad value, bad setting\n"
    "  3  the database or a file could not be reached\n"
    "\n"
    "A failed database connection is reported at once; --retries N retries it\n"
    "N times, --countdown seconds apart.\n";

}  // namespace

// Declares the options, parses them into plain structs, settles the retry settings and then runs
// the one chosen subcommand, whose return value becomes the exit code.
int main(int argc, char** argv) {
  using namespace zanq::cli;
  CLI::App app{"zanq: real-time settlement of the cooperative medical insurance scheme"};
  // Exactly one subcommand is demanded, so a bare `zanq` is a parse error and ends as a usage
  // error.
  app.require_subcommand(1);
  // Lets the general options also stand after a subcommand, as in `zanq exec --retries 3
  // request.xml`. Subcommands inherit this when they are added, so it must be set before the first
  // add_subcommand.
  app.fallthrough();
  app.footer(kExitCodes);
  app.set_version_flag("--version", std::string("zanq ") + ZANQ_VERSION + " (" + ZANQ_BUILD + ")",
                       "print the version and build, then exit");

  // -1 means not given. It lies outside the accepted range 0 to 86400, so an explicit 0 can still
  // be told from an absent option.
  int retries = -1;
  int countdown = -1;
  app.add_option("--retries", retries,
                 "retry a failed database connection N times (default 0, or "
                 "ZANQ_DIALOG_MAX_RETRIES)")
      ->check(CLI::Range(0, 86400));
  app.add_option("--countdown", countdown,
                 "seconds between connection retries (default 30, or ZANQ_DIALOG_COUNTDOWN)")
      ->check(CLI::Range(0, 86400));

  // CLI11 keeps references to these fields and writes to them during parse, so each options struct
  // must stay in scope until parsing is over.
  InitOptions init;
  CLI::App* init_cmd =
      app.add_subcommand("init", "create (or complete) a database with the schema");
  auto* init_db = init_cmd->add_option("--db", init.target.sqlite_file, "SQLite database file");
  auto* init_odbc =
      init_cmd->add_option("--odbc", init.target.odbc_connection, "ODBC connect string");
  // Giving both is a parse error. Giving neither is left to RunInit, because --print-sql needs no
  // target.
  init_db->excludes(init_odbc);
  init_cmd->add_flag("--demo", init.demo, "also seed the demo data");
  init_cmd->add_option("--print-sql", init.print_sql_dialect,
                       "print the schema script for sqlite|postgres|sqlserver instead");

  IniOptions ini;
  CLI::App* ini_cmd = app.add_subcommand("ini", "print an INI file for qelm.ini / qelm_zan.ini");
  auto* ini_db = ini_cmd->add_option("--db", ini.target.sqlite_file, "SQLite database file");
  auto* ini_odbc = ini_cmd->add_option("--odbc", ini.target.odbc_connection,
                                       "ODBC connect string (DSN=...;UID=...;PWD=...)");
  // Here too the parser rejects both together, and RunIni rejects neither.
  ini_db->excludes(ini_odbc);
  ini_cmd->add_option("--out", ini.out_file, "write to this file instead of standard output");

  ExecOptions exec;
  CLI::App* exec_cmd = app.add_subcommand("exec", "run a command message through is_execute");
  exec_cmd->add_option("--dir", exec.dir, "working directory (INI files and the log folder)");
  exec_cmd->add_option("file", exec.input, "request file, or - for standard input")->required();

  CallOptions call;
  CLI::App* call_cmd = app.add_subcommand(
      "call", "call a service method: a request method with a request file, or a direct call");
  // Positionals are filled in the order they are added, so method must come before args: `zanq
  // call f_getshje 1024` gives the method f_getshje and the single argument 1024.
  call_cmd->add_option("method", call.method, "method name, e.g. get_result")->required();
  // Stored in the nested exec options because RunCall passes those on to the request loader it
  // shares with RunExec.
  call_cmd->add_option("--dir", call.exec.dir, "working directory");
  // Collects any number of values and is not marked as required. How many are right depends on the
  // method, so RunCall checks the count for request methods.
  call_cmd->add_option("args", call.args,
                       "a request method: its request file (- for standard input); a direct "
                       "call: its arguments, e.g. zanq call f_getshje 1024");

  DoctorOptions doctor;
  CLI::App* doctor_cmd = app.add_subcommand(
      "doctor", "check a set-up (INI files, connections, schema, parameters); writes nothing");
  doctor_cmd->add_option("--dir", doctor.dir,
                         "the folder of qelm.ini and qelm_zan.ini (default: the current one)");

  CLI::App* commands_cmd = app.add_subcommand(
      "commands", "list the command names the message bus may send, with their services");

  DemoOptions demo;
  CLI::App* demo_cmd = app.add_subcommand(
      "demo", "run an outpatient visit and an inpatient stay from registration to refund");
  demo_cmd->add_option("--db", demo.db_file,
                       "SQLite database file (created with the demo data when it has none); "
                       "default: a temporary one");
  demo_cmd->add_flag("--verbose", demo.verbose, "also print every request and reply");
  demo_cmd->add_flag("--force", demo.force,
                     "replace qelm.ini / qelm_zan.ini beside the database even when the demo "
                     "did not write them");

  RegisterOptions reg;
  CLI::App* register_cmd = app.add_subcommand(
      "register", "register the automation component (libzanq_dll.so) in the registry");
  register_cmd->add_option("--lib", reg.library, "the component file (default: beside zanq)");
  // A struct of its own, so that the --lib options of register and unregister do not share a
  // field.
  RegisterOptions unreg;
  CLI::App* unregister_cmd =
      app.add_subcommand("unregister", "remove the automation component's registration");
  unregister_cmd->add_option("--lib", unreg.library, "the component file (default: beside zanq)");
  LookupOptions lookup;
  CLI::App* registry_cmd = app.add_subcommand("registry", "read the registry (ZANQ_REGISTRY)");
  // `zanq registry` alone is an error. This is why the dispatch below tests lookup_cmd and not
  // registry_cmd.
  registry_cmd->require_subcommand(1);
  CLI::App* lookup_cmd = registry_cmd->add_subcommand(
      "lookup", "resolve a ProgID to its class and component file, as a client does");
  lookup_cmd->add_option("progid", lookup.progid, "e.g. PB80.n_zanv_dll")->required();
  ServeCliOptions serve;
  CLI::App* serve_cmd = app.add_subcommand(
      "serve", "answer command messages over HTTP (POST /command, GET /health, GET /metrics)");
  serve_cmd->add_option("--config", serve.config, "configuration file (see docs/zanq-serve.conf)");
  serve_cmd->add_option("--dir", serve.dir, "working directory (INI files and the log folder)");
  serve_cmd->add_option("--listen", serve.listen, "HOST:PORT (default 127.0.0.1:8420)");
  // The range is checked on a typed value; without the option the field keeps what ServeCliOptions
  // starts with.
  serve_cmd->add_option("--threads", serve.threads, "worker threads (default 4)")
      ->check(CLI::Range(1, 256));
  serve_cmd->add_option("--credentials", serve.credentials,
                        "file of hospitals and their tokens' SHA-256 (required off loopback)");

  SimulateOptions simulate;
  CLI::App* simulate_cmd = app.add_subcommand(
      "simulate", "compute a year's settled claims again under a policy change; keeps nothing");
  simulate_cmd->add_option("--dir", simulate.dir, "working directory (INI files)");
  simulate_cmd->add_option("--year", simulate.year, "account year")
      ->required()
      ->check(CLI::Range(1900, 9999));
  simulate_cmd->add_option("--change", simulate.change_file,
                           "SQL file of INSERT/UPDATE/DELETE on the policy tables; without it "
                           "the claims must reproduce their stored amounts");
  simulate_cmd->add_option("--hospital", simulate.hospital, "report only this hospital's claims");
  // Parsed into a plain int first. Its value alone could not tell an absent option from `--policy
  // 0`, so the option pointer is kept and its count is asked after parsing.
  int simulate_policy = 0;
  auto* simulate_policy_opt = simulate_cmd->add_option(
      "--policy", simulate_policy, "report only the claims computed under this policy number");
  // Other values are refused by the parser, with exact spelling: CSV is not csv.
  simulate_cmd->add_option("--format", simulate.format, "text (default), csv or html")
      ->check(CLI::IsMember({"text", "csv", "html"}));
  // The flag is the reverse of the field it sets: simulate.progress becomes its negation below.
  bool simulate_quiet = false;
  simulate_cmd->add_flag("--quiet", simulate_quiet, "no progress on standard error");
  ExplainOptions explain;
  int64_t explain_bxid = 0;
  CLI::App* explain_cmd =
      app.add_subcommand("explain", "show why a claim paid what it paid (stored and recomputed)");
  explain_cmd->add_option("--dir", explain.dir, "the folder of the services' INI files");
  auto* explain_djid =
      explain_cmd->add_option("--djid", explain.djid, "registration serial (its pre-settlement)");
  auto* explain_by_bxid = explain_cmd->add_option("--bxid", explain_bxid, "settled claim id");
  // The parser refuses both together. That at least one is present is checked after parsing, just
  // before RunExplain.
  explain_djid->excludes(explain_by_bxid);
  // No check is attached here, unlike simulate's --format; RunExplain refuses anything but text
  // and json.
  explain_cmd->add_option("--format", explain.format, "text (default) or json");

  SlipOptions slip;
  CLI::App* slip_cmd = app.add_subcommand("slip", "write the printable settlement slip (HTML)");
  slip_cmd->add_option("--dir", slip.dir, "the folder of the services' INI files");
  slip_cmd->add_option("--bxid", slip.bxid, "settled claim id")->required();
  slip_cmd->add_option("-o", slip.out_file, "write to FILE (default: standard output)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and --version end here with 0; every parse error is a usage
    // error (CLI11's own codes never reach the shell).
    if (e.get_exit_code() == 0) return app.exit(e);
    // The arguments the parser could not place. They serve to give a mistyped subcommand a clearer
    // message than the parser's own.
    std::vector<std::string> extra = app.remaining();
    // Applies when no subcommand was recognised and the first leftover does not begin with a dash:
    // `zanq dctor` gets the list of names, while `zanq --foo` falls through to the parser's
    // message.
    if (app.get_subcommands().empty() && !extra.empty() && extra.front().rfind("-", 0) != 0) {
      std::string known;
      // The overload with a filter goes through all the defined subcommands, not just those
      // parsed, so a filter that is always true yields the full list.
      for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        known += (known.empty() ? "" : ", ") + sub->get_name();
      }
      std::cerr << "zanq: unknown subcommand '" << extra.front() << "' (" << known
                << "; see zanq --help)\n";
      return kExitUsage;
    }
    (void)app.exit(e);
    return kExitUsage;
  }

  // A setting that is wrong is refused, never replaced by a default.
  if (std::vector<std::string> errors = zanq::SettingErrors(); !errors.empty()) {
    // All bad settings are printed before leaving, so they can be corrected in one go.
    for (const std::string& error : errors) std::cerr << "zanq: bad setting " << error << "\n";
    return kExitUsage;
  }
  // The command line wins over the setting: `--retries 0` stays 0 even when the setting says 5. A
  // negative setting is raised to 0, meaning no retry.
  if (retries < 0) retries = std::max(0, zanq::DialogMaxRetriesSetting());
  if (countdown < 0) countdown = zanq::DialogCountdownSetting();
  // Must precede the dispatch: RunExec and RunCall ask the installed desktop afterwards whether a
  // connection was given up, and that decides between exit 3 and the answer's own code.
  InstallDesktop(retries, countdown);

  // A subcommand converts to true when it was named on the command line. As the parser demands
  // exactly one, the order of these tests does not matter.
  if (*init_cmd) return RunInit(init);
  if (*ini_cmd) return RunIni(ini);
  if (*exec_cmd) return RunExec(exec);
  if (*call_cmd) return RunCall(call);
  if (*doctor_cmd) return RunDoctor(doctor);
  if (*commands_cmd) return RunCommands();
  if (*demo_cmd) return RunDemo(demo);
  if (*register_cmd) return RunRegister(reg);
  if (*unregister_cmd) return RunUnregister(unreg);
  if (*lookup_cmd) return RunRegistryLookup(lookup);
  if (*serve_cmd) return RunServe(serve);
  if (*simulate_cmd) {
    // Set just when the option was typed; otherwise the field is left as it was, and claims are
    // not limited to one policy number.
    if (simulate_policy_opt->count() > 0) simulate.policy = simulate_policy;
    simulate.progress = !simulate_quiet;
    return RunSimulate(simulate);
  }
  if (*explain_cmd) {
    // Must come before the test below, which looks at the field and not at the option. An empty
    // text given to --djid counts as no claim named.
    if (explain_by_bxid->count() > 0) explain.bxid = explain_bxid;
    if (explain.djid.empty() && !explain.bxid) {
      std::cerr << "zanq explain: name the claim with --djid N or --bxid N\n";
      return kExitUsage;
    }
    return RunExplain(explain);
  }
  if (*slip_cmd) return RunSlip(slip);
  return kExitUsage;
}
