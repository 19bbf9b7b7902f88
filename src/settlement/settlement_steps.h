#pragma once
// The settlement's request, its checks and its unit of work, shared by
// settlement.cpp (request and first pass of the checks) and
// settlement_write.cpp (the unit of work with the second pass).

#include <string>

#include "platform/db/transaction.h"
#include "platform/text/datetime.h"
#include "settlement/settlement_internal.h"

namespace zanq {
class n_qelm_dll;
}

namespace zanq::settlement_detail {

// The answer text of a failure before or in the writing of NB_BXJL; the
// database's error text follows it.
inline const std::string kBxjlFailed = "结算时，更新表NB_BXJL失败:";

struct SettlementRequest {
  std::string operator_name;
  DateTime fprq;  // invoice date, time 00:00:00
  std::string fphm;
  std::string zyh;
  std::string djid;
  long jzlx = 0;  // 1 outpatient, 2 inpatient
  std::string yybh;
  std::string ztjsbj;
  long year = 0;

  bool inpatient() const { return jzlx == 2; }
  // The registration, as the review reads it and the lock holds it.
  const char* registration_table() const { return inpatient() ? "NB_ZYZLINFO" : "NB_MZZLINFO"; }
  const char* review_table() const { return registration_table(); }
  // The uploaded cost lines: the outpatient table for a visit, the inpatient
  // table for every other type.
  const char* line_table() const { return jzlx == 1 ? "NB_MZZLXMMX" : "NB_ZYZLXMMX"; }
  const char* line_registration_table() const { return jzlx == 1 ? "NB_MZZLINFO" : "NB_ZYZLINFO"; }
};

// The parameters the checks use, read once before the unit of work.
struct SettlementSwitches {
  bool interim_allowed = false;  // "zysfyxztjs" not 0 (read for an inpatient)
  bool review_enabled = false;   // "SSJSSFQYSHLC" = 1
};

// The checks that depend on the database state, each one step of the
// service. strict: inside the unit of work (a failed select fails).
StepResult CheckInterimSettlement(Transaction& s, const SettlementRequest& r,
                                  const SettlementSwitches& sw, bool strict);
StepResult CheckDuplicateInvoice(n_qelm_dll& self, const SettlementRequest& r, bool strict);
StepResult CheckUnsettledLines(Transaction& s, const SettlementRequest& r, bool strict);
StepResult CheckReview(Transaction& s, const SettlementRequest& r, const SettlementSwitches& sw,
                       bool strict);
// All of them in their order, strictly.
StepResult CheckSettlementState(n_qelm_dll& self, const SettlementRequest& r,
                                const SettlementSwitches& sw);

// Writes the settled claim `bxid` of the registration in one unit of work:
// locks the registration, checks again, inserts NB_BXJL (status 97), its
// invoice row, special-amount lines and cost lines, adds the claim to the
// accounts, marks registration and lines, sets status 4, stamps the
// pre-settlement header and copies the category totals, then commits.
// Any refusal or failure rolls the whole unit back; the result then says
// which answer to give. REQUIRES: no unit of work open on the service's session.
StepResult WriteSettlement(n_qelm_dll& self, const SettlementRequest& r,
                           const SettlementSwitches& sw, long bxid, const DateTime& now);

}  // namespace zanq::settlement_detail
