/*
 * Two BusTransport implementations that need no real bus: one records requests and answers from a
 * queue or a handler, the other fails a set number of sends before passing the rest to an inner
 * transport. Each guards its own state with a mutex and releases it before calling foreign code.
 */
#include "core/message_bus_transport.h"

#include <utility>

#include "core/message_bus.h"

namespace zanq {

Result<std::string> InProcessTransport::SendRecv(std::string_view request) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Recorded before an answer is chosen, so failed sends are listed too.
    sent_.emplace_back(request);
    // Queued replies take precedence over the handler.
    if (!replies_.empty()) {
      Result<std::string> reply = std::move(replies_.front());
      replies_.pop_front();
      return reply;
    }
    handler = handler_;
  }
  // The handler runs unlocked: it may itself send through this transport.
  if (handler) return handler(request);
  return Result<std::string>::Error("no reply is scripted for the message bus request");
}

void InProcessTransport::QueueReply(std::string reply_text) {
  std::lock_guard<std::mutex> lock(mu_);
  replies_.emplace_back(std::move(reply_text));
}

void InProcessTransport::QueueReplyBody(std::string_view body, int msg_type) {
  CommandMessage reply;
  reply.SetExtendHeader("msgType", msg_type);
  reply.SetMessage(body);
  // No lock is taken here, since QueueReply locks mu_ itself and a std::mutex cannot be locked
  // twice by one thread.
  QueueReply(reply.ToString());
}

void InProcessTransport::QueueFailure(std::string error) {
  std::lock_guard<std::mutex> lock(mu_);
  replies_.emplace_back(Status::Error(std::move(error)));
}

void InProcessTransport::set_handler(Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handler_ = std::move(handler);
}

std::vector<std::string> InProcessTransport::sent() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sent_;
}

size_t InProcessTransport::pending_replies() const {
  std::lock_guard<std::mutex> lock(mu_);
  return replies_.size();
}

FaultInjectingTransport::FaultInjectingTransport(std::shared_ptr<BusTransport> inner)
    : inner_(std::move(inner)) {}

Result<std::string> FaultInjectingTransport::SendRecv(std::string_view request) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // After FailNextSends(2, ...) two sends fail and the third goes through; a count of 0 or less
    // fails none.
    if (fail_count_ > 0) {
      --fail_count_;
      return Result<std::string>::Error(error_);
    }
    // Counted before the inner call, so a send that the inner transport fails counts as well.
    ++delivered_;
  }
  return inner_->SendRecv(request);
}

void FaultInjectingTransport::FailNextSends(int count, std::string error) {
  std::lock_guard<std::mutex> lock(mu_);
  // Replaces any remaining count instead of adding to it.
  fail_count_ = count;
  error_ = std::move(error);
}

int FaultInjectingTransport::delivered() const {
  std::lock_guard<std::mutex> lock(mu_);
  return delivered_;
}

}  // namespace zanq
