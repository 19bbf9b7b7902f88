// zanq serve as operators run it: a process of its own, stopped by SIGTERM,
// forwarding to a second one.

#include "support/serve_process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>

#include "cli/cli_runner.h"
#include "support/service_fixture.h"

namespace zanq::testing {
namespace {

std::string Message(const std::string& command, const std::string& attributes) {
  return "<Command serviceId=\"" + command +
         "\" cmdType=\"Request\"><ExtendHeader><H name=\"msgType\">1</H></ExtendHeader><Body>"
         "<xmldata " +
         attributes + "/></Body></Command>";
}

// Returns what lies between the Body tags, or an empty text if either is missing; 6 is the length
// of the opening tag. Replies can so be compared without their headers.
std::string BodyOf(const std::string& reply) {
  size_t b = reply.find("<Body>"), e = reply.find("</Body>");
  return b == std::string::npos || e == std::string::npos ? "" : reply.substr(b + 6, e - b - 6);
}

class ServeProcessTest : public ServiceTest {};

TEST_P(ServeProcessTest, ForwardsToAPeerAndStopsOnSigterm) {
  // The peer has to start first: it listens on a port chosen by the system, and the front's
  // configuration needs that number.
  ServeProcess peer(ZanqPath(), {"--dir", db().dir(), "--listen", "127.0.0.1:0"},
                    db().dir() + "/peer.out");
  const int peer_port = peer.Port();
  ASSERT_GT(peer_port, 0);
  const std::string config = db().dir() + "/front.conf";
  // The unnamed stream closes the file at the end of this statement, so the configuration is
  // complete before the front process starts.
  std::ofstream(config) << "[serve]\nlisten=127.0.0.1:0\npeers=*\n[peer *]\nurl=http://127.0.0.1:"
                        << peer_port << "\n";
  ServeProcess front(ZanqPath(), {"--config", config, "--dir", db().dir()},
                     db().dir() + "/front.out");
  const int front_port = front.Port();
  ASSERT_GT(front_port, 0);

  const std::string attributes = "djid=\"404\" yybh=\"H1\"";
  httplib::Client to_front("127.0.0.1", front_port), to_peer("127.0.0.1", peer_port);
  // Sent to the front with the Z1_ prefix, the command must give the same body as the plain
  // command sent straight to the peer.
  httplib::Result forwarded =
      to_front.Post("/command", Message("Z1_GetResult_Zan", attributes), "text/xml");
  httplib::Result direct =
      to_peer.Post("/command", Message("GetResult_Zan", attributes), "text/xml");
  ASSERT_TRUE(forwarded);
  ASSERT_TRUE(direct);
  EXPECT_EQ(forwarded->status, 200);
  // Without this, two replies that both lack a body would compare as equal.
  EXPECT_FALSE(BodyOf(direct->body).empty());
  EXPECT_EQ(BodyOf(forwarded->body), BodyOf(direct->body));

  // Terminate returns the exit status, and 0 means that the process ended in order on SIGTERM.
  EXPECT_EQ(peer.Terminate(), 0);
  // The peer is gone: the forwarding service answers with its error reply.
  httplib::Result unreachable =
      to_front.Post("/command", Message("Z1_GetResult_Zan", attributes), "text/xml");
  ASSERT_TRUE(unreachable);
  // The front itself still works, so the HTTP status stays 200 and the failure shows in the
  // reply's code and text.
  EXPECT_EQ(unreachable->status, 200);
  EXPECT_NE(unreachable->body.find("code=\"-1\""), std::string::npos) << unreachable->body;
  EXPECT_NE(unreachable->body.find("cannot be reached"), std::string::npos) << unreachable->body;
  EXPECT_EQ(front.Terminate(), 0);
}

TEST_P(ServeProcessTest, RefusesToListenOpenlyWithoutCredentials) {
  ServeProcess open(ZanqPath(), {"--dir", db().dir(), "--listen", "0.0.0.0:0"},
                    db().dir() + "/open.out");
  // Port() gives 0 for a process that did not come to listen. Its exit status must be 2, unlike
  // the 0 of a server that was stopped.
  EXPECT_EQ(open.Port(), 0);
  EXPECT_EQ(open.Terminate(), 2);
}

ZANQ_INSTANTIATE_DB_TEST(ServeProcessTest);

}  // namespace
}  // namespace zanq::testing
