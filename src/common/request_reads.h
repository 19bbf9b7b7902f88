#pragma once
// RequestReads: the database server's time and the system parameters as one
// request has read them, kept while that request runs so that each is read
// from the database once.
//
// The service envelope opens a scope for the length of one request; the
// reads (gf_server_date, gf_getpara and gf_getpara_2, gf_get_zxnd,
// PeekParameter) consult the innermost scope of their thread, for the
// session they are given. The scope ends with its request and nothing
// outlives it: the scheme's office may change a parameter at any time, and
// the next request reads it again. The request's time is thus the server's
// time when the request first asked for it. Only reads that succeeded are
// kept (a parameter row seeded by the request is kept once its insert is
// committed), so a read that failed is tried again. Without a scope every
// read goes to the database.
//
// Thread rules: created and destroyed on one thread, innermost first; the
// sessions are that thread's.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/transaction.h"
#include "platform/text/datetime.h"

namespace zanq {

class RequestReads {
 public:
  RequestReads();
  ~RequestReads();
  RequestReads(const RequestReads&) = delete;
  RequestReads& operator=(const RequestReads&) = delete;

  // The innermost scope of the calling thread, or nullptr.
  static RequestReads* Current();

  // What `session` has read in this request, or nullopt.
  std::optional<DateTime> server_time(const Transaction& session) const;
  void keep_server_time(const Transaction& session, const DateTime& time);

  // The stored value (CSZ) of parameter `key` of system `system`; a stored
  // NULL is kept as nullopt inside the outer optional. The first time a
  // parameter of a system is asked for on a session, every stored parameter
  // of that system is read in one statement and kept. nullopt for a key
  // not kept: its own read decides (and may seed the row).
  std::optional<std::optional<std::string>> parameter(Transaction& session, int system,
                                                      std::string_view key);
  void keep_parameter(const Transaction& session, int system, std::string_view key,
                      std::optional<std::string> value);

  // Forgets what was read on `session`: for a request that ran statements
  // of its caller's, which may have changed a parameter.
  void Forget(const Transaction& session);

 private:
  struct SessionReads {
    const Transaction* session;
    std::optional<DateTime> server_time;
    std::map<std::pair<int, std::string>, std::optional<std::string>, std::less<>> parameters;
    std::vector<int> systems_read;  // systems whose stored parameters were all read
  };
  const SessionReads* Find(const Transaction& session) const;
  // Reads and keeps every stored parameter of `system` (once per session).
  void ReadSystem(Transaction& session, SessionReads& reads, int system);
  SessionReads& Of(const Transaction& session);

  RequestReads* outer_;
  std::vector<SessionReads> sessions_;
};

// Answers a read from what the request kept: the session reports the
// success of the read it did not have to send.
void AnswerFromRequestReads(Transaction& session);

}  // namespace zanq
