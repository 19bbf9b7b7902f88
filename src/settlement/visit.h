#pragma once
// The visit type of a claim and the tables that hold it, in one place, and
// the one check by which every service acts only on its hospital's own
// registrations.
//
// Visit type 1 is an outpatient visit (NB_MZZLINFO, cost lines
// NB_MZZLXMMX); every other type is kept with the admissions (NB_ZYZLINFO,
// NB_ZYZLXMMX). The pre-settlement header NB_BXJL_YJS of both is keyed by
// the serial and the visit type (BXLX).

#include <optional>
#include <string>

#include "platform/db/transaction.h"
#include "platform/text/decimal.h"

namespace zanq::settlement_detail {

inline constexpr long kOutpatientVisit = 1;
inline constexpr long kInpatientVisit = 2;

struct VisitTables {
  const char* registration;  // NB_MZZLINFO / NB_ZYZLINFO
  const char* lines;         // NB_MZZLXMMX / NB_ZYZLXMMX
};

constexpr VisitTables TablesOfVisit(long jzlx) {
  return jzlx == kOutpatientVisit ? VisitTables{"NB_MZZLINFO", "NB_MZZLXMMX"}
                                  : VisitTables{"NB_ZYZLINFO", "NB_ZYZLXMMX"};
}

// The sum of `column` (ZJE or SHJE) over the registration's unsettled cost
// lines (BXID NULL or 0); 0 when there are none, nullopt when the read
// failed.
std::optional<Decimal> UnsettledLinesSum(Transaction& session, long jzlx, const std::string& djlsh,
                                         const char* column);

// Whose registration a serial is, as a service may see it.
enum class Ownership {
  kOwn,     // it exists and the requesting hospital made it
  kNone,    // no such registration, or another hospital's: answered alike
  kFailed,  // the read failed (SQLErrText says why)
};

// The registration `djlsh` of visit type `jzlx` belongs to hospital `yybh`
// when its JGMC equals yybh, trailing blanks not counting (as the scheme's
// SQL Server compares). An empty or blank yybh owns nothing.
Ownership RegistrationOfHospital(Transaction& session, long jzlx, const std::string& djlsh,
                                 const std::string& yybh);

// The same for a settled claim: its hospital is NB_BXJL2.JGMC of the claim.
Ownership ClaimOfHospital(Transaction& session, long bxid, const std::string& yybh);

// Whether `grbh` is the person the registration was made for (GRBH of the
// registration, trailing blanks not counting). A claim is written for the
// person its pre-settlement names, so a computation for anyone else would
// charge another person's account with this registration's costs.
Ownership RegistrationOfPerson(Transaction& session, long jzlx, const std::string& djlsh,
                               const std::string& grbh);

// The refusal of a pre-settlement whose person number `grbh`, or the person
// its card names (`card_person`, empty for a household card), is not the
// registration's person; nullopt when both are.
std::optional<std::string> PersonRefusal(Transaction& session, long jzlx, const std::string& djlsh,
                                         const std::string& grbh, const std::string& card_person);

}  // namespace zanq::settlement_detail
