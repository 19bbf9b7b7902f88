// zanq simulate: a year's settled claims computed again under a changed
// policy, with nothing kept (insight/policy_simulation.h).

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>

#include "cli_commands.h"
#include "insight/policy_simulation.h"

namespace zanq::cli {
namespace {

// Runs one simulation from options to printed report: the change text is read and checked, the
// folder entered, the database opened there, the year computed and the report written to stdout.
// Ctrl-C only sets a flag that the simulation gets by pointer, so an interrupted run still comes
// back here and the session is disconnected. Progress goes to stderr and stays out of a redirected
// report.
std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) { interrupted.store(true); }

// Claims done / total, rate and time left, on one line of stderr, at most
// about twice a second.
class Progress {
 public:
  void operator()(long done, long total) {
    const auto now = std::chrono::steady_clock::now();
    // The last call (done == total) passes the throttle, so the final counts and the newline get
    // printed.
    if (done < total && now - last_ < std::chrono::milliseconds(500)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // 200 of 1000 claims after 4 s give 50/s and 16 s left; the zero tests avoid dividing by zero.
    const double rate = seconds > 0 ? done / seconds : 0;
    const double left = rate > 0 ? (total - done) / rate : 0;
    std::fprintf(stderr, "\r%ld / %ld claims, %.0f/s, %.0f s left   ", done, total, rate, left);
    if (done == total) std::fprintf(stderr, "\n");
    std::fflush(stderr);
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int RunSimulate(const SimulateOptions& options) {
  if (options.format != "text" && options.format != "csv" && options.format != "html") {
    std::cerr << "zanq simulate: --format must be text, csv or html\n";
    return kExitUsage;
  }
  insight::SimulationOptions run;
  run.year = options.year;
  run.hospital = options.hospital;
  run.policy = options.policy;
  if (!options.change_file.empty()) {
    std::string text, error;
    if (!ReadInput(options.change_file, text, error)) {
      std::cerr << "zanq simulate: " << error << "\n";
      return kExitUnreachable;
    }
    Result<std::vector<std::string>> checked = insight::CheckChangeFile(text);
    if (!checked.ok()) {
      std::cerr << "zanq simulate: " << checked.error() << "\n";
      return kExitRefused;
    }
    run.changes = std::move(checked.value());
  }
  // The services' database without the services' connection, which would
  // log the connect and disconnect: the run leaves the database as it was.
  std::unique_ptr<Transaction> session = OpenServiceDatabase(options.dir, "simulate");
  if (!session) return kExitUnreachable;
  Progress progress;
  if (options.progress) run.progress = std::ref(progress);
  run.interrupted = &interrupted;
  void (*previous)(int) = std::signal(SIGINT, OnInterrupt);
  Result<insight::SimulationResult> result = insight::SimulateYear(*session, run);
  std::signal(SIGINT, previous);
  session->Disconnect();
  if (!result.ok()) {
    std::cerr << "zanq simulate: " << result.error() << "\n";
    return kExitRefused;
  }
  if (result->interrupted) {
    std::cerr << "zanq simulate: interrupted; nothing was kept\n";
    return kExitRefused;
  }
  std::cout << insight::FormatReport(*result, run, options.format);
  return kExitDone;
}

}  // namespace zanq::cli
