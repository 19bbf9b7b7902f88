/*
 * Runs the server as a child process whose standard output goes to a file, which Port() polls for
 * the listening line. Port(), Terminate() and the destructor share waited_, which records that the
 * child has been reaped, so its pid is not signalled or waited for again.
 */
#include "support/serve_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace zanq::testing {

ServeProcess::ServeProcess(const std::string& zanq, const std::vector<std::string>& args,
                           const std::string& output)
    : output_(output) {
  // Unflushed stdio buffers would be duplicated by fork, and the child could write the parent's
  // pending output a second time.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    if (std::freopen(output.c_str(), "w", stdout) == nullptr) _exit(126);
    std::vector<std::string> argv = {zanq, "serve"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // These pointers refer into argv's strings, so argv must not change from here to execv.
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int ServeProcess::Port() {
  const std::regex listening("listening on [^ ]*:([0-9]+)");
  // 200 rounds of 50 ms make up the ten seconds.
  for (int i = 0; i < 200 && !waited_; ++i) {
    std::ifstream in(output_);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::smatch m;
    if (std::regex_search(s, m, listening)) return std::stoi(m[1]);
    if (waitpid(pid_, &status_, WNOHANG) == pid_) waited_ = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

int ServeProcess::Terminate() {
  if (!waited_) {
    kill(pid_, SIGTERM);
    waitpid(pid_, &status_, 0);
    waited_ = true;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

}  // namespace zanq::testing
