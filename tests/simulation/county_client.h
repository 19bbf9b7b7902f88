#pragma once
// One client of a simulation run: a process acting as one hospital, sending
// its requests through is_execute and writing a journal of what it sent and
// what it was answered.
//
// Journal lines (tab-separated, one per write(2), so a client killed at any
// point leaves whole lines):
//   S seq command djid bxid tag fault detail
//                                       before a request is sent
//   A seq code bxid msg micros sum jfdjid
//                                       when its answer came back (code
//                                       "http-403" etc. when the component
//                                       server refused it unserved)
//   T seq error                         sent to the server, no answer back
// `tag` is "" for an ordinary request or the kind of a hostile one
// ("foreign", "dupinvoice", "impossible", "unreadable", "nohospital");
// `fault` is "", "fail:k" or "crash:k" (the k-th statement of the request
// fails, or the process dies there); `detail` is "key=value;..." of what
// the auditor needs beyond the ids (a deposit's czlx, czje, grbh, jfdjid).
// The case-group twins (FybxYjs_Drgs, FybxJs_Drgs, ReSaveFybx_Drgs) are
// members of the service object, not commands: they are called directly,
// so only in process.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/db/transaction.h"
#include "simulation/county_seed.h"

namespace zanq::county {

// A client ended by a "crash" fault exits with this code.
inline constexpr int kCrashedExitCode = 86;

struct ClientPlan {
  int index = 0;            // the client's number
  CountyHospital hospital;  // the hospital it acts as
  uint64_t seed = 0;        // the run's seed
  int first_seq = 0;        // the number of its first request
  int end_seq = 0;          // one past its last request
  std::string journal;      // path of its journal (appended to)
  int hostile_percent = 0;
  int fault_percent = 0;
  int crash_percent = 0;
  // Through the component server at `url` with the hospital's bearer token;
  // in process when `url` is empty (statement faults only then).
  std::string url, token;
  // Only outpatient visits from registration to settlement (the load of
  // the server's benchmark).
  bool lifecycle_only = false;
};

// Runs the plan in this process and returns the exit code (0 when every
// request was sent). `connect` opens a reading session on the database.
// REQUIRES: the working directory holds the service's INI files.
int RunClient(const ClientPlan& plan, const County& county,
              const std::function<std::unique_ptr<Transaction>()>& connect);

}  // namespace zanq::county
