// The refund's unit of work and the account reversal f_zfbxjl.
//
// Marking the claim, writing the negated copies, closing the registration,
// deleting its unsettled lines and taking the claim off the accounts are one
// unit of work: a failure anywhere leaves the claim as it was, so it can be
// cancelled again later, and the accounts never lose a claim that is still
// counted in the claim tables. The unit (RunLockedUnit) starts with a row
// lock on the claim; a second cancellation of the same claim waits for it
// and is then refused because the claim carries the cancellation marker.

#include <optional>

#include "common/unit_of_work.h"
#include "settlement/case_group.h"
#include "settlement/claim_accounts.h"
#include "settlement/refund.h"
#include "settlement/refund_steps.h"
#include "settlement/visit.h"

namespace zanq {

namespace {

// The negated header. Bound: the new id, the operator three times (CZY,
// SHR, JBR), the server time four times (CZRQ, SHSJ, BXRQ, ZFRQ), BZ, then
// the id of the cancelled claim. Columns not named stay NULL. QTBXBC holds
// the assistance amount (YQJJ) again, so it is negated like YQJJ: copied
// unchanged, a claim and its copy would count it twice.
constexpr char kInsertNegatedClaim[] =
    "INSERT INTO NB_BXJL (BXID, ZJJE, ZYCWF, ZYHLF, XYF, ZYF, ZYHYF, ZLF, ZYSSF, JCF, ZYQTF, "
    "KBC_YF, KBC_YLF, HSBCJE, ZJBCJE, BXJE, ZFJE, ZFDJE, GRZF, JTZH, TCZH, XZJJ, YQJJ, XZSHJE, "
    "YQSHJE, CZY, SHR, JBR, CZRQ, SHSJ, BXRQ, ZFRQ, BZ, GLZF, DJLSH, ICKH, GRBH, ZHND, BXLX, "
    "BXFS, BXMS, BCZHLB, BCLB, BXD, DJR, DJRQ, CSR, CSSJ, SHJG, ZJBCYY, YDFDX, ZTJSBJ, QTBXBC, "
    "BXZT, ZFZT, XZBXRQ, KH, JZLX, CCRYRQ, WCCYRQ, SJZYTS, FPZS, KSMC, TBCLB) "
    "SELECT ?, -ZJJE, -ZYCWF, -ZYHLF, -XYF, -ZYF, -ZYHYF, -ZLF, -ZYSSF, -JCF, -ZYQTF, "
    "-KBC_YF, -KBC_YLF, -HSBCJE, -ZJBCJE, -BXJE, -ZFJE, -ZFDJE, -GRZF, -JTZH, -TCZH, -XZJJ, "
    "-YQJJ, -XZSHJE, -YQSHJE, ?, ?, ?, ?, ?, ?, ?, ?, 1, DJLSH, ICKH, GRBH, ZHND, BXLX, "
    "BXFS, BXMS, BCZHLB, BCLB, BXD, DJR, DJRQ, CSR, CSSJ, SHJG, ZJBCYY, YDFDX, ZTJSBJ, -QTBXBC, "
    "BXZT, ZFZT, XZBXRQ, KH, JZLX, CCRYRQ, WCCYRQ, SJZYTS, FPZS, KSMC, TBCLB "
    "FROM NB_BXJL WHERE BXID = ?";

constexpr char kInsertNegatedInvoice[] =
    "INSERT INTO NB_BXJL2 (BXID, FPXH, FPRQ, JGLB, JGMC, JGDJ, YLHM, JBLB, ICD10, ICD10_2, "
    "BRZG, ZYH, ZJE, SHJE, RYKS, CYKS, JZYS, RYZT, BFZ_DM, BFZ, SSMCDM, SSMC, ZZDH, ZWYY, "
    "ZWYYJB, MZTZS, SYZH) "
    "SELECT ?, FPXH, FPRQ, JGLB, JGMC, JGDJ, YLHM, JBLB, ICD10, ICD10_2, BRZG, ZYH, -ZJE, "
    "-SHJE, RYKS, CYKS, JZYS, RYZT, BFZ_DM, BFZ, SSMCDM, SSMC, ZZDH, ZWYY, ZWYYJB, MZTZS, SYZH "
    "FROM NB_BXJL2 WHERE BXID = ?";

constexpr char kInsertNegatedAmountLines[] =
    "INSERT INTO NB_BXJL_QT (BXID, JECODE, JEMC, JE, ZCCSBH) "
    "SELECT ?, JECODE, JEMC, -JE, ZCCSBH FROM NB_BXJL_QT WHERE BXID = ?";

constexpr char kInsertNegatedCostLines[] =
    "INSERT INTO NB_XMMX (BXID, FPXH, JZXH, FYXH, FYGB, XMLX, FYMC, YPGG, YPJX, XMDJ, DJXE, "
    "ZFBL, XMSL, ZJE, SHJE, YYXMBH, JZSJ, FS) "
    "SELECT ?, FPXH, JZXH, FYXH, FYGB, XMLX, FYMC, YPGG, YPJX, XMDJ, DJXE, ZFBL, -XMSL, -ZJE, "
    "-SHJE, YYXMBH, JZSJ, FS FROM NB_XMMX WHERE BXID = ?";

constexpr char kInsertNegatedCategoryTotals[] =
    "INSERT INTO NB_BXJL_SFXM (BXID, SFXM, ZJE, SHJE, BCSHJE) "
    "SELECT ?, SFXM, -ZJE, -SHJE, -BCSHJE FROM NB_BXJL_SFXM WHERE BXID = ?";

}  // namespace

namespace settlement_detail {

int ReverseAccounts(Transaction& session, long al_bxid) {
  std::optional<int64_t> bxlx, bxzt, zhnd;
  std::optional<Decimal> zjje, xzshje, bxje, yqjj;
  std::optional<std::string> ickh, grbh, sjzyts;
  session.SelectInto(
      "SELECT BXLX, BXZT, ZJJE, XZSHJE, BXJE, YQJJ, ICKH, ZHND, GRBH, SJZYTS FROM NB_BXJL "
      "WHERE BXID = ?",
      {al_bxid}, {&bxlx, &bxzt, &zjje, &xzshje, &bxje, &yqjj, &ickh, &zhnd, &grbh, &sjzyts});
  if (session.SQLCode == -1) return -1;
  if (bxzt != 4) return 1;  // only a settled claim was added to the accounts
  // A case-group claim of type 4 is paid by its group price outside the
  // accounts: settlement added nothing, so nothing comes off, whichever
  // cancellation takes it.
  if (bxlx == case_group::kCaseGroupClaimType) return 1;

  // The claim as the settlement added it, NULL amounts as 0; the same
  // columns come off. The person's LXZH is not restored.
  ClaimAmounts claim;
  claim.fyze = zjje.value_or(Decimal());
  claim.xzshje = xzshje.value_or(Decimal());
  claim.bxje = bxje.value_or(Decimal());
  claim.yqjj = yqjj.value_or(Decimal());
  claim.days = StoredDays(sjzyts);
  return ApplyClaimToAccounts(session, claim, static_cast<long>(bxlx.value_or(0)), -1,
                              static_cast<long>(zhnd.value_or(0)), ickh.value_or(""),
                              grbh.value_or(""), nullptr) == 0
             ? 1
             : -1;
}

namespace {

bool Write(Transaction& s, const std::string& sql, const std::vector<Value>& params,
           const std::string& failure_text, bool with_error_text, StepResult* failure) {
  s.Execute(sql, params);
  if (s.SQLCode == 0) return true;
  *failure = StepResult::Fail(failure_text + (with_error_text ? s.SQLErrText : std::string()));
  return false;
}

}  // namespace

StepResult WriteNegatedCopies(Transaction& s, long bxid, long new_bxid, const std::string& op,
                              const DateTime& now, const std::string& bz) {
  StepResult failure;
  if (!Write(s, "UPDATE NB_BXJL SET GLZF = 1 WHERE BXID = ?", {bxid}, kRefundBxjlFailed, true,
             &failure) ||
      !Write(s, kInsertNegatedClaim, {new_bxid, op, op, op, now, now, now, now, bz, bxid},
             kRefundBxjlFailed, true, &failure) ||
      !Write(s, kInsertNegatedInvoice, {new_bxid, bxid}, "结算时，更新表nb_bxjl2失败:", true,
             &failure) ||
      !Write(s, kInsertNegatedAmountLines, {new_bxid, bxid}, "结算时，更新表nb_bxjl_qt失败:", true,
             &failure) ||
      !Write(s, kInsertNegatedCostLines, {new_bxid, bxid}, "结算时，更新表nb_XMMX失败:", true,
             &failure) ||
      !Write(s, kInsertNegatedCategoryTotals, {new_bxid, bxid},
             "结算时，更新表NB_BXJL_SFXM失败:", true, &failure)) {
    return failure;
  }
  return StepResult::Pass();
}

namespace {

StepResult WriteCancellation(Transaction& s, const RefundRequest& r, const ClaimToCancel& claim,
                             long new_bxid, const DateTime& now) {
  // Step 12: the marker and the negated copies.
  const std::string bz = "(冲补偿ID号为:" + std::to_string(r.bxid) + "作废处理)";
  StepResult failure = WriteNegatedCopies(s, r.bxid, new_bxid, r.operator_name, now, bz);
  if (!failure.passed()) return failure;

  // Step 13: the registration is closed and the claim's lines released.
  const std::string registration = TablesOfVisit(claim.bxlx).registration;
  const std::string lines = TablesOfVisit(claim.bxlx).lines;
  const std::string registration_failed = "结算时，更新表nb_bxjl失败:";
  if (!Write(s, "UPDATE " + registration + " SET DJZT = 4 WHERE DJLSH = ?", {claim.djlsh},
             registration_failed, true, &failure) ||
      !Write(s, "UPDATE " + lines + " SET BXID = 0 WHERE DJLSH = ? AND BXID = ?",
             {claim.djlsh, r.bxid}, registration_failed, true, &failure)) {
    return failure;
  }

  // Step 14: every unsettled line of the registration goes, the released
  // ones included.
  if (!Write(s, "DELETE FROM " + lines + " WHERE DJLSH = ? AND (BXID IS NULL OR BXID = 0)",
             {claim.djlsh}, "请空明细费用信息失败！", false, &failure)) {
    return failure;
  }

  // Step 15: the accounts.
  if (ReverseAccounts(s, r.bxid) != 1) return StepResult::Fail("更新账户信息失败！");
  return StepResult::Pass();
}

}  // namespace

StepResult WriteRefund(Transaction& s, long zxnd, const RefundRequest& r, RefundSwitches& sw,
                       long new_bxid, const DateTime& now) {
  ClaimToCancel claim;
  return RunLockedUnit(
      s, ClaimLock(r),
      [&] { return CheckRefundState(s, zxnd, r, sw, RefundCheck::kApproval, &claim); },
      [&] { return WriteCancellation(s, r, claim, new_bxid, now); }, kRefundBxjlFailed);
}

}  // namespace settlement_detail

int f_zfbxjl(Transaction& session, long al_bxid) {
  settlement_detail::ScopedUnit unit(session);
  if (!unit.begun() || settlement_detail::ReverseAccounts(session, al_bxid) != 1) return -1;
  return unit.Commit() ? 1 : -1;
}

}  // namespace zanq
