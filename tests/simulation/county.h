#pragma once
// A county's year in one run: a seeded, reproducible simulation of many
// hospitals sending their requests at once, with hostile requests and
// injected faults, checked by an auditor that rebuilds every balance from
// the claims.
//
// RunCounty creates a fresh database on the chosen backend, seeds the
// county (hospitals of both institution classes, families with household
// and personal cards and their accounts, catalogs, outpatient, inpatient
// and case-group policies, the next year's dues), installs the ledger
// (county_ledger.h), then runs the requests in rounds. In each round one client process per hospital sends
// its share of requests through is_execute, each acting only as its own
// hospital; between rounds (the checkpoints) and at the end the auditor
// checks the invariants. Every choice (which request, which values, which
// fault) is drawn from the seed, so a run that fails can be replayed with
// the same seed (the interleaving of the processes is the operating
// system's, so a race needs the same seed a few times).
//
// Thread rules: runs in the calling process and forks its clients; call it
// from a single-threaded process.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zanq::county {

// A fault planted in the database to show that the auditor catches what it
// is meant to catch. kNone for a real run.
enum class PlantedFault {
  kNone,
  // Every fifth increase of a family's outpatient cost total is undone by a
  // trigger, as if the service had skipped that update.
  kSkipFamilyTotal,
};

struct CountyOptions {
  std::string backend = "sqlite";  // "sqlite" or "postgres" (ZANQ_TEST_ODBC)
  uint64_t seed = 1;
  int requests = 2000;  // in all, over every client and round
  int clients = 8;      // client processes, one hospital each
  int rounds = 4;       // checkpoints: the auditor runs after each round
  int families = 24;    // families of four persons each
  // Shares of the requests, in percent.
  int hostile_percent = 12;
  int fault_percent = 4;  // a statement of the request is made to fail
  int crash_percent = 1;  // the client dies at a statement of the request
  // PostgreSQL only: server processes of the clients terminated per round.
  int connection_drops = 3;
  PlantedFault planted = PlantedFault::kNone;
  // Through the component server: the zanq command to start `zanq serve`
  // with (one worker per client, a bearer token per hospital); "" sends the
  // requests in process. Statement faults and client deaths need the
  // requests in process; through the server the fault is a restart.
  std::string zanq_command;
  bool restart_server = false;  // stop and start the server once, mid-run
  // Only outpatient visits from registration to settlement, no hostile
  // requests and no faults (the server's benchmark).
  bool lifecycle_only = false;
  bool verbose = false;
  std::string keep_dir;  // when set, the journals are copied here
};

struct CountyReport {
  int requests = 0;    // requests sent
  int answered = 0;    // requests that got an answer with a code
  int hostile = 0;     // hostile requests sent
  int faults = 0;      // statements made to fail
  int crashes = 0;     // clients that died at a statement
  int drops = 0;       // server connections terminated
  int checks = 0;      // invariant checks run
  int settled = 0;     // settlements acknowledged
  int refunded = 0;    // refunds acknowledged
  int case_group = 0;  // case-group settlements and refunds acknowledged
  int deposits = 0;    // family deposits registered
  int deposit_cancels = 0;  // family deposits cancelled
  int restarts = 0;    // server restarts
  double seconds = 0;  // wall time of the requests (audits excluded)
  // Time to the answer of every answered request, by command, in seconds.
  std::map<std::string, std::vector<double>> latencies;
  std::vector<std::string> violations;  // empty when every invariant held
  std::string error;                    // the run itself could not be made (no database, ...)

  bool ok() const { return error.empty() && violations.empty(); }
};

// REQUIRES: a single-threaded process (it forks).
CountyReport RunCounty(const CountyOptions& options);

}  // namespace zanq::county
