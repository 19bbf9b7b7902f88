#pragma once
// The refund's request, its checks and its unit of work, shared by
// refund.cpp (request and first pass of the checks) and refund_write.cpp
// (the unit of work with the second pass).

#include <optional>
#include <string>

#include "platform/db/transaction.h"
#include "platform/text/datetime.h"
#include "settlement/settlement_internal.h"

namespace zanq::settlement_detail {

// The answer text of a failure before or in the first writes of the unit
// of work (the cancellation marker and the negated header); the database's
// error text follows it.
inline const std::string kRefundBxjlFailed = "结算时，更新表NB_BXJL失败:";

struct RefundRequest {
  std::string operator_name;
  std::string invoice_id;  // YLHM of the claim
  long bxid = 0;           // the claim to cancel
};

// The parameters the checks use. The later-claim check reads the switch of
// the claim's type in the first pass; the unit of work reuses it.
struct RefundSwitches {
  std::optional<bool> outpatient_by_year;  // "MZBCANLJ" = 1
  std::optional<bool> other_by_year;       // "ZYBCANLJ" = 1
  bool approval_required = false;          // "zfyjsyybcd" = 1
};

// What step 10 reads of the claim: its review mark, type and registration.
struct ClaimToCancel {
  std::string pz;
  long bxlx = 0;
  std::string djlsh;
};

// Steps 4, 6, 7 and 8. strict: inside the unit of work (a failed select
// fails); outside it the first pass may read the accumulation switch.
StepResult CheckInvoiceSettled(Transaction& s, long zxnd, const RefundRequest& r, bool strict);
StepResult CheckNotRefunded(Transaction& s, const RefundRequest& r, bool strict);
StepResult CheckOpenAdmission(Transaction& s, long zxnd, const RefundRequest& r, bool strict);
StepResult CheckLaterClaims(Transaction& s, long zxnd, const RefundRequest& r, RefundSwitches& sw,
                            bool strict);
// Step 10: the claim as settled (BXZT 4); refused when there is none.
StepResult ReadClaimToCancel(Transaction& s, const RefundRequest& r, bool strict,
                             ClaimToCancel* claim);
// Step 11: the scheme office's approval of voiding an inpatient claim.
StepResult CheckVoidingApproval(const RefundSwitches& sw, const ClaimToCancel& claim);

// Writes the cancellation of claim r.bxid under the new id `new_bxid` in
// one unit of work: locks the claim, checks again, marks it cancelled,
// writes the negated copies, closes the registration and releases its
// lines, deletes the unsettled lines, takes the claim off the accounts and
// commits. Any refusal or failure rolls the whole unit back.
// REQUIRES: no unit of work open on `s`.
StepResult WriteRefund(Transaction& s, long zxnd, const RefundRequest& r, RefundSwitches& sw,
                       long new_bxid, const DateTime& now);

}  // namespace zanq::settlement_detail
