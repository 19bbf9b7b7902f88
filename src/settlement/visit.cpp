/*
 * Decides whether a registration or a settled claim belongs to the requesting hospital. Both
 * lookups read one JGMC by its key and leave the verdict to Compare, which goes by the session's
 * SQLCode and so has to run directly after the select.
 */
#include "settlement/visit.h"

#include <optional>

#include "core/command_envelope.h"

namespace zanq::settlement_detail {
namespace {

Ownership Compare(Transaction& session, const std::optional<std::string>& jgmc,
                  const std::string& yybh) {
  if (session.SQLCode == -1) return Ownership::kFailed;
  const std::string hospital = RequestKeyValue(yybh);
  // A missing row, an unset JGMC and a blank hospital all give kNone. Without the empty test, a
  // blank JGMC could match a blank yybh.
  if (session.SQLCode != 0 || hospital.empty() || !jgmc) return Ownership::kNone;
  return RequestKeyValue(*jgmc) == hospital ? Ownership::kOwn : Ownership::kNone;
}

}  // namespace

Ownership RegistrationOfHospital(Transaction& session, long jzlx, const std::string& djlsh,
                                 const std::string& yybh) {
  std::optional<std::string> jgmc;
  session.SelectInto(
      std::string("SELECT JGMC FROM ") + TablesOfVisit(jzlx).registration + " WHERE DJLSH = ?",
      {djlsh}, {&jgmc});
  return Compare(session, jgmc, yybh);
}

Ownership ClaimOfHospital(Transaction& session, long bxid, const std::string& yybh) {
  std::optional<std::string> jgmc;
  session.SelectInto("SELECT JGMC FROM NB_BXJL2 WHERE BXID = ?", {bxid}, {&jgmc});
  return Compare(session, jgmc, yybh);
}

}  // namespace zanq::settlement_detail
