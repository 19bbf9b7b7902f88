#pragma once
// The case-group settlement's and refund's requests, their checks and
// their units of work (settlement/case_group_settlement.cpp,
// case_group_refund.cpp). Both write through the one protocol of
// locked_unit.h: the checks run before the unit of work in the order the
// hospital systems know and again inside it, behind the row lock the
// writes take, so a request that lost a race is refused as if it had come
// second; the ordinary services' checks are reused where they are the same.

#include <optional>
#include <string>

#include "platform/db/transaction.h"
#include "platform/text/datetime.h"
#include "settlement/locked_unit.h"
#include "settlement/settlement_steps.h"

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

  // The same request as the ordinary settlement's checks see it: an
  // inpatient stay whose header has claim type `bxlx`.
  settlement_detail::SettlementRequest AsSettlement(long bxlx = 2) const;
};

// The settlement's state checks, in their order.
enum class StayCheck { kOwner = 0, kSettled = 1, kInvoice = 2, kLines = 3, kPresettled = 4 };

// The checks from the first up to `last`. strict: inside the unit of work
// (a failed select fails). The claim type of the stored case-group
// pre-settlement comes back in *claim_type once kPresettled passed.
StepResult CheckStayState(n_qelm_dll& self, const StayToSettle& r, bool strict, StayCheck last,
                          long* claim_type);
// One of them alone, as the first pass runs them.
StepResult CheckStay(n_qelm_dll& self, const StayToSettle& r, StayCheck check, long* claim_type);

// The row lock of the settlement: the admission's row.
settlement_detail::RowLock StayLock(const StayToSettle& r);

// The writes of the settled claim `bxid` (inside the unit of work).
StepResult WriteCaseGroupClaim(n_qelm_dll& self, const StayToSettle& r, long claim_type, long bxid,
                               const DateTime& now);

}  // namespace zanq::case_group
