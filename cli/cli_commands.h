#pragma once
// The zanq subcommands. Each returns the process exit code and prints one
// clear line on failure.


#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli_support.h"

namespace zanq {
struct Member;
}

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
  std::string first_line;  // written before the section (a comment), "" for none
};
int RunIni(const IniOptions& options);

struct ExecOptions {
  std::string dir;
  std::string input;
};
int RunExec(const ExecOptions& options);

// A request method with its request file (`exec.input`), or a direct call
// with its plain arguments (`args`, converted to the member's types).
struct CallOptions {
  std::string method;
  ExecOptions exec;
  std::vector<std::string> args;
};
int RunCall(const CallOptions& options);

// The callable member of that name that is no request method's match is
// looked up here; nullptr when there is none.
const Member* FindDirectCall(const std::string& name);
int RunDirectCall(const Member& member, const std::vector<std::string>& args,
                  const std::string& dir);

// The demo claim lifecycle (demo/demo_lifecycle.h) on the SQLite file
// `db_file`, created and seeded when it holds no demo data yet, or on a new
// database in a temporary folder that is removed at the end. The INI files
// and the request copies go to the database's folder; an INI file there
// that the demo did not write is left alone (the demo refuses to run)
// unless `force`.
struct DemoOptions {
  std::string db_file;
  bool verbose = false;
  bool force = false;
};
int RunDemo(const DemoOptions& options);

// zanq doctor: checks the set-up in `dir` (default: the current folder)
// and prints a list with ✓ / ✗ and a fix for each ✗. Writes nothing.
struct DoctorOptions {
  std::string dir;
};
int RunDoctor(const DoctorOptions& options);

// What the command table's names stand for, for `zanq commands`.
struct CommandDescription {
  std::string name;     // "FybxYjs_Zan"
  std::string method;   // "f_fyyjs"
  std::string service;  // "pre-settlement"
};
const std::vector<CommandDescription>& CommandDescriptions();
// nullptr when the name has no description.
const CommandDescription* FindCommandDescription(const std::string& name);
int RunCommands();

// The component server: --config FILE (docs/zanq-serve.conf), with --dir,
// --listen HOST:PORT, --threads N and --credentials FILE over the file's
// values.
struct ServeCliOptions {
  std::string config;
  std::string dir;
  std::string listen;
  int threads = 0;
  std::string credentials;
};
int RunServe(const ServeCliOptions& options);

// zanq simulate: the settled claims of a year computed again under the
// policy tables as a change file (INSERT/UPDATE/DELETE on the policy tables)
// leaves them; nothing is kept. The report goes to standard output.
struct SimulateOptions {
  std::string dir;
  int year = 0;
  std::string change_file;  // "" for no change (the reproduction check)
  std::string hospital;
  std::optional<int> policy;
  std::string format = "text";
  bool progress = true;
};
int RunSimulate(const SimulateOptions& options);

// zanq explain: a settled claim (--bxid) or a pre-settlement (--djid) of
// the services' database in `dir`, as text or JSON (docs/explain.md).
struct ExplainOptions {
  std::string dir;
  std::optional<int64_t> bxid;
  std::string djid;
  std::string format = "text";
};
int RunExplain(const ExplainOptions& options);

// zanq slip: the settlement slip of claim `bxid` as HTML, to `out_file` or
// standard output.
struct SlipOptions {
  std::string dir;
  int64_t bxid = 0;
  std::string out_file;
};
int RunSlip(const SlipOptions& options);

// Registration of the automation shell in the registry stand-in
// (ZANQ_REGISTRY): loads the component (`library`, default the
// libzanq_dll.so beside this program) and calls DllRegisterServer or
// DllUnregisterServer.
struct RegisterOptions {
  std::string library;
};
int RunRegister(const RegisterOptions& options);
int RunUnregister(const RegisterOptions& options);

// Resolves a ProgID as a client does: ProgID -> CLSID -> InProcServer32.
struct LookupOptions {
  std::string progid;
};
int RunRegistryLookup(const LookupOptions& options);

}  // namespace zanq::cli
