#include "server/component_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/app_context.h"
#include "core/command_table.h"
#include "core/connection.h"
#include "core/message_bus.h"
#include "core/n_qelm_dll.h"
#include "platform/db/connection_pool.h"
#include "platform/text/ini_file.h"
#include "platform/xml/xml_document.h"
#include "platform/xml/xml_encoding.h"
#include "server/apartment.h"
#include "server/command_rights.h"

namespace zanq::server {
namespace {

// Set on the threads that only answer "overloaded".
thread_local bool t_rejecting = false;

// The worker's apartment (its service object on its own application
// context), made at the worker's first request.
thread_local std::unique_ptr<Apartment> t_apartment;

Apartment& WorkerApartment(const std::shared_ptr<HttpBusTransport>& peers,
                           const StatementHook& hook) {
  if (!t_apartment) t_apartment = std::make_unique<Apartment>(peers, hook);
  return *t_apartment;
}

// A worker whose last request outlived its time limit takes no other
// connection before that service has ended.
void AwaitWorkerApartment() {
  if (t_apartment) t_apartment->WaitIdle();
}

// The worker threads, each serving one connection at a time, and the
// bounded wait in front of them. A connection that finds the wait full is
// handed to the rejecting thread, which answers 503 without reading more
// than the request's head.
class BoundedTaskQueue : public httplib::TaskQueue {
 public:
  // Starts one thread more than the workers asked for: the extra one serves overflow_ and is left
  // out of idle_, so it never counts as room for a job.
  BoundedTaskQueue(int workers, int capacity)
      : capacity_(static_cast<size_t>(capacity)), idle_(static_cast<size_t>(workers)) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(jobs_, false); });
    threads_.emplace_back([this] { Work(overflow_, true); });
  }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // A connection may wait when a worker is free to take it or the wait
      // has room.
      if (jobs_.size() < capacity_ + idle_) {
        // With 4 workers and a capacity of 10, up to 14 jobs may sit here while all workers are
        // idle, but only 10 once all are busy. A capacity of 0 still admits a job when a worker is
        // free to take it.
        jobs_.push_back(std::move(fn));
      } else {
        overflow_.push_back(std::move(fn));
      }
    }
    // Workers and the rejecting thread wait on the same condition variable. Waking just one could
    // pick a thread whose own queue is empty, and the new job would be left lying.
    ready_.notify_all();
  }

  // The flag is set under the lock so that a thread about to wait cannot miss it. The joins happen
  // outside the lock, since the threads need it to drain their queues and leave.
  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      shutdown_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void Work(std::deque<std::function<void()>>& queue, bool rejecting) {
    t_rejecting = rejecting;
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mu_);
        ready_.wait(lock, [&] { return shutdown_ || !queue.empty(); });
        // What is waiting is still served after a stop.
        if (queue.empty()) return;
        fn = std::move(queue.front());
        queue.pop_front();
        if (!rejecting) --idle_;
      }
      fn();
      if (!rejecting) AwaitWorkerApartment();
      if (!rejecting) {
        std::lock_guard<std::mutex> lock(mu_);
        ++idle_;
      }
    }
  }

  const size_t capacity_;
  // Guards both queues, idle_ and shutdown_.
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_, overflow_;
  size_t idle_;  // workers not serving a connection
  bool shutdown_ = false;
  std::vector<std::thread> threads_;
};

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// The reply is_execute's error trap gives (code -1, `text`), for a request
// whose service did not end within its time limit.
std::string UnfinishedReply(const RequestIdentity& identity, const std::string& text) {
  int msg_type = 1;
  for (const ForwardingPrefix& f : ForwardingPrefixes()) {
    if (identity.service_id.rfind(f.prefix, 0) == 0) msg_type = f.msg_type;
  }
  for (const DispatchedCommand& c : DispatchedCommands()) {
    if (c.name == identity.service_id) msg_type = c.msg_type;
  }
  XmlDocument doc;
  (void)doc.LoadXml("<xmldata/>");
  XmlNode answer = doc.document_element();
  answer.SetAttribute("code", "-1");
  answer.SetAttribute("msg", text);
  answer.AppendChild(doc.CreateElement("result"));
  CommandMessage reply;
  reply.SetExtendHeader("msgType", msg_type);
  reply.SetMessage(answer.xml());
  return reply.ToString();
}

