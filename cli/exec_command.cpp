// zanq exec and zanq call.

#include <filesystem>
#include <iostream>

#include "cli_commands.h"
#include "core/n_qelm_dll.h"
#include "core/request_methods.h"
#include "platform/xml/xml_encoding.h"

namespace zanq::cli {
namespace {

bool EnterDir(const std::string& dir) {
  if (dir.empty()) return true;
  std::error_code ec;
  std::filesystem::current_path(dir, ec);
  if (ec) {
    std::cerr << "zanq: cannot enter " << dir << ": " << ec.message() << "\n";
    return false;
  }
  return true;
}

// Reads the request before changing directory, so a relative FILE means
// what the operator typed. The bytes are read in the encoding they are
// marked or declared in; `unreadable` says why they cannot be read (the
// request is then answered as one the component cannot read).
bool LoadRequest(const ExecOptions& options, std::string& request, std::string& unreadable) {
  std::string error;
  std::string bytes;
  if (!ReadInput(options.input, bytes, error)) {
    std::cerr << "zanq: " << error << "\n";
    return false;
  }
  Result<std::string> text = XmlBytesToUtf8(bytes);
  if (text.ok()) {
    request = std::move(text.value());
  } else {
    unreadable = text.error();
  }
  return EnterDir(options.dir);
}

// A connect given up or a missing INI file outranks the answer's code.
int Outcome(int answer_exit) {
  const CommandLineDesktop* desktop = InstalledDesktop();
  if (desktop != nullptr && desktop->unreachable()) return kExitUnreachable;
  return answer_exit;
}

}  // namespace

int RunExec(const ExecOptions& options) {
  std::string request, unreadable;
  if (!LoadRequest(options, request, unreadable)) return kExitUnreachable;
  n_qelm_dll service;
  std::string answer;
  long result = unreadable.empty() ? service.is_execute(request, answer)
                                   : service.UnreadableReply(unreadable, answer);
  std::cout << answer << "\n";
  if (result != 0) return kExitRefused;  // no reply could be built
  return Outcome(ReplyExitCode(answer));
}

int RunCall(const CallOptions& options) {
  const Member* method = FindRequestMethod(options.method);
  if (method == nullptr) {
    if (const Member* direct = FindDirectCall(options.method)) {
      return RunDirectCall(*direct, options.args, options.exec.dir);
    }
    std::cerr << "zanq call: no method named '" << options.method << "'; request methods:";
    for (const std::string& name : RequestMethodNames()) std::cerr << " " << name;
    std::cerr << "; or any direct call of the automation interface (e.g. f_getshje)\n";
    return kExitUsage;
  }
  if (options.args.size() != 1) {
    std::cerr << "zanq call: " << options.method << " takes one request file (- for standard "
              << "input)\n";
    return kExitUsage;
  }
  ExecOptions exec = options.exec;
  exec.input = options.args.front();
  std::string request, unreadable;
  if (!LoadRequest(exec, request, unreadable)) return kExitUnreachable;
  if (!unreadable.empty()) {
    std::cerr << "zanq call: the request cannot be read: " << unreadable << "\n";
    return Outcome(kExitRefused);
  }
  n_qelm_dll service;
  std::string answer;
  (void)CallRequestMethod(*method, service, request, answer);
  if (auto error = service.TakeRuntimeError()) {
    std::cerr << "zanq call: " << options.method << " failed: " << *error << "\n";
    return Outcome(kExitRefused);
  }
  std::cout << answer << "\n";
  if (options.method == "is_execute") return Outcome(ReplyExitCode(answer));
  return Outcome(AnswerExitCode(answer));
}

}  // namespace zanq::cli
