/*
 * Remembers, per session, the server time and the GY_XTCS parameters read while a RequestReads
 * object exists. Objects form a per-thread stack through outer_, and Current returns the
 * innermost. The first lookup that misses loads the parameter's whole system with one query, and
 * later lookups are answered from the map until Forget drops the session's entry.
 */
#include "common/request_reads.h"

#include <algorithm>

namespace zanq {
namespace {

thread_local RequestReads* innermost_reads = nullptr;

}  // namespace

// Objects must be destroyed in reverse order of construction on the thread that made them, because
// the destructor simply puts outer_ back.
RequestReads::RequestReads() : outer_(innermost_reads) { innermost_reads = this; }

RequestReads::~RequestReads() { innermost_reads = outer_; }

RequestReads* RequestReads::Current() { return innermost_reads; }

// Unlike Of, adds no entry for an unknown session. Sessions are matched by address.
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
  sessions_.push_back({&session, std::nullopt, {}, {}});
  return sessions_.back();
}

std::optional<DateTime> RequestReads::server_time(const Transaction& session) const {
  const SessionReads* reads = Find(session);
  return reads != nullptr ? reads->server_time : std::nullopt;
}

void RequestReads::keep_server_time(const Transaction& session, const DateTime& time) {
  Of(session).server_time = time;
}

// The outer optional is empty when no value is known, and the inner one when the stored value is
// NULL. Once a system has been tried, a missing key gives nullopt without another query, leaving
// the caller to read it.
std::optional<std::optional<std::string>> RequestReads::parameter(Transaction& session, int system,
                                                                  std::string_view key) {
  SessionReads& reads = Of(session);
  const std::pair<int, std::string> name(system, std::string(key));
  auto it = reads.parameters.find(name);
  if (it == reads.parameters.end() &&
      std::find(reads.systems_read.begin(), reads.systems_read.end(), system) ==
          reads.systems_read.end()) {
    ReadSystem(session, reads, system);
    it = reads.parameters.find(name);
  }
  if (it == reads.parameters.end()) return std::nullopt;
  return it->second;
}

void RequestReads::ReadSystem(Transaction& session, SessionReads& reads, int system) {
  // Tried once: when the read fails, each parameter is read by itself.
  reads.systems_read.push_back(system);
  Result<RowSet> rows =
      session.Query("SELECT CSMC, CSZ FROM GY_XTCS WHERE XTSB = ?", {Value(system)});
  if (!rows.ok()) return;
  for (const std::vector<Value>& row : rows->rows) {
    if (row.size() != 2 || row[0].type() != ValueType::kText) continue;
    std::optional<std::string> csz;
    if (!row[1].is_null()) csz = row[1].as_text();
    // A key read by itself earlier in the request keeps what it read.
    reads.parameters.emplace(std::make_pair(system, row[0].text()), std::move(csz));
  }
}

void RequestReads::keep_parameter(const Transaction& session, int system, std::string_view key,
                                  std::optional<std::string> value) {
  // Overwrites an earlier value, unlike the emplace in ReadSystem.
  Of(session).parameters[std::make_pair(system, std::string(key))] = std::move(value);
}

// Also drops the list of systems tried, so the next parameter lookup queries again.
void RequestReads::Forget(const Transaction& session) {
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (it->session == &session) {
      sessions_.erase(it);
      return;
    }
  }
}

void AnswerFromRequestReads(Transaction& session) {
  // Callers test SQLCode after a read; without this they would see the result of some earlier
  // statement.
  session.SQLCode = 0;
  session.SQLErrText.clear();
}

}  // namespace zanq
