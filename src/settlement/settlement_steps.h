#pragma once
// The settlement's request, its checks and its unit of work: settlement.cpp
// reads the request and runs the first pass of the checks (each one a unit
// of settlement_checks.cpp), settlement_write.cpp writes the claim in one
// RunLockedUnit whose re-check is the second pass (locked_unit.h).

#include <string>

#include "platform/db/transaction.h"
#include "platform/text/datetime.h"
#include "settlement/locked_unit.h"
#include "settlement/visit.h"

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

  bool inpatient() const { return jzlx == kInpatientVisit; }
  // The registration (as the review reads it and the lock holds it) and its
  // uploaded cost lines.
  const char* registration_table() const { return TablesOfVisit(jzlx).registration; }
  const char* line_table() const { return TablesOfVisit(jzlx).lines; }
};

// The lock of a settlement: the registration's row.
RowLock RegistrationLock(const SettlementRequest& r);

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
// Before every other check: the registration is the requesting hospital's
// own (a serial of another hospital is answered as one that does not exist).
StepResult CheckOwnRegistration(Transaction& s, const SettlementRequest& r, bool strict);
// The claim is settled on what its last pre-settlement computed: a
// registration that was never pre-settled, or whose unsettled lines no
// longer add up to the cost total that computation used (lines uploaded or
// cleared since), is refused until it is pre-settled again.
StepResult CheckComputedOnCurrentLines(Transaction& s, const SettlementRequest& r, bool strict);
// The state checks in their order.
enum class StateCheck {
  kOwner = 0,
  kInterim = 1,
  kInvoice = 2,
  kLines = 3,
  kComputed = 4,
  kReview = 5
};
// The state checks from the first up to `last`, in their order, strictly.
StepResult CheckSettlementState(n_qelm_dll& self, const SettlementRequest& r,
                                const SettlementSwitches& sw,
                                StateCheck last = StateCheck::kReview);

// A refusal of the first pass by state check `refused_at` may come from a
// settlement that committed between two of the first pass's checks (each
// statement sees the latest commits), so a later check can refuse where an
// earlier one would have had the request come second. The checks up to
// `refused_at` are run again behind the registration's lock, and the first
// that refuses gives the answer; `refusal` when none does or the check
// cannot be run. Rolls back everything it did.
StepResult ConfirmRefusal(n_qelm_dll& self, const SettlementRequest& r,
                          const SettlementSwitches& sw, StateCheck refused_at, StepResult refusal);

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
