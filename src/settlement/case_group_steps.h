#pragma once
// The case-group settlement's and refund's requests, their checks and
// their units of work (settlement/case_group_settlement.cpp,
// case_group_refund.cpp).
//
// As the ordinary services, each checks its request twice: before the unit
// of work in the order the hospital systems know, and again inside it,
// behind the row lock its writes take, so a request that lost a race is
// refused as if it had come second.

#include <functional>
#include <string>

#include "platform/db/transaction.h"
#include "platform/text/datetime.h"
#include "settlement/settlement_internal.h"

namespace zanq {
class n_qelm_dll;
}

namespace zanq::case_group {

using settlement_detail::StepResult;

// The failure text of the settlement's unit of work; the database's text
// follows it.
inline const std::string kSettleFailed = "结算时，更新表NB_BXJL失败:";

struct StayToSettle {
  std::string operator_name;
  DateTime fprq;  // invoice date, time 00:00:00
  std::string fphm;
  std::string zyh;
  std::string djid;  // the admission's serial, as the tables hold it
  std::string yybh;
};

// The state checks of the settlement. strict: inside the unit of work (a
// failed select fails).
// The admission exists, is the requesting hospital's and is not settled.
StepResult CheckStayToSettle(Transaction& s, const StayToSettle& r, bool strict);
// The invoice and inpatient numbers have not been settled before.
StepResult CheckInvoiceOfStay(n_qelm_dll& self, const StayToSettle& r, bool strict);
// Unsettled lines exist and the stay's header holds a case-group
// pre-settlement; its claim type comes back in *claim_type.
StepResult CheckLinesAndPresettlement(Transaction& s, const StayToSettle& r, bool strict,
                                      long* claim_type);
// All three in their order.
StepResult CheckCaseGroupSettlementState(n_qelm_dll& self, const StayToSettle& r, bool strict,
                                         long* claim_type);
// The writes of the settled claim `bxid` (inside the unit of work).
StepResult WriteCaseGroupClaim(n_qelm_dll& self, const StayToSettle& r, long claim_type, long bxid,
                               const DateTime& now);

using Step = std::function<StepResult()>;

// `recheck` and then `writes` in one unit of work behind the row lock on
// the admission `djlsh`, committed when both pass, rolled back otherwise.
// REQUIRES: no unit of work open on `s`.
StepResult RunUnderStayLock(Transaction& s, const std::string& djlsh, const Step& recheck,
                            const Step& writes, const std::string& failure_text);
// Runs `recheck` behind the same lock and rolls back: its refusal when it
// refuses, otherwise `refusal`.
StepResult ConfirmUnderStayLock(Transaction& s, const std::string& djlsh, StepResult refusal,
                                const Step& recheck);

}  // namespace zanq::case_group
