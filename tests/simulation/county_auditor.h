#pragma once
// The auditor of a simulation run: rebuilds what the database must hold
// from the claims and from the clients' journals, and lists every place
// where it does not.
//
// Invariants:
//   - every person's and family's year totals equal the sums of their
//     settled claims and negated copies (LXZH: its start less every account
//     deduction, which a refund does not give back);
//   - no registration has two live claims; every cancelled claim has exactly
//     one negated copy and every copy a cancelled claim;
//   - no invoice is on two live claims of one hospital in a year (two
//     inpatient claims: of one inpatient number);
//   - no claim's hospital (NB_BXJL2.JGMC) differs from its registration's;
//   - no claim is left half written (status 97, no invoice row, no cost
//     lines, no registration); an open registration's header total equals
//     its unsettled lines;
//   - every acknowledged settlement exists exactly once, every acknowledged
//     refund has exactly one negated copy, every request got an answer with
//     a code, and no hostile request was granted.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/db/transaction.h"
#include "simulation/county_seed.h"

namespace zanq::county {

// One request of a journal with its answer (see county_client.h).
struct JournalEntry {
  int client = 0;
  int seq = 0;
  std::string command, djid, bxid, tag, fault;
  std::map<std::string, std::string> detail;  // the S line's "key=value;..."
  bool answered = false;
  std::string code, answer_bxid, msg, sum, jfdjid;
  long long micros = 0;   // time to the answer
  std::string transport;  // sent to the server, no answer back: why
};

struct Violation {
  std::string what;
  // The registrations and claims it concerns, to find their requests.
  std::vector<std::string> djids, bxids;
};

struct AuditResult {
  int checks = 0;
  std::vector<Violation> violations;
};

// What held while the last round ran: the card mode (KZMS) and the
// registrations made before it ("MZ:" or "ZY:" and the serial).
struct RoundRules {
  int card_mode = 2;
  std::set<std::string> earlier;
};

// The registrations of the database, as RoundRules::earlier names them.
std::set<std::string> RegistrationKeys(Transaction& session);

// Reads the journal files of the clients (client i writes journals[i]).
std::vector<JournalEntry> ReadJournals(const std::vector<std::string>& journals);

// REQUIRES: no client is running.
AuditResult Audit(Transaction& session, const County& county,
                  const std::vector<JournalEntry>& journal, const RoundRules& round);

}  // namespace zanq::county
