/*
 * Decides whether a stored registration or claim belongs to the hospital or person that a request
 * names. Each lookup reads one owner column by its key and hands it straight to Compare, which
 * judges the read by the session's SQLCode, so no other statement may run between the two.
 * PersonRefusal builds on the person lookup and turns its three outcomes into a refusal text or
 * nullopt.
 */
#include "settlement/visit.h"

#include <optional>

#include "core/command_envelope.h"

namespace zanq::settlement_detail {
namespace {

// A stored key (a hospital or person number) against the request's.
Ownership Compare(Transaction& session, const std::optional<std::string>& stored,
                  const std::string& requested) {
  if (session.SQLCode == -1) return Ownership::kFailed;
  const std::string key = RequestKeyValue(requested);
  // A read without a row and a NULL owner column both end as kNone. So does a blank request key,
  // which could otherwise equal a blank stored one.
  if (session.SQLCode != 0 || key.empty() || !stored) return Ownership::kNone;
  return RequestKeyValue(*stored) == key ? Ownership::kOwn : Ownership::kNone;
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

Ownership RegistrationOfPerson(Transaction& session, long jzlx, const std::string& djlsh,
                               const std::string& grbh) {
  std::optional<std::string> person;
  session.SelectInto(
      std::string("SELECT GRBH FROM ") + TablesOfVisit(jzlx).registration + " WHERE DJLSH = ?",
      {djlsh}, {&person});
  return Compare(session, person, grbh);
}

std::optional<std::string> PersonRefusal(Transaction& session, long jzlx, const std::string& djlsh,
                                         const std::string& grbh, const std::string& card_person) {
  // The empty string marks a person who does not match. A failed read brings its own text, so the
  // callers below word only the mismatch.
  const auto mismatch = [&](const std::string& person) -> std::optional<std::string> {
    switch (RegistrationOfPerson(session, jzlx, djlsh, person)) {
      case Ownership::kOwn:
        return std::nullopt;
      case Ownership::kFailed:
        return "读取登记信息失败:" + session.SQLErrText;
      case Ownership::kNone:
        break;
    }
    return std::string();
  };
  if (auto refusal = mismatch(grbh)) {
    return refusal->empty() ? "传入的个人编号grbh与登记的个人编号不一致:" + grbh : *refusal;
  }
  // An empty card person must be skipped: Compare answers kNone for an empty key, which would
  // refuse every household card.
  if (card_person.empty()) return std::nullopt;
  if (auto refusal = mismatch(card_person)) {
    return refusal->empty() ? std::string("卡号cardid对应的个人与登记的个人编号不一致") : *refusal;
  }
  return std::nullopt;
}

Ownership ClaimOfHospital(Transaction& session, long bxid, const std::string& yybh) {
  std::optional<std::string> jgmc;
  session.SelectInto("SELECT JGMC FROM NB_BXJL2 WHERE BXID = ?", {bxid}, {&jgmc});
  return Compare(session, jgmc, yybh);
}

}  // namespace zanq::settlement_detail
