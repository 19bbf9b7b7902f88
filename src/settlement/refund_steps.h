#pragma once
// The refund's request, its checks and its unit of work: refund.cpp reads
// the request and runs the first pass of the checks (each one a unit of
// refund_checks.cpp), refund_write.cpp writes the cancellation in one
// RunLockedUnit whose re-check is the second pass (locked_unit.h).

#include <optional>
#include <string>

#include "platform/db/transaction.h"
#include "platform/text/datetime.h"
#include "settlement/locked_unit.h"

namespace zanq::settlement_detail {

// The answer text of a failure before or in the first writes of the unit
// of work (the cancellation marker and the negated header); the database's
// error text follows it.
inline const std::string kRefundBxjlFailed = "结算时，更新表NB_BXJL失败:";

struct RefundRequest {
  std::string operator_name;
  std::string invoice_id;  // YLHM of the claim
  long bxid = 0;           // the claim to cancel
  std::string yybh;        // the requesting hospital: the claim's NB_BXJL2.JGMC
  std::string cardid;      // when sent: the claim's card (KH) or family card (ICKH)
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
// Step 4 also names the claim: the invoice, the hospital and the card the
// request gives must all describe claim r.bxid, so an invoice of one claim
// cannot cancel another, nor a hospital another hospital's claim.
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

// The checks in their order, and all of them up to `last` strictly, behind
// the claim's lock.
enum class RefundCheck {
  kInvoice = 0,
  kNotRefunded = 1,
  kOpenAdmission = 2,
  kLaterClaims = 3,
  kClaim = 4,
  kApproval = 5
};
StepResult CheckRefundState(Transaction& s, long zxnd, const RefundRequest& r, RefundSwitches& sw,
                            RefundCheck last, ClaimToCancel* claim);
// The lock of a cancellation: the claim's row.
RowLock ClaimLock(const RefundRequest& r);
// A first-pass refusal at `refused_at`, confirmed behind the claim's lock as
// the settlement confirms its own (ConfirmUnderLock).
StepResult ConfirmRefundRefusal(Transaction& s, long zxnd, const RefundRequest& r,
                                RefundSwitches& sw, RefundCheck refused_at, StepResult refusal);

// Marks claim `bxid` cancelled (GLZF 1) and writes the negated copy of each
// of its tables under `new_bxid`: NB_BXJL with operator `op`, time `now`
// and remark `bz`, then NB_BXJL2, NB_BXJL_QT, NB_XMMX, NB_BXJL_SFXM. Runs
// inside the caller's unit of work; the first failing write ends it with
// the table's message.
StepResult WriteNegatedCopies(Transaction& s, long bxid, long new_bxid, const std::string& op,
                              const DateTime& now, const std::string& bz);

// Writes the cancellation of claim r.bxid under the new id `new_bxid` in
// one unit of work: locks the claim, checks again, marks it cancelled,
// writes the negated copies, closes the registration and releases its
// lines, deletes the unsettled lines, takes the claim off the accounts and
// commits. Any refusal or failure rolls the whole unit back.
// REQUIRES: no unit of work open on `s`.
StepResult WriteRefund(Transaction& s, long zxnd, const RefundRequest& r, RefundSwitches& sw,
                       long new_bxid, const DateTime& now);

}  // namespace zanq::settlement_detail
