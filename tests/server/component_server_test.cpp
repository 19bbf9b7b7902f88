// The component server in this process, on the test's database: what it
// answers, whom it refuses and how it holds up when busy.

#include "server/component_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/message_bus.h"
#include "platform/text/codepage.h"
#include "server/credentials.h"
#include "support/service_fixture.h"

namespace zanq::server {
namespace {

// Wraps one xmldata element in a Command envelope of type Request. The attributes are pasted in
// unescaped, so the caller supplies finished text such as yybh="H1" and can also vary it freely,
// as the oversized request below does.
std::string Message(const std::string& command, const std::string& attributes) {
  return "<Command serviceId=\"" + command +
         "\" cmdType=\"Request\"><ExtendHeader><H name=\"msgType\">1</H></ExtendHeader><Body>"
         "<xmldata " +
         attributes + "/></Body></Command>";
}

// A test calls Start once and then acts as the client from its own thread, while Serve runs on
// thread_. The fixture's own service() works beside the server, so a test can compare the two
// answers.
class ComponentServerTest : public testing::ServiceTest {
 protected:
  // Starts a server on a free loopback port with `options` (dir: the
  // test's working directory).
  void Start(ServeOptions options) {
    // Port 0 lets the system pick a free port, so parallel runs do not collide. It overrides any
    // port the test set; the real one comes back from Bind.
    options.port = 0;
    Result<std::unique_ptr<ComponentServer>> created = ComponentServer::Create(options);
    ASSERT_TRUE(created.ok()) << created.status().message();
    server_ = std::move(created).value();
    // Bind runs before the thread starts, so port_ is known when Start returns and a failure to
    // bind shows up here rather than inside Serve.
    Result<int> port = server_->Bind();
    ASSERT_TRUE(port.ok()) << port.status().message();
    port_ = *port;
    // The server thread writes served_ without a lock. That holds because nothing reads it until
    // TearDown has joined the thread.
    thread_ = std::thread([this] { served_ = server_->Serve(); });
  }
  // The order matters: Stop makes Serve return, join makes served_ readable, and the server is
  // destroyed before the base fixture takes down what it works on. A test that never called Start
  // has no server_ and skips the first part.
  void TearDown() override {
    if (server_) {
      server_->Stop();
      thread_.join();
      EXPECT_TRUE(served_.ok()) << served_.message();
    }
    server_.reset();
    ServiceTest::TearDown();
  }
  // Each call makes a new client, so no connection is carried over from one request to the next.
  // The 30 second read timeout is far longer than any delay these tests cause.
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    return c;
  }
  // With an empty token the Authorization header is left out altogether, not sent empty. The
  // result is false when no HTTP answer arrived, so callers check it before reading a status.
  httplib::Result Post(const std::string& body, const std::string& token = "") {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return Client().Post("/command", headers, body, "text/xml");
  }

