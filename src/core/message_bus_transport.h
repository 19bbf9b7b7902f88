#pragma once
// BusTransport: how an Agent's request reaches the hospital's message bus
// and how the reply comes back. The component only ever sends one request
// and blocks for its reply (SendRecv); what carries the texts is pluggable.
//
// InProcessTransport is the fake: it records every request text and answers
// from a script of replies (or from a handler, e.g. another service object's
// is_execute). FaultInjectingTransport wraps any transport and makes chosen
// sends fail, to reach the error paths of the callers.
//
// Thread rules: both implementations here may be shared between threads
// (each call locks); an Agent itself is used by one thread.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace zanq {

class BusTransport {
 public:
  virtual ~BusTransport() = default;
  // Delivers the whole text of one request message and waits for the text
  // of the reply message. An error Status when nothing came back.
  virtual Result<std::string> SendRecv(std::string_view request) = 0;
};

class InProcessTransport : public BusTransport {
 public:
  using Handler = std::function<Result<std::string>(std::string_view request)>;

  Result<std::string> SendRecv(std::string_view request) override;

  // Scripted answers, used in order, one per send.
  void QueueReply(std::string reply_text);
  // A reply message whose body is `body` and whose extended header msgType
  // is `msg_type`, as a service object of the bus would answer.
  void QueueReplyBody(std::string_view body, int msg_type);
  // A send that fails with `error` (nothing comes back).
  void QueueFailure(std::string error);
  // Answers the sends for which nothing is queued. Without a handler such a
  // send fails with "no reply is scripted for the message bus request".
  void set_handler(Handler handler);

  // Every request text received, in order (failed sends included).
  std::vector<std::string> sent() const;
  size_t pending_replies() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> sent_;
  std::deque<Result<std::string>> replies_;
  Handler handler_;
};

class FaultInjectingTransport : public BusTransport {
 public:
  // REQUIRES: inner != nullptr
  explicit FaultInjectingTransport(std::shared_ptr<BusTransport> inner);

  Result<std::string> SendRecv(std::string_view request) override;

  // The next `count` sends fail with `error` without reaching the inner
  // transport.
  void FailNextSends(int count, std::string error);
  // Sends let through to the inner transport so far.
  int delivered() const;

 private:
  std::shared_ptr<BusTransport> inner_;
  mutable std::mutex mu_;
  int fail_count_ = 0;
  std::string error_;
  int delivered_ = 0;
};

}  // namespace zanq
