#pragma once
// Cancellation and refund: the service f_resavefybx ("ReSaveFybx_Zan", a
// member of n_qelm_dll) cancels a settled claim. The claim itself is never
// changed beyond its cancellation marker GLZF = 1: a second claim carrying
// the negated amounts of every claim table is written under a new claim id,
// so sums over the settled tables count both and come out right. The
// registration is closed (DJZT 4), its unsettled cost lines removed, and the
// claim taken off the account totals (f_zfbxjl).

#include "platform/db/transaction.h"

namespace zanq {

// Takes settled claim al_bxid off the account totals it was added to (the
// mirror of f_updatezhfy, settlement/settlement.h): only a claim with BXZT 4
// is taken off, and never a case-group claim of type 4, which settlement
// does not add; NULL totals and NULL amounts count as 0. The person's own
// balance LXZH is not restored. Runs in its own unit of work: 1 committed
// (also when the claim is not settled and nothing changed), -1 rolled back
// because a statement failed.
// REQUIRES: no unit of work open on `session`.
int f_zfbxjl(Transaction& session, long al_bxid);

namespace settlement_detail {
// The statements of f_zfbxjl without the unit of work, for a caller that
// runs them inside its own. 1 success, -1 a statement failed (nothing is
// rolled back here).
int ReverseAccounts(Transaction& session, long al_bxid);
}  // namespace settlement_detail

}  // namespace zanq
