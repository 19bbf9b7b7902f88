// zanq serve as operators run it: a process of its own, stopped by SIGTERM,
// forwarding to a second one.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/cli_runner.h"
#include "support/service_fixture.h"

namespace zanq::testing {
namespace {

// One `zanq serve` process; its output goes to a file, from which the port
// it listens on is read.
class ServeProcess {
 public:
  ServeProcess(const std::vector<std::string>& args, const std::string& output) : output_(output) {
    const std::string cli = ZanqPath();
    pid_ = fork();
    if (pid_ == 0) {
      FILE* out = std::freopen(output.c_str(), "w", stdout);
      (void)out;
      std::vector<std::string> argv = {cli, "serve"};
      argv.insert(argv.end(), args.begin(), args.end());
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      _exit(127);
    }
  }
  ~ServeProcess() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The port from "listening on HOST:PORT"; 0 when it did not come in time.
  int Port() {
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(output_);
      std::stringstream text;
      text << in.rdbuf();
      std::smatch m;
      std::string s = text.str();
      if (std::regex_search(s, m, std::regex("listening on [^ ]*:([0-9]+)"))) {
        return std::stoi(m[1]);
      }
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        waited_ = true;
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  // Sends SIGTERM and returns the exit code (-1 when killed by a signal).
  int Terminate() {
    if (!waited_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status_, 0);
      waited_ = true;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  std::string output_;
  pid_t pid_ = -1;
  bool waited_ = false;
  int status_ = 0;
};

std::string Message(const std::string& command, const std::string& attributes) {
  return "<Command serviceId=\"" + command +
         "\" cmdType=\"Request\"><ExtendHeader><H name=\"msgType\">1</H></ExtendHeader><Body>"
         "<xmldata " +
         attributes + "/></Body></Command>";
}

std::string BodyOf(const std::string& reply) {
  size_t b = reply.find("<Body>"), e = reply.find("</Body>");
  return b == std::string::npos || e == std::string::npos ? "" : reply.substr(b + 6, e - b - 6);
}

class ServeProcessTest : public ServiceTest {};

TEST_P(ServeProcessTest, ForwardsToAPeerAndStopsOnSigterm) {
  ServeProcess peer({"--dir", db().dir(), "--listen", "127.0.0.1:0"}, db().dir() + "/peer.out");
  const int peer_port = peer.Port();
  ASSERT_GT(peer_port, 0);
  const std::string config = db().dir() + "/front.conf";
  std::ofstream(config) << "[serve]\nlisten=127.0.0.1:0\npeers=*\n[peer *]\nurl=http://127.0.0.1:"
                        << peer_port << "\n";
  ServeProcess front({"--config", config, "--dir", db().dir()}, db().dir() + "/front.out");
  const int front_port = front.Port();
  ASSERT_GT(front_port, 0);

  const std::string attributes = "djid=\"404\" yybh=\"H1\"";
  httplib::Client to_front("127.0.0.1", front_port), to_peer("127.0.0.1", peer_port);
  httplib::Result forwarded =
      to_front.Post("/command", Message("Z1_GetResult_Zan", attributes), "text/xml");
  httplib::Result direct =
      to_peer.Post("/command", Message("GetResult_Zan", attributes), "text/xml");
  ASSERT_TRUE(forwarded);
  ASSERT_TRUE(direct);
  EXPECT_EQ(forwarded->status, 200);
  EXPECT_FALSE(BodyOf(direct->body).empty());
  EXPECT_EQ(BodyOf(forwarded->body), BodyOf(direct->body));

  EXPECT_EQ(peer.Terminate(), 0);
  // The peer is gone: the forwarding service answers with its error reply.
  httplib::Result unreachable =
      to_front.Post("/command", Message("Z1_GetResult_Zan", attributes), "text/xml");
  ASSERT_TRUE(unreachable);
  EXPECT_EQ(unreachable->status, 200);
  EXPECT_NE(unreachable->body.find("code=\"-1\""), std::string::npos) << unreachable->body;
  EXPECT_NE(unreachable->body.find("cannot be reached"), std::string::npos) << unreachable->body;
  EXPECT_EQ(front.Terminate(), 0);
}

TEST_P(ServeProcessTest, RefusesToListenOpenlyWithoutCredentials) {
  ServeProcess open({"--dir", db().dir(), "--listen", "0.0.0.0:0"}, db().dir() + "/open.out");
  EXPECT_EQ(open.Port(), 0);
  EXPECT_EQ(open.Terminate(), 2);
}

ZANQ_INSTANTIATE_DB_TEST(ServeProcessTest);

}  // namespace
}  // namespace zanq::testing
