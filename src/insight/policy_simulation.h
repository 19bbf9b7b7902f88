#pragma once
// The policy what-if: every settled, not refunded claim of an account year
// computed again by the pre-settlement computation (engine/
// presettlement_compute.h) from its stored cost lines and registration,
// under the policy tables as a change file leaves them, with nothing kept.
//
// The whole run is one held unit of work (common/unit_of_work.h) that is
// rolled back at the end, whatever happens: the change file's statements,
// the engine's own units (special-amount lines, per-category totals,
// parameter defaults) and the replay's bookkeeping all vanish with it, and
// no identifier is drawn (the factor trace is withheld).
//
// Replay: the year's claims are taken out of the year (inside the unit):
// out of the sums over the claim headers, by their state, and out of the
// year totals of the persons' and families' account rows (NB_GRZH,
// NB_JTZH), as a refund takes a claim out. They are brought back one by one
// in the order they were settled (DJRQ, then BXID), each with the amounts
// just computed for it, so that a later claim of the person sees the
// simulated earlier ones and never a later one. A claim is computed from
// its own cost lines only (those its settlement marked with its id): not
// from the lines of another claim of the same registration (an interim
// settlement) nor from lines uploaded after the last settlement, which no
// claim settled. Every claim is replayed;
// the hospital and policy options only choose what is reported.
//
// Thread rules: the session's thread; the session is connected, with no
// unit of work open.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "insight/claim_change_summary.h"
#include "platform/db/transaction.h"
#include "platform/status.h"
#include "platform/text/decimal.h"

namespace zanq::insight {

// How many of the claims that change most the report lists.
inline constexpr size_t kMostChanged = 10;

// The tables a change file may write: the compensation policy.
const std::vector<std::string>& ChangeableTables();

// Splits the change file into its statements and checks each one with
// SQLite's parser and authorizer: only INSERT, UPDATE and DELETE on the
// policy tables (reading any table inside them is allowed); no transaction
// control, no DDL, no PRAGMA, no ATTACH. An error names the statement (by
// its number, from 1) and what it does that is not allowed.
Result<std::vector<std::string>> CheckChangeFile(const std::string& text);

struct SimulationOptions {
  int year = 0;
  std::vector<std::string> changes;  // checked statements (CheckChangeFile)
  std::string hospital;              // "" for all
  std::optional<int> policy;         // nullopt for all
  // Called after each claim with (done, total).
  std::function<void(long, long)> progress;
  // When set and true, the run stops after the claim in hand (all undone).
  const std::atomic<bool>* interrupted = nullptr;
};

// One charge category of a claim: total charges and the share of the
// claim's payout that its compensable amount stands for (by BCSHJE, or by
// the total charges when the claim has no compensable amount).
struct CategoryAmounts {
  Decimal charges, paid;
};

struct ClaimOutcome {
  int64_t bxid = 0;
  std::string djlsh, hospital, grbh;
  int bxlx = 0;    // 1 outpatient, 2 inpatient
  int policy = 0;  // the policy computed
  Decimal charges, paid_before, paid_after;
  bool reported = true;      // within --hospital / --policy
  std::string failure;       // the computation's message when it failed
  std::string not_replayed;  // why the claim was not computed again (a case group)
  std::map<std::string, CategoryAmounts> before, after;  // by charge category
  // The figures of the new computation (when it succeeded); their
  // special-amount lines only for the claims that were among the ten that
  // change most when they were computed.
  std::optional<ComputedFigures> computed;
  // For the ten that change most: why, in a line or two (ChangeSummary of
  // the claim's explanation as settled and the new computation).
  std::string why;
  Decimal difference() const { return paid_after - paid_before; }
};

struct SimulationResult {
  std::vector<ClaimOutcome> claims;  // in replay order
  bool interrupted = false;
};

// The claims the report lists as those that change most: reported, computed,
// with a difference, the largest differences (either way) first, earlier
// claims first among equal ones; at most `limit`. Indexes into claims.
std::vector<size_t> MostChangedClaims(const SimulationResult& result, size_t limit);

// Runs the simulation. Fails when the held unit cannot be opened, a change
// statement fails on the database, the claims cannot be read, or the year
// cannot be kept in the state the next claim must see (a savepoint or a
// write of the replay fails): nothing is reported then. Once the unit is
// rolled back, the ten claims that change most are explained as settled
// (ExplainClaim) and given their `why`.
Result<SimulationResult> SimulateYear(Transaction& session, const SimulationOptions& options);

// The report: per hospital, per claim type and per charge category, then
// the ten claims that change most (with no change: every claim that does not
// reproduce, with the difference), the claims that failed and those not
// computed again, with why. Formats "text", "csv", "html".
std::string FormatReport(const SimulationResult& result, const SimulationOptions& options,
                         const std::string& format);

}  // namespace zanq::insight
