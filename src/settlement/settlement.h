#pragma once
// Settlement: the service f_fyjs ("FybxJs_Zan", a member of n_qelm_dll)
// copies the last pre-settlement of a registration (NB_BXJL_YJS and its
// special-amount lines and category totals, the registration, its unsettled
// cost lines) into the settled tables under a new claim id, adds the claim
// to the person's and the family's account totals and marks registration,
// cost lines and pre-settlement header as settled.
//
// f_updatezhfy is the account part, which the refund mirrors (f_zfbxjl in
// settlement/refund.h).

#include <string>

#include "platform/db/transaction.h"
#include "schema/records.h"

namespace zanq {

// Adds one settled claim to the account totals of its year
// (ast_fybx_fyjs.zhnd): the family's NB_JTZH row (ICKH = as_ickh) and, for
// outpatient and inpatient claims, the person's NB_GRZH row (ICKH, GRBH =
// as_grbh). ai_bxlx 1 adds to the outpatient totals and counts a visit,
// 2 to the inpatient totals, counts a stay and adds the claim's inpatient
// days (NB_BXJL.SJZYTS as a number; NULL or a text that is no number adds
// 0); any other type adds to the family's "other" pair only. A NULL total
// counts as 0. The person's own balance LXZH loses the claim's account
// deduction (NB_BXJL.KJZHJE of ast_fybx_fyjs.bxid; NULL deducts nothing); a
// NULL balance stays NULL.
//
// Returns 0 when every statement succeeded, otherwise the status code of
// the first that failed (-1); statements after a failure are not run. Runs
// inside whatever unit of work the session has (the settlement calls it
// inside its own, so a failure is rolled back with the claim).
int f_updatezhfy(Transaction& session, const s_fybx_fyjs& ast_fybx_fyjs, const std::string& as_ickh,
                 const std::string& as_grbh, int ai_bxlx);

}  // namespace zanq