  std::unique_ptr<ComponentServer> server_;
  std::thread thread_;
  Status served_;
  int port_ = 0;
};

// The expected bodies are not written out here: the same request goes to is_execute directly, and
// the two texts must be equal byte for byte.
TEST_P(ComponentServerTest, AnswersAsIsExecuteDoes) {
  Start(ServeOptions{});
  for (const std::string& request :
       {Message("GetResult_Zan", "djid=\"404\" yybh=\"H1\""),
        Message("Mzdj_Zan", "cardid=\"C1\" grbh=\"P1\" yybh=\"H1\" Year=\"2024\""),
        Message("NoSuchCommand_Zan", "yybh=\"H1\""), std::string("<not a message")}) {
    SCOPED_TRACE(request);
    httplib::Result res = Post(request);
    ASSERT_TRUE(res);
    // An unknown command and a text that is no message also get 200, because such failures are
    // told in the reply body and not in the HTTP status.
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/xml; charset=utf-8");
    // An idle connection would hold its worker.
    EXPECT_EQ(res->get_header_value("Connection"), "close");
    std::string in = request, out;
    (void)service().is_execute(in, out);
    EXPECT_EQ(res->body, out);
  }
  // Declared GBK is read as GBK; bytes that are no text get the error answer.
  const std::string declared =
      Utf8ToCodePage("<?xml version=\"1.0\" encoding=\"GBK\"?>" +
                         Message("GetResult_Zan", "djid=\"404\" yybh=\"H1\" operator=\"张三\""),
                     "GBK");
  // The expected body is computed from the same message in UTF-8 without a declaration, so the
  // encoding of the request must make no difference to the answer.
  httplib::Result gbk = Post(declared);
  ASSERT_TRUE(gbk);
  std::string in = Message("GetResult_Zan", "djid=\"404\" yybh=\"H1\" operator=\"张三\""), out;
  (void)service().is_execute(in, out);
  EXPECT_EQ(gbk->body, out);
  // The byte 0xFF occurs in neither UTF-8 nor GBK, so no reading of this body yields text.
  httplib::Result bad = Post("<Command>\xff\xfe\xfd</Command>");
  ASSERT_TRUE(bad);
  EXPECT_NE(bad->body.find("code=\"-1\""), std::string::npos) << bad->body;
  httplib::Result metrics = Client().Get("/metrics");
  ASSERT_TRUE(metrics);
  // The searched text stops right after code=", so the check holds whatever result code the
  // requests above ended with.
  EXPECT_NE(metrics->body.find("zanq_requests_total{command=\"GetResult_Zan\",code=\""),
            std::string::npos)
      << metrics->body;
  httplib::Result health = Client().Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_NE(health->body.find("\"database\":\"reachable\""), std::string::npos);
}

// A 401 means the token is missing or unknown; a 403 means the token is known but does not cover
// this request. The hospital asked for is the yybh attribute in the message, which is compared
// with the one the token stands for.
TEST_P(ComponentServerTest, CredentialsDecideWhoMaySendWhat) {
  const std::string path = db().dir() + "/credentials";
  {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The file holds only SHA-256 digests, while the clients below send the plain token. The star
    // entry covers every hospital.
    std::fprintf(f, "H1 %s\n* %s\n", Sha256Hex("h1-secret").c_str(),
                 Sha256Hex("office-secret").c_str());
    std::fclose(f);
  }
  ServeOptions options;
  options.credentials_file = path;
  Start(options);
  const std::string own = Message("GetResult_Zan", "djid=\"404\" yybh=\"H1\"");
  const std::string foreign = Message("GetResult_Zan", "djid=\"404\" yybh=\"H2\"");
  struct Case {
    const char* what;
    std::string request, token;
    int status;
  };
  // GetData_Zan is refused to H1 although its yybh matches, so owning the hospital is not enough
  // for that command. The counters checked further down depend on this table: it has two 401 rows
  // and two 403 rows, and a new refused row must raise them.
  const Case cases[] = {
      {"no token", own, "", 401},
      {"an unknown token", own, "guess", 401},
      {"its own hospital", own, "h1-secret", 200},
      {"another hospital", foreign, "h1-secret", 403},
      {"the caller's own SQL", Message("GetData_Zan", "yybh=\"H1\""), "h1-secret", 403},
      {"the office for another hospital", foreign, "office-secret", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Result res = Post(c.request, c.token);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    if (c.status == 401) {
      EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer realm=\"zanq\"");
    }
  }
  // Nothing of a token reaches the figures.
  httplib::Headers auth = {{"Authorization", "Bearer office-secret"}};
  httplib::Result metrics = Client().Get("/metrics", auth);
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->status, 200);
  // Both valid tokens contain the word secret, so a single search covers them.
  EXPECT_EQ(metrics->body.find("secret"), std::string::npos);
  // These figures were fetched before the request without a token that ends the test, so that
  // request cannot add to them.
  EXPECT_NE(metrics->body.find("zanq_refused_total{reason=\"forbidden\"} 2"), std::string::npos);
  EXPECT_NE(metrics->body.find("zanq_refused_total{reason=\"unauthorized\"} 2"), std::string::npos);
  EXPECT_EQ(Client().Get("/metrics")->status, 401);
}

