// The refund's checks, each one step of the service. The service runs them
// in their order before the unit of work (strict false); the unit of work
// runs them again behind the claim's lock (strict true).

#include "common/parameter_table.h"
#include "core/command_envelope.h"
#include "settlement/refund_steps.h"
#include "settlement/visit.h"

namespace zanq {

namespace settlement_detail {

namespace {

// Claim statuses counted as live by the later-claim check.
constexpr char kLiveStatuses[] = "BXZT IN (1, 2, 3, 4, 10)";

}  // namespace

// Step 4: the invoice belongs to a settled claim of this component in the
// scheme year.
StepResult CheckInvoiceSettled(Transaction& s, long zxnd, const RefundRequest& r, bool strict) {
  std::optional<int64_t> count = 0;
  s.SelectInto(
      "SELECT count(*) FROM NB_BXJL a JOIN NB_BXJL2 b ON a.BXID = b.BXID "
      "WHERE b.YLHM = ? AND a.ZHND = ? AND a.BXFS = 2 AND a.BXZT = 4",
      {r.invoice_id, zxnd}, {&count});
  if (StatementFailed(s, strict)) return StepResult::Fail(kRefundBxjlFailed + s.SQLErrText);
  if (count.value_or(0) > 0) {
    // The claim the request names must be the one these describe.
    std::optional<std::string> ylhm, jgmc, kh, ickh;
    std::optional<int64_t> zhnd, bxfs, bxzt;
    s.SelectInto(
        "SELECT b.YLHM, b.JGMC, a.KH, a.ICKH, a.ZHND, a.BXFS, a.BXZT FROM NB_BXJL a "
        "JOIN NB_BXJL2 b ON a.BXID = b.BXID WHERE a.BXID = ?",
        {r.bxid}, {&ylhm, &jgmc, &kh, &ickh, &zhnd, &bxfs, &bxzt});
    if (StatementFailed(s, strict)) return StepResult::Fail(kRefundBxjlFailed + s.SQLErrText);
    const bool card_matches = r.cardid.empty() || RequestKeyValue(kh.value_or("")) == r.cardid ||
                              RequestKeyValue(ickh.value_or("")) == r.cardid;
    if (s.SQLCode != 0 || RequestKeyValue(ylhm.value_or("")) != r.invoice_id || zhnd != zxnd ||
        bxfs != 2 || bxzt != 4 || !card_matches ||
        ClaimOfHospital(s, r.bxid, r.yybh) != Ownership::kOwn) {
      count = 0;
    }
  }
  if (count.value_or(0) <= 0) {
    return StepResult::Refuse("不存在发票号码为" + r.invoice_id + "的报销单");
  }
  return StepResult::Pass();
}

// Step 6: a claim is cancelled once. Its negated copy carries the marker
// too, so it cannot be cancelled either.
StepResult CheckNotRefunded(Transaction& s, const RefundRequest& r, bool strict) {
  std::optional<int64_t> count = 0;
  s.SelectInto("SELECT count(*) FROM NB_BXJL WHERE BXID = ? AND GLZF = 1", {r.bxid}, {&count});
  if (StatementFailed(s, strict)) return StepResult::Fail(kRefundBxjlFailed + s.SQLErrText);
  if (count.value_or(0) > 0) {
    return StepResult::Refuse("本张发票号码的补偿记录已有退费记录，无法再退费或作废");
  }
  return StepResult::Pass();
}

// Step 7: an inpatient claim is not refunded while the person has an open
// admission in the year.
StepResult CheckOpenAdmission(Transaction& s, long zxnd, const RefundRequest& r, bool strict) {
  std::optional<std::string> grbh, ickh;
  std::optional<int64_t> bxlx;
  s.SelectInto("SELECT GRBH, ICKH, BXLX FROM NB_BXJL WHERE BXID = ?", {r.bxid},
               {&grbh, &ickh, &bxlx});
  if (StatementFailed(s, strict)) return StepResult::Fail(kRefundBxjlFailed + s.SQLErrText);
  std::optional<int64_t> open = 0;
  s.SelectInto(
      "SELECT count(*) FROM NB_ZYZLINFO WHERE GRBH = ? AND ICKH = ? AND ZHND = ? "
      "AND DJZT IN (0, 1, 2)",
      {grbh, ickh, zxnd}, {&open});
  if (StatementFailed(s, strict)) return StepResult::Fail(kRefundBxjlFailed + s.SQLErrText);
  if (open.value_or(0) <= 0 || bxlx != 2) return StepResult::Pass();
  std::optional<std::string> djlsh, yymc;
  s.SelectInto(s.dialect().LimitRows(
                   "SELECT b.DJLSH, c.YYMC FROM NB_ZYZLINFO b JOIN NB_YYZD c ON b.JGMC = c.YYBH "
                   "WHERE b.GRBH = ? AND b.ICKH = ? AND b.ZHND = ? AND b.DJZT IN (0, 1, 2) "
                   "ORDER BY b.DJLSH",
                   1),
               {grbh, ickh, zxnd}, {&djlsh, &yymc});
  if (StatementFailed(s, strict)) return StepResult::Fail(kRefundBxjlFailed + s.SQLErrText);
  return StepResult::Refuse(
      "该病人已经进行入院登记，请先取消这次登记记录再退费，已登记的医院名称为：" +
      yymc.value_or("") + ",登记流水号为：" + djlsh.value_or("") + ".");
}

// Step 8: restoring a claim must not falsify the person's later claims of
// the year, when amounts accumulate by year. The count and the list are
// those of f_getafterbxid and f_getafterbxid2, with the accumulation switch
// read once in the first pass: inside the unit of work nothing may read
// (and perhaps seed) a parameter, since seeding ends a unit of work.
StepResult CheckLaterClaims(Transaction& s, long zxnd, const RefundRequest& r, RefundSwitches& sw,
                            bool strict) {
  std::optional<std::string> ickh, grbh;
  std::optional<int64_t> bxlx;
  std::optional<DateTime> djrq;
  s.SelectInto("SELECT ICKH, GRBH, BXLX, DJRQ FROM NB_BXJL WHERE BXID = ?", {r.bxid},
               {&ickh, &grbh, &bxlx, &djrq});
  if (StatementFailed(s, strict)) return StepResult::Fail(kRefundBxjlFailed + s.SQLErrText);
  // No claim, or no registration time: no claim can lie after it.
  if (s.SQLCode != 0 || !djrq || !bxlx) return StepResult::Pass();
  const bool outpatient = bxlx == 1;
  std::optional<bool>& by_year = outpatient ? sw.outpatient_by_year : sw.other_by_year;
  if (!by_year) {
    if (strict) return StepResult::Pass();  // not reached: the type was seen before
    by_year = ReadParameterInteger(s, outpatient ? Param::kMzbcanlj : Param::kZybcanlj) == 1;
  }
  if (!*by_year) return StepResult::Pass();

  const std::vector<Value> person = {zxnd, ickh, grbh, bxlx, djrq};
  const std::string where = std::string("ZHND = ? AND ICKH = ? AND GRBH = ? AND BXLX = ? AND ") +
                            kLiveStatuses + " AND DJRQ > ? AND (GLZF IS NULL OR GLZF <> 1)";
  std::optional<int64_t> later = 0;
  s.SelectInto(
      "SELECT count(*) FROM NB_BXJL WHERE " + where + (outpatient ? " AND KSMC = '1'" : ""), person,
      {&later});
  if (StatementFailed(s, strict)) return StepResult::Fail(kRefundBxjlFailed + s.SQLErrText);
  if (later.value_or(0) <= 0) return StepResult::Pass();

  // The list requires KSMC 1 for every type, unlike the count.
  Result<RowSet> rows = s.Query(
      "SELECT BXID FROM NB_BXJL WHERE " + where + " AND KSMC = '1' ORDER BY DJRQ, BXID", person);
  if (StatementFailed(s, strict)) return StepResult::Fail(kRefundBxjlFailed + s.SQLErrText);
  std::string ids;
  if (rows.ok()) {
    for (const std::vector<Value>& row : rows.value().rows) {
      if (!ids.empty()) ids += ",";
      ids += row.empty() ? std::string() : row[0].as_text();
    }
  }
  const std::string when = djrq ? djrq->ToSecondsString() : std::string();
  return StepResult::Refuse("该病人有登记时间在" + when +
                            "之后的补偿记录，若恢复该条记录则会影响流水号为" + ids +
                            "的补偿记录中数据的准确性。\r\n"
                            "建议通过以下方法进行恢复：先恢复流水号为" +
                            ids +
                            "的补偿记录到初始状态，然后再恢复该条记录。\r\n"
                            "请在管理员协助下进行操作。");
}

// Step 10. A claim id that names no settled claim is refused here: without
// the claim there is nothing to negate, and answering success would report
// a cancellation that did not happen.
StepResult ReadClaimToCancel(Transaction& s, const RefundRequest& r, bool strict,
                             ClaimToCancel* claim) {
  std::optional<std::string> pz, djlsh;
  std::optional<int64_t> bxlx;
  s.SelectInto("SELECT PZ, BXLX, DJLSH FROM NB_BXJL WHERE BXID = ? AND BXZT = 4", {r.bxid},
               {&pz, &bxlx, &djlsh});
  if (StatementFailed(s, strict)) return StepResult::Fail(kRefundBxjlFailed + s.SQLErrText);
  if (s.SQLCode != 0) {
    return StepResult::Refuse("不存在补偿ID号为" + std::to_string(r.bxid) + "的已结算补偿记录");
  }
  claim->pz = pz.value_or("");
  claim->bxlx = static_cast<long>(bxlx.value_or(0));
  claim->djlsh = djlsh.value_or("");
  return StepResult::Pass();
}

StepResult CheckRefundState(Transaction& s, long zxnd, const RefundRequest& r, RefundSwitches& sw,
                            RefundCheck last, ClaimToCancel* claim) {
  StepResult again = CheckInvoiceSettled(s, zxnd, r, true);
  if (again.passed() && last >= RefundCheck::kNotRefunded) again = CheckNotRefunded(s, r, true);
  if (again.passed() && last >= RefundCheck::kOpenAdmission) {
    again = CheckOpenAdmission(s, zxnd, r, true);
  }
  if (again.passed() && last >= RefundCheck::kLaterClaims) {
    again = CheckLaterClaims(s, zxnd, r, sw, true);
  }
  ClaimToCancel read;
  if (claim == nullptr) claim = &read;
  if (again.passed() && last >= RefundCheck::kClaim) again = ReadClaimToCancel(s, r, true, claim);
  if (again.passed() && last >= RefundCheck::kApproval) again = CheckVoidingApproval(sw, *claim);
  return again;
}

RowLock ClaimLock(const RefundRequest& r) { return {"BXID", "NB_BXJL", "BXID = ?", {r.bxid}}; }

StepResult ConfirmRefundRefusal(Transaction& s, long zxnd, const RefundRequest& r,
                                RefundSwitches& sw, RefundCheck refused_at, StepResult refusal) {
  return ConfirmUnderLock(
      s, ClaimLock(r), [&] { return CheckRefundState(s, zxnd, r, sw, refused_at, nullptr); },
      std::move(refusal));
}

StepResult CheckVoidingApproval(const RefundSwitches& sw, const ClaimToCancel& claim) {
  if (sw.approval_required && claim.pz != "允许作废" && claim.bxlx == 2) {
    return StepResult::Refuse(
        "该补偿单需要合管办审核同意才能作废处理，请联系合管办对该补偿单进行作废审核！");
  }
  return StepResult::Pass();
}

}  // namespace settlement_detail

}  // namespace zanq
