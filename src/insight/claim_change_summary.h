#pragma once
// Why a claim's payout changes under a policy change, in a line or two:
// the figures of the explanation (insight/claim_explanation.h) that the
// computation stores, as the claim was settled and as the changed policy
// computes it, with only those that differ named: the compensable amount
// (per-category limits), the deductible, each ratio band's and
// adjustment's line, the cap, the assistance.

#include <string>
#include <vector>

#include "insight/claim_explanation.h"
#include "platform/db/transaction.h"
#include "platform/status.h"
#include "platform/text/decimal.h"

namespace zanq::insight {

// The stored figures of one computation of a claim.
struct ComputedFigures {
  Decimal compensable;            // XZSHJE
  Decimal deductible;             // ZFDJE
  Decimal scheme_paid;            // XZJJ
  Decimal assistance;             // YQJJ
  Decimal paid;                   // BXJE
  bool capped = false;            // YDFDX "1"
  std::vector<AmountLine> lines;  // the special-amount lines of the policy computed
};

// The figures of the explanation of a settled claim (its policy's lines).
ComputedFigures FiguresOf(const ClaimExplanation& e, int policy);

// The special-amount lines a pre-settlement computation of registration
// `djlsh` just wrote for `policy` (NB_BXJL_QT_YJS), read as the explanation
// reads them.
Result<std::vector<AmountLine>> ComputedLines(Transaction& session, const std::string& djlsh,
                                              int policy);

// One or two lines naming what differs, e.g.
//   "起付线 300.00 → 200.00; 0 - 5000 段 1095.15 → 1165.15"
// "" when no stored figure differs.
std::string ChangeSummary(const ComputedFigures& before, const ComputedFigures& after);

}  // namespace zanq::insight