// The answer's code in a reply message ("" when it has none).
std::string AnswerCode(const std::string& reply) {
  CommandMessage message;
  if (!message.ParseFromString(reply).ok() || !message.body_is_markup()) return "";
  XmlDocument body;
  if (!body.LoadXml(message.GetMessage()).ok()) return "";
  return body.document_element().GetAttribute("code").value_or("");
}

void Plain(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// The session of the service's INI file, connected and probed as
// f_check_dbstatus probes; disconnected again.
bool DatabaseAnswers() {
  // Relative names, found in the working directory that Create has entered and where it required
  // one of the two to exist.
  const std::string ini = FileExists("qelm_zan.ini") ? "qelm_zan.ini" : "qelm.ini";
  Transaction probe;
  ConfigureSessionFromIni(probe, ini, "database");
  probe.Connect();
  if (probe.SQLCode != 0) return false;
  std::optional<int64_t> count;
  // The condition matches no row, so the count itself says nothing; what matters is whether the
  // statement ran without an error.
  probe.SelectInto("select count ( *) from sysobjects where 1 =0", {}, {&count});
  const bool ok = probe.SQLCode != -1;
  probe.Disconnect();
  return ok;
}

}  // namespace

Status LoadServeConfig(const std::string& path, ServeOptions& o) {
  if (!FileExists(path)) return Status::Error("cannot read the configuration file " + path);
  auto text = [&](const char* section, const char* key, const std::string& fallback) {
    return ReadProfileString(path, section, key, fallback);
  };
  auto number = [&](const char* key, long fallback, long low, long high, long& out) -> Status {
    const std::string value = text("serve", key, std::to_string(fallback));
    char* end = nullptr;
    long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n < low || n > high) {
      return Status::Error(path + ": serve." + key + " must be a whole number from " +
                           std::to_string(low) + " to " + std::to_string(high));
    }
    out = n;
    return Status::Ok();
  };
  o.dir = text("serve", "dir", o.dir);
  std::string listen = text("serve", "listen", "");
  long port = o.port, threads = o.threads, queue = o.queue, timeout = o.io_timeout_seconds,
       max_bytes = static_cast<long>(o.max_request_bytes), peer_timeout = o.peer_timeout_seconds,
       keep_alive = o.keep_alive_seconds,
       request_seconds = static_cast<long>(
           std::chrono::duration_cast<std::chrono::seconds>(o.request_time_limit).count());
  for (Status s :
       {number("threads", threads, 1, 256, threads), number("queue", queue, 0, 100000, queue),
        number("io_timeout", timeout, 1, 3600, timeout),
        number("request_timeout", request_seconds, 1, 3600, request_seconds),
        number("keep_alive", keep_alive, 0, 60, keep_alive),
        number("max_request_bytes", max_bytes, 1024, 256l << 20, max_bytes),
        number("peer_timeout", peer_timeout, 1, 3600, peer_timeout)}) {
    if (!s.ok()) return s;
  }
  if (!listen.empty()) {
    size_t colon = listen.rfind(':');
    char* end = nullptr;
    port = colon == std::string::npos ? -1 : std::strtol(listen.c_str() + colon + 1, &end, 10);
    if (colon == std::string::npos || *end != '\0' || port < 0 || port > 65535) {
      return Status::Error(path + ": serve.listen must be HOST:PORT");
    }
    o.host = listen.substr(0, colon);
  }
  o.port = static_cast<int>(port);
  o.threads = static_cast<int>(threads);
  o.queue = static_cast<int>(queue);
  o.io_timeout_seconds = static_cast<int>(timeout);
  o.request_time_limit = std::chrono::seconds(request_seconds);
  o.keep_alive_seconds = static_cast<int>(keep_alive);
  o.max_request_bytes = static_cast<size_t>(max_bytes);
  o.peer_timeout_seconds = static_cast<int>(peer_timeout);
  o.credentials_file = text("serve", "credentials", o.credentials_file);
  o.tls_certificate = text("serve", "tls_certificate", o.tls_certificate);
  o.tls_key = text("serve", "tls_key", o.tls_key);
  o.tls_client_ca = text("serve", "tls_client_ca", o.tls_client_ca);
  std::string names = text("serve", "peers", "");
  size_t start = 0;
  while (start <= names.size()) {
    size_t comma = names.find(',', start);
    std::string name =
        names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (!name.empty()) {
      const std::string section = "peer " + name;
      Peer peer;
      peer.url = text(section.c_str(), "url", "");
      if (peer.url.empty()) return Status::Error(path + ": [" + section + "] has no url");
      // The peer's token is kept in a file of its own, readable only by the
      // server's account, so the configuration holds no secret.
      const std::string token_file = text(section.c_str(), "token_file", "");
      if (!token_file.empty()) {
        std::ifstream in(token_file);
        if (!in || !std::getline(in, peer.token)) {
          return Status::Error(path + ": cannot read the token file of peer " + name);
        }
        while (!peer.token.empty() && (peer.token.back() == '\r' || peer.token.back() == ' ')) {
          peer.token.pop_back();
        }
      }
      o.peers[name] = std::move(peer);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return Status::Ok();
}

ComponentServer::ComponentServer(const ServeOptions& options) : options_(options) {}

ComponentServer::~ComponentServer() = default;

Result<std::unique_ptr<ComponentServer>> ComponentServer::Create(const ServeOptions& options) {
  using R = Result<std::unique_ptr<ComponentServer>>;
  if (options.threads < 1) return R::Error("at least one worker thread is needed");
  if (options.tls_certificate.empty() != options.tls_key.empty()) {
    return R::Error("a TLS certificate needs its key, and a key its certificate");
  }
  if (!options.tls_client_ca.empty() &&
      (options.tls_certificate.empty() || options.credentials_file.empty())) {
    return R::Error(
        "client certificates need the server's own TLS certificate and a credentials file "
        "naming each certificate's hospital");
  }
  std::unique_ptr<ComponentServer> server(new ComponentServer(options));
  if (!options.credentials_file.empty()) {
    Result<Credentials> credentials = Credentials::Load(options.credentials_file);
    if (!credentials.ok()) return R::Error(credentials.status().message());
    if (credentials->empty()) {
      return R::Error("the credentials file " + options.credentials_file + " holds no credential");
    }
    server->credentials_ = std::move(credentials).value();
  } else if (!IsLoopback(options.host)) {
    return R::Error(
        "without a credentials file the server listens on a loopback address only, "
        "not on " +
        options.host);
  }
  if (!options.dir.empty()) {
    std::error_code ec;
    std::filesystem::current_path(options.dir, ec);
    if (ec)
      return R::Error("cannot enter the working directory " + options.dir + ": " + ec.message());
  }
  if (!FileExists("qelm_zan.ini") && !FileExists("qelm.ini")) {
    return R::Error("the working directory holds neither qelm_zan.ini nor qelm.ini");
  }
  if (!options.peers.empty()) {
    server->peers_ =
        std::make_shared<HttpBusTransport>(options.peers, options.peer_timeout_seconds);
  }
  if (options.tls_certificate.empty()) {
    server->http_ = std::make_unique<httplib::Server>();
  } else {
    if (!options.tls_client_ca.empty() && !FileExists(options.tls_client_ca)) {
      return R::Error("cannot read the client CA file " + options.tls_client_ca);
    }
    auto tls = std::make_unique<httplib::SSLServer>(
        options.tls_certificate.c_str(), options.tls_key.c_str(),
        options.tls_client_ca.empty() ? nullptr : options.tls_client_ca.c_str());
    if (!tls->is_valid()) {
      return R::Error(
          "the TLS certificate " + options.tls_certificate + ", its key " + options.tls_key +
          (options.tls_client_ca.empty() ? "" : " or the client CA " + options.tls_client_ca) +
          " cannot be used");
    }
    server->http_ = std::move(tls);
  }
  server->metrics_ = std::make_unique<Metrics>(options.threads, options.queue);
  server->Route();
  return server;
}

void ComponentServer::Route() {
  const int threads = options_.threads;
  const int queue = options_.queue;
  http_->new_task_queue = [threads, queue] { return new BoundedTaskQueue(threads, queue); };
  http_->set_payload_max_length(options_.max_request_bytes);
  http_->set_read_timeout(options_.io_timeout_seconds, 0);
  http_->set_write_timeout(options_.io_timeout_seconds, 0);
  if (options_.keep_alive_seconds > 0) {
    http_->set_keep_alive_timeout(options_.keep_alive_seconds);
    http_->set_keep_alive_max_count(1000);
  } else {
    // Every answer says "Connection: close" and frees its worker at once.
    http_->set_keep_alive_max_count(1);
  }
  // The answer's head and body go out as two writes: without this the body
  // would wait for the client's delayed acknowledgement of the head.
  http_->set_tcp_nodelay(true);
  // The listening socket: the library's own options would let a second
  // server bind the same port and share its connections unnoticed; an
  // address in TIME_WAIT after a restart may be bound again.
  http_->set_socket_options([this](int sock) {
    int yes = 1;
    (void)::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening_socket_ = sock;
  });

  http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (t_rejecting) {
      metrics_->CountRefusal("overloaded");
      res.set_header("Retry-After", "1");
      res.set_header("Connection", "close");
      Plain(res, 503, "the server is busy; try again");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Content-Length")) {
      const std::string length = req.get_header_value("Content-Length");
      if (length.size() > 12 || std::stoull("0" + length) > options_.max_request_bytes) {
        metrics_->CountRefusal("too_large");
        res.set_header("Connection", "close");
        Plain(
            res, 413,
            "the request is larger than " + std::to_string(options_.max_request_bytes) + " bytes");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  http_->Post("/command", [this](const httplib::Request& req, httplib::Response& res) {
    metrics_->Enter();
    const auto start = std::chrono::steady_clock::now();
    struct Leave {
      Metrics& m;
      ~Leave() { m.Leave(); }
    } leave{*metrics_};

    std::optional<std::string> who = Authenticate(req);
    if (!who) {
      metrics_->CountRefusal("unauthorized");
      res.set_header("WWW-Authenticate", "Bearer realm=\"zanq\"");
      Plain(res, 401, "a known client certificate or bearer token is needed");
      return;
    }
    const std::string hospital = *who;
    // The body is read in the encoding it is marked or declared in, as
    // zanq exec reads a file; the rights are judged on the very text that
    // is_execute then runs.
    Result<std::string> text = XmlBytesToUtf8(req.body);
    RequestIdentity identity;
    // What the service reads and writes outlives this handler when the
    // service outlives its time limit.
    struct Exchange {
      std::string in, out;
    };
    auto exchange = std::make_shared<Exchange>();
    std::function<void(n_qelm_dll&)> job;
    if (!text.ok()) {
      job = [exchange, reason = text.error()](n_qelm_dll& service) {
        (void)service.UnreadableReply(reason, exchange->out);
      };
    } else {
      exchange->in = std::move(text).value();
      identity = IdentifyRequest(exchange->in);
      if (std::optional<std::string> refusal = RefusalFor(identity, hospital)) {
        metrics_->CountRefusal("forbidden");
        Plain(res, 403, *refusal);
        return;
      }
      job = [exchange](n_qelm_dll& service) {
        (void)service.is_execute(exchange->in, exchange->out);
      };
    }
    Apartment& apartment = WorkerApartment(peers_, options_.statement_hook);
    apartment.WaitIdle();
    const std::string command = identity.readable ? identity.command : "(unreadable)";
    if (!apartment.Run(std::move(job), options_.request_time_limit)) {
      // The service runs on to the end of its unit of work: it commits or
      // rolls back, and the worker waits for it before its next request.
      // Whether it commits is not known now, so the answer says so.
      res.status = 504;
      res.set_header("Connection", "close");
      res.set_content(UnfinishedReply(identity, kUnfinishedText), "text/xml; charset=utf-8");
      metrics_->CountRequest(
          command, "timeout",
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      return;
    }
    const std::string& out = exchange->out;
    const std::string code = AnswerCode(out);
    res.set_content(out, "text/xml; charset=utf-8");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    metrics_->CountRequest(command, code, seconds);
  });

  http_->Get("/health", [this](const httplib::Request&, httplib::Response& res) {
    const bool up = DatabaseAnswers();
    if (!up) metrics_->CountDatabaseError();
    const PoolFigures pool = ConnectionPool::Shared().Figures();
    res.status = up ? 200 : 503;
    res.set_content(std::string("{\"status\":\"") + (up ? "ok" : "unavailable") +
                        "\",\"database\":\"" + (up ? "reachable" : "unreachable") +
                        "\",\"workers\":" + std::to_string(options_.threads) +
                        ",\"in_flight\":" + std::to_string(metrics_->in_flight()) +
                        ",\"queue_capacity\":" + std::to_string(options_.queue) +
                        ",\"pool\":{\"idle\":" + std::to_string(pool.idle) + ",\"in_use\":" +
                        std::to_string(pool.in_use) + ",\"opened\":" + std::to_string(pool.opened) +
                        ",\"reused\":" + std::to_string(pool.reused) +
                        ",\"discarded\":" + std::to_string(pool.discarded) + "}}\n",
                    "application/json");
  });

  http_->Get("/metrics", [this](const httplib::Request& req, httplib::Response& res) {
    if (!Authenticate(req)) {
      metrics_->CountRefusal("unauthorized");
      res.set_header("WWW-Authenticate", "Bearer realm=\"zanq\"");
      Plain(res, 401, "a known client certificate or bearer token is needed");
      return;
    }
    res.set_content(metrics_->Render(), "text/plain; version=0.0.4");
  });
}

std::optional<std::string> ComponentServer::Authenticate(const httplib::Request& req) const {
  if (credentials_.empty()) return std::string(kAnyHospital);
  // A certificate the handshake verified names its hospital when the
  // credentials file lists it; a request without one may still carry a
  // token.
  if (req.ssl != nullptr) {
    if (X509* certificate = SSL_get1_peer_certificate(req.ssl)) {
      unsigned char fingerprint[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      const bool digested = X509_digest(certificate, EVP_sha256(), fingerprint, &length) == 1;
      X509_free(certificate);
      if (digested) {
        if (std::optional<std::string> hospital = credentials_.HospitalOfCertificate(
                std::string_view(reinterpret_cast<const char*>(fingerprint), length))) {
          return hospital;
        }
      }
    }
  }
  const std::string auth = req.get_header_value("Authorization");
  if (auth.rfind("Bearer ", 0) != 0) return std::nullopt;
  return credentials_.HospitalOf(auth.substr(7));
}

Result<int> ComponentServer::Bind() {
  int port = options_.port;
  if (port == 0) {
    port = http_->bind_to_any_port(options_.host.c_str());
    if (port < 0) port = 0;
  } else if (!http_->bind_to_port(options_.host.c_str(), port)) {
    port = 0;
  }
  if (port <= 0) {
    return Result<int>::Error("cannot listen on " + options_.host + ":" +
                              std::to_string(options_.port));
  }
  // The library listens with a backlog of 5: hospitals connecting at once
  // beyond that would have their connection attempts dropped and retried
  // only a second later. Listening again on the bound socket widens it.
  if (listening_socket_ >= 0 && ::listen(listening_socket_, kListenBacklog) != 0) {
    return Result<int>::Error("cannot listen on " + options_.host + ":" + std::to_string(port) +
                              ": " + std::strerror(errno));
  }
  return port;
}

Status ComponentServer::Serve() {
  serving_ = true;
  if (stop_requested_) {
    serving_ = false;
    return Status::Ok();
  }
  const bool listened = http_->listen_after_bind();
  serving_ = false;
  if (!listened && !stop_requested_) {
    return Status::Error("the server stopped with an error on " + options_.host);
  }
  return Status::Ok();
}

void ComponentServer::Stop() {
  stop_requested_ = true;
  // The library's stop only reaches a server that is already accepting: a
  // stop that comes while Serve() is starting waits for it to accept.
  while (serving_ && !http_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  http_->stop();
}

}  // namespace zanq::server
