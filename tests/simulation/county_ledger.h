#pragma once
// The ledger of a simulation run: every change of a person's or family's
// account row and every claim written, in the order the database made
// them, recorded by triggers the run installs after seeding (the services
// know nothing of it). Replaying it tells after which claim, and so after
// which request, an account first stopped being the sum of its claims.
//
// Each change of an account row is the claim its unit of work wrote: the
// latest claim row inserted before it in the same transaction (PostgreSQL:
// the same transaction id; SQLite: its writers never interleave, so the
// latest claim row before it). The changes a claim made to each account it
// touched must add up to exactly what the claim brings: its amounts and
// counts, and for a settlement the account deduction off LXZH.

#include <string>
#include <vector>

#include "platform/db/transaction.h"
#include "platform/status.h"
#include "simulation/county_seed.h"

namespace zanq::county {

// The claim a negated copy cancels, read from the copy's remark NB_BXJL.BZ
// (the ordinary cancellation's "(冲补偿ID号为:N作废处理)" or the case-group
// one's "报销ID(N)作废处理"); "" for a remark of no negated copy.
std::string NegatedClaimOf(const std::string& bz);

// Both remarks a negated copy of claim `bxid` may carry.
std::vector<std::string> NegatedRemarks(const std::string& bxid);

// Creates the ledger table and its triggers.
// REQUIRES: the county seeded; no client running.
Status InstallLedger(Transaction& s, bool postgres);

// A claim whose account changes are not what it brings, or an account
// change that belongs to no claim of the year.
struct LedgerBreak {
  long long seq = 0;       // where in the ledger: the claim row's (or the change's)
  std::string bxid;        // the claim ("" for a change without a claim)
  std::string djlsh;       // its registration
  std::string negated_of;  // for a negated copy: the claim it cancels
  std::string what;
};

struct LedgerReplay {
  int checks = 0;
  std::vector<LedgerBreak> breaks;  // in ledger order, the first first
  std::string error;                // the ledger could not be read
};

// REQUIRES: no client is running.
LedgerReplay ReplayLedger(Transaction& s, const County& county);

}  // namespace zanq::county
