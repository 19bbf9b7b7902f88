#pragma once
// The component server behind `zanq serve`: the command messages of a
// county's hospitals over HTTP, answered by is_execute as the message bus
// would answer them.
//
//   POST /command   body: a command message (UTF-8, or the encoding its
//                   declaration or byte-order mark names); answer: the reply
//                   message of is_execute (text/xml; charset=utf-8)
//   GET  /health    200 when the database answers, 503 when not (JSON)
//   GET  /metrics   the figures of metrics.h (Prometheus text format)
//
// Workers. Each worker thread owns its application context and service
// object, as an apartment does: a request runs on one worker from start to
// end, and a worker serves one request at a time. At most `queue` requests
// wait for a worker; beyond that a request is answered 503 with Retry-After
// at once, so the wait never grows without bound. Requests larger than
// `max_request_bytes` are answered 413; a client that sends too slowly is
// cut off after `io_timeout_seconds`. A request whose service has not ended
// within `request_time_limit` is answered 504 with the error reply of its
// command (code -1, kUnfinishedText): the service is never stopped half way
// but runs on to its commit or rollback on the worker's apartment
// (apartment.h), and the worker takes no other request before it has
// ended. Its outcome is not known when the answer goes out; a hospital
// learns it as after any lost answer (GetResult_Zan for a settlement).
//
// Who may send. With a credentials file (credentials.h) every request needs
// a known credential (401 otherwise): a client certificate the file lists,
// or "Authorization: Bearer <token>" of a token it lists. command_rights.h
// then decides what it may send (403 otherwise) before any service runs.
// Without one the server refuses to listen anywhere but on a loopback
// address. With a certificate and key the server speaks TLS only; with a
// client CA as well, the handshake asks every client for a certificate that
// CA issued and refuses a connection that has none or another.
//
// Stopping. Stop() (from any thread, e.g. on SIGTERM) stops accepting;
// the requests being served and those waiting finish, then Serve() returns.
// A Stop() that comes before Serve() has begun makes Serve() return at once.
//
// Thread rules: Create, Bind and Serve on one thread; Stop from any thread.

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/db/transaction.h"
#include "platform/status.h"
#include "server/credentials.h"
#include "server/metrics.h"
#include "server/peer_transport.h"

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace zanq::server {

struct ServeOptions {
  std::string dir;  // working directory: qelm.ini, qelm_zan.ini, log/
  std::string host = "127.0.0.1";
  int port = 8420;  // 0: any free port (Bind tells which)
  int threads = 4;
  int queue = 32;
  size_t max_request_bytes = 4u << 20;
  int io_timeout_seconds = 30;
  // Seconds a connection may stay open, idle, for the client's next
  // request; 0 closes it after each answer. A connection kept open holds its
  // worker while it waits, so with more hospitals than workers the others
  // would wait behind idle connections.
  int keep_alive_seconds = 0;
  // The time a request's service may take before the request is answered
  // 504 (see below).
  std::chrono::milliseconds request_time_limit{std::chrono::seconds(60)};
  std::string credentials_file;          // "" for none (loopback only)
  std::string tls_certificate, tls_key;  // both or neither
  std::string tls_client_ca;             // PEM file of the CA of client certificates
  std::map<std::string, Peer> peers;     // forwarding targets by service name
  int peer_timeout_seconds = 30;
  // Tests: seen before every statement of every worker's session.
  StatementHook statement_hook;
};

// The message of the answer to a request whose service did not end within
// its time limit.
inline constexpr char kUnfinishedText[] =
    "请求处理超时：服务仍在执行，结果未知；请稍后用GetResult_Zan按流水号查询结算结果";

// Reads the options of `path` (an INI file; see docs/zanq-serve.conf):
// section "serve" with the keys of ServeOptions, and one section
// "peer <name>" per name listed in serve's "peers" key (url, token_file).
// Values not in the file keep the defaults in `options`.
Status LoadServeConfig(const std::string& path, ServeOptions& options);

class ComponentServer {
 public:
  // Checks the options (credentials readable, loopback without them, a
  // working directory with the INI file) and builds the server.
  static Result<std::unique_ptr<ComponentServer>> Create(const ServeOptions& options);
  ~ComponentServer();

  // Binds the listening socket; the port bound.
  Result<int> Bind();
  // Serves until Stop(). REQUIRES: Bind succeeded.
  Status Serve();
  void Stop();

  const Metrics& metrics() const { return *metrics_; }

 private:
  explicit ComponentServer(const ServeOptions& options);
  void Route();
  // The hospital of the request's credential ("*" without credentials
  // configured); nullopt when it has no known one.
  std::optional<std::string> Authenticate(const httplib::Request& req) const;

  ServeOptions options_;
  Credentials credentials_;
  std::unique_ptr<Metrics> metrics_;
  std::shared_ptr<HttpBusTransport> peers_;
  std::unique_ptr<httplib::Server> http_;
  int listening_socket_ = -1;  // the socket Bind bound (owned by http_)
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> serving_{false};  // Serve() has begun and not yet returned
  static constexpr int kListenBacklog = 1024;
};

}  // namespace zanq::server
