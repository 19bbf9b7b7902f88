#pragma once
// The recomputed half of a claim's explanation (claim_explanation.h): the
// claim's own policy, the special-care compensation and the medical
// assistance, each computed again by the engine's own functions on the
// stored figures before it, with the special-amount lines withheld; a
// negated copy is checked against the claim it cancels instead.
//
// REQUIRES: `session` inside a unit of work that only reads (ExplainClaim
// opens it and rolls it back); the claim's stored figures already read
// into `e`. Thread rules: the session's thread.

#include "insight/claim_explanation.h"
#include "platform/db/transaction.h"
#include "platform/status.h"

namespace zanq::insight::detail {

// Fills e.recomputed. An error only when a read fails; a recomputation that
// cannot be done says why in e.recomputed.failure.
Status RecomputeClaim(Transaction& session, ClaimExplanation& e);

// Fills e.recomputed for a case-group claim (BXLX 4).
Status RecomputeCaseGroup(Transaction& session, ClaimExplanation& e);

// Sets the negated copy `copy` (as read, cost lines not yet sorted out)
// against `claim`, the claim it cancels (read the same way).
void CheckNegation(const ClaimExplanation& copy, const ClaimExplanation& claim, NegationCheck& out);

}  // namespace zanq::insight::detail
