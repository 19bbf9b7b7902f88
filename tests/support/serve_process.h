#pragma once
// One `zanq serve` process, started as an operator would start it, for the
// tests and the county simulation that talk to the component server. Its
// standard output goes to a file, from which the port it listens on is
// read; it is killed at the end unless Terminate() stopped it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace zanq::testing {

class ServeProcess {
 public:
  // Runs `zanq serve <args>`.
  ServeProcess(const std::string& zanq, const std::vector<std::string>& args,
               const std::string& output);
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // The port of its "listening on HOST:PORT" line; 0 when the process ended
  // first or the line did not come within ten seconds.
  int Port();
  // Sends SIGTERM (unless it has ended) and returns its exit code (-1 when a
  // signal ended it).
  int Terminate();

 private:
  std::string output_;
  pid_t pid_ = -1;
  bool waited_ = false;
  int status_ = 0;
};

}  // namespace zanq::testing