// Runs a shell command (openssl making the test's certificates); false when
// it failed.
bool Shell(const std::string& command) {
  // The parentheses make the redirection cover a whole chain such as cd followed by openssl. The
  // cd happens in the child shell and leaves the test's own working directory alone.
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// The SHA-256 fingerprint of a PEM certificate as openssl prints it.
std::string Fingerprint(const std::string& pem) {
  const std::string out = pem + ".fp";
  if (!Shell("openssl x509 -in " + pem + " -noout -fingerprint -sha256 -out " + out)) return "";
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  // Keeps what follows the equals sign, so "Fingerprint=AB:CD" gives "AB:CD". Without an equals
  // sign npos + 1 wraps to 0 and the whole line is returned.
  return line.substr(line.find('=') + 1);
}

// Two checks follow one another here: the handshake demands a certificate signed by the configured
// CA, and then the certificate's fingerprint is looked up in the credentials file to find its
// hospital.
TEST_P(ComponentServerTest, ClientCertificateNamesItsHospital) {
  const std::string d = db().dir() + "/tls";
  std::filesystem::create_directories(d);
  // Without -nodes openssl would ask for a passphrase and the test would have no one to type it.
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The county's CA, another CA, the server's certificate and one client
  // certificate per hospital (and one from the other CA).
  ASSERT_TRUE(Shell("cd " + d + " && openssl req -x509" + key +
                    " -keyout ca.key -out ca.pem -subj /CN=county-ca -days 2"));
  ASSERT_TRUE(Shell("cd " + d + " && openssl req -x509" + key +
                    " -keyout other.key -out other.pem -subj /CN=other-ca -days 2"));
  ASSERT_TRUE(Shell("cd " + d + " && openssl req -x509" + key +
                    " -keyout server.key -out server.pem -subj /CN=127.0.0.1 -days 2"));
  // Each name gets its own key and certificate, so the fingerprints differ although the subjects
  // are the same.
  for (const auto& [name, ca] :
       {std::pair{"h1", "ca"}, std::pair{"h2", "ca"}, std::pair{"stranger", "other"}}) {
    ASSERT_TRUE(Shell("cd " + d + " && openssl req" + key + " -keyout " + name + ".key -out " +
                      name + ".csr -subj /CN=H1 && openssl x509 -req -in " + name + ".csr -CA " +
                      ca + ".pem -CAkey " + ca + ".key -CAcreateserial -out " + name +
                      ".pem -days 2"));
  }
  // Every client certificate says CN=H1: only the credentials file decides.
  const std::string credentials = d + "/credentials";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Start loads it. H3's token and H4's fingerprint are listed on purpose: being listed must not
  // help a client that fails the handshake.
  std::ofstream(credentials) << "H1 cert:" << Fingerprint(d + "/h1.pem")
                             << "\nH2 cert:" << Fingerprint(d + "/h2.pem") << "\nH3 "
                             << Sha256Hex("h3-secret")
                             << "\nH4 cert:" << Fingerprint(d + "/stranger.pem") << "\n";
  ServeOptions options;
  options.credentials_file = credentials;
  options.tls_certificate = d + "/server.pem";
  options.tls_key = d + "/server.key";
  options.tls_client_ca = d + "/ca.pem";
  Start(options);

  const std::string own = Message("GetResult_Zan", "djid=\"404\" yybh=\"H1\"");
  // Sends the H1 request whoever the client is, so only the certificate and token vary. An empty
  // name gives a client with no certificate.
  auto post = [&](const std::string& who, const std::string& token) {
    std::unique_ptr<httplib::SSLClient> client =
        who.empty() ? std::make_unique<httplib::SSLClient>("127.0.0.1", port_)
                    : std::make_unique<httplib::SSLClient>(
                          "127.0.0.1", port_, d + "/" + who + ".pem", d + "/" + who + ".key");
    // The server's certificate is self-signed and the client is not told to trust it; with
    // verification on, the client would break off before the server's checks were reached.
    client->enable_server_certificate_verification(false);
    client->set_read_timeout(30, 0);
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return client->Post("/command", headers, own, "text/xml");
  };
  struct Case {
    const char* what;
    std::string who, token;
    int status;  // 0: the handshake refuses the connection
  };
  const Case cases[] = {
      {"its hospital's certificate", "h1", "", 200},
      {"another hospital's certificate", "h2", "", 403},
      {"a certificate of another CA, though listed", "stranger", "", 0},
      {"no certificate", "", "", 0},
      {"no certificate, with a known token", "", "h3-secret", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Result res = post(c.who, c.token);
    // Under TLS 1.3 a client may finish its side of the handshake before the refusal arrives, and
    // then fails on reading. Either way there is no HTTP answer, so the result is empty.
    if (c.status == 0) {
      EXPECT_FALSE(res);
      continue;
    }
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status) << res->body;
  }
}

TEST_P(ComponentServerTest, ServiceOutlivingItsTimeLimitRunsToItsEndAfterThe504) {
  // The first request's claim look-up takes a second; the limit is 300 ms.
  auto delayed = std::make_shared<std::atomic<int>>(0);
  ServeOptions options;
  // With a single worker the second request has to wait for the first service to end, which is
  // what makes the order below certain.
  options.threads = 1;
  options.request_time_limit = std::chrono::milliseconds(300);
  // The hook runs on the server's threads, hence the atomic, and shares ownership of the counter.
  // fetch_add returns the old value, which is 0 for the first matching statement only; other
  // statements do not count, and the second request's look-up is not delayed.
  options.statement_hook = [delayed](std::string_view sql) {
    if (sql.find("FROM NB_BXJL a JOIN NB_BXJL2") != std::string_view::npos &&
        delayed->fetch_add(1) == 0) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return Status::Ok();
  };
  Start(options);
  // Counts the log rows written when a database connection is closed, used here as the sign that a
  // service has ended. A value that is no integer gives -1.
  auto disconnects = [&] {
    return Scalar("SELECT count(*) FROM SS_LOG WHERE JLWB = ?", {std::string("断开数据库连接")})
        .as_integer()
        .value_or(-1);
  };
  const int64_t before = disconnects();
  const std::string request = Message("GetResult_Zan", "djid=\"404\" yybh=\"H1\"");
  httplib::Result late = Post(request);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 504);
  CommandMessage reply;
  // The 504 still carries a complete message that callers can parse, with code -1 and the text for
  // unfinished work.
  ASSERT_TRUE(reply.ParseFromString(late->body).ok()) << late->body;
  EXPECT_EQ(reply.GetMessage(), "<xmldata code=\"-1\" msg=\"" + std::string(kUnfinishedText) +
                                    "\"><result/></xmldata>");
  // The service had not ended when the answer went out...
  EXPECT_EQ(disconnects(), before);
  // ...and ends before the worker serves the next request, which is
  // answered as is_execute answers it.
  httplib::Result next = Post(request);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  // One row is from the late service and one from this request. The count is taken before the
  // direct is_execute call below, so that call cannot change it.
  EXPECT_EQ(disconnects(), before + 2);
  std::string in = request, out;
  (void)service().is_execute(in, out);
  EXPECT_EQ(next->body, out);
  httplib::Result metrics = Client().Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("zanq_requests_total{command=\"GetResult_Zan\",code=\"timeout\"} 1"),
            std::string::npos)
      << metrics->body;
}

