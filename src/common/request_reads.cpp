#include "common/request_reads.h"

namespace zanq {
namespace {

thread_local RequestReads* innermost_reads = nullptr;

}  // namespace

RequestReads::RequestReads() : outer_(innermost_reads) { innermost_reads = this; }

RequestReads::~RequestReads() { innermost_reads = outer_; }

RequestReads* RequestReads::Current() { return innermost_reads; }

const RequestReads::SessionReads* RequestReads::Find(const Transaction& session) const {
  for (const SessionReads& reads : sessions_) {
    if (reads.session == &session) return &reads;
  }
  return nullptr;
}

RequestReads::SessionReads& RequestReads::Of(const Transaction& session) {
  for (SessionReads& reads : sessions_) {
    if (reads.session == &session) return reads;
  }
  sessions_.push_back({&session, std::nullopt, {}});
  return sessions_.back();
}

std::optional<DateTime> RequestReads::server_time(const Transaction& session) const {
  const SessionReads* reads = Find(session);
  return reads != nullptr ? reads->server_time : std::nullopt;
}

void RequestReads::keep_server_time(const Transaction& session, const DateTime& time) {
  Of(session).server_time = time;
}

std::optional<std::optional<std::string>> RequestReads::parameter(const Transaction& session,
                                                                  int system,
                                                                  std::string_view key) const {
  const SessionReads* reads = Find(session);
  if (reads == nullptr) return std::nullopt;
  auto it = reads->parameters.find(std::make_pair(system, std::string(key)));
  if (it == reads->parameters.end()) return std::nullopt;
  return it->second;
}

void RequestReads::keep_parameter(const Transaction& session, int system, std::string_view key,
                                  std::optional<std::string> value) {
  Of(session).parameters[std::make_pair(system, std::string(key))] = std::move(value);
}

void RequestReads::Forget(const Transaction& session) {
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (it->session == &session) {
      sessions_.erase(it);
      return;
    }
  }
}

void AnswerFromRequestReads(Transaction& session) {
  session.SQLCode = 0;
  session.SQLErrText.clear();
}

}  // namespace zanq