// The refusal comes from Create, before any port is bound, so this test does without Start.
TEST_P(ComponentServerTest, WithoutCredentialsOnlyLoopback) {
  ServeOptions options;
  options.host = "0.0.0.0";
  Result<std::unique_ptr<ComponentServer>> created = ComponentServer::Create(options);
  ASSERT_FALSE(created.ok());
  EXPECT_NE(created.status().message().find("loopback"), std::string::npos);
}

// Create succeeds because it does not claim the port; Bind does. On Linux, two listeners that both
// set SO_REUSEPORT could share a port and split the connections between them, which this test
// rules out.
TEST_P(ComponentServerTest, SecondServerCannotTakeTheSamePort) {
  Start(ServeOptions{});
  ServeOptions same;
  same.port = port_;
  Result<std::unique_ptr<ComponentServer>> second = ComponentServer::Create(same);
  ASSERT_TRUE(second.ok()) << second.status().message();
  Result<int> bound = (*second)->Bind();
  ASSERT_FALSE(bound.ok());
  EXPECT_NE(bound.status().message().find("cannot listen on 127.0.0.1:" + std::to_string(port_)),
            std::string::npos)
      << bound.status().message();
}

// The padding alone is 4096 bytes against a limit of 2048. The small request afterwards shows that
// the refusal leaves the server working.
TEST_P(ComponentServerTest, LargeRequestIsRefusedUnread) {
  ServeOptions options;
  options.max_request_bytes = 2048;
  Start(options);
  httplib::Result res = Post(Message("GetResult_Zan", "pad=\"" + std::string(4096, 'x') + "\""));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  httplib::Result small = Post(Message("GetResult_Zan", "djid=\"1\" yybh=\"H1\""));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200);
}

TEST_P(ComponentServerTest, BusyServerSaysRetryAfter) {
  ServeOptions options;
  options.threads = 1;
  // No request may wait in line, so whatever arrives while the one worker is busy is turned away
  // at once.
  options.queue = 0;
  // Must stay well above the 200 ms pause below, or the half-sent request would time out and free
  // the worker before the second client arrives.
  options.io_timeout_seconds = 3;
  Start(options);
  // A client that sends half a request holds the only worker.
  int slow = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The blank line that ends the headers is missing, so the worker goes on reading. The length
  // sent leaves out the string's closing NUL.
  const char partial[] = "POST /command HTTP/1.1\r\nHost: x\r\n";
  ASSERT_GT(::send(slow, partial, sizeof partial - 1, 0), 0);
  // Gives the server time to hand the slow connection to its worker before the next request comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  httplib::Result res = Post(Message("GetResult_Zan", "djid=\"1\" yybh=\"H1\""));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
  EXPECT_EQ(res->get_header_value("Retry-After"), "1");
  ::close(slow);
  // Once the worker is free again the server answers.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The 300 ms are enough because closing the socket ends the worker's read; it does not have to
  // sit out the 3 second timeout.
  httplib::Result later = Post(Message("GetResult_Zan", "djid=\"1\" yybh=\"H1\""));
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 200);
}

// TEST_P cases run only when their suite is instantiated, so without this line none of the tests
// above would execute.
ZANQ_INSTANTIATE_DB_TEST(ComponentServerTest);

}  // namespace
}  // namespace zanq::server
