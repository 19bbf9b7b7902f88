// The refund's unit of work and the account reversal f_zfbxjl.
//
// Marking the claim, writing the negated copies, closing the registration,
// deleting its unsettled lines and taking the claim off the accounts are one
// unit of work: a failure anywhere leaves the claim as it was, so it can be
// cancelled again later, and the accounts never lose a claim that is still
// counted in the claim tables. The unit starts with a row lock on the claim;
// a second cancellation of the same claim waits for it and is then refused
// because the claim carries the cancellation marker.

#include <optional>

#include "common/unit_of_work.h"
#include "settlement/refund.h"
#include "settlement/refund_steps.h"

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

// A negated amount; NULL counts as 0 (a NULL added to a total would wipe
// the total).
Decimal Negated(const std::optional<Decimal>& v) { return -v.value_or(Decimal()); }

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

  // The inpatient days, negated: the stored text as a number, NULL (or a
  // text that is no number) as 0, as the settlement added them.
  Decimal days = -(sjzyts ? Decimal::Parse(*sjzyts).value_or(Decimal()) : Decimal());
  const int64_t year = zhnd.value_or(0);
  auto run = [&](const char* sql, const std::vector<Value>& params) {
    session.Execute(sql, params);
    return session.SQLCode == 0;
  };
  bool ok = true;
  if (bxlx == 1) {
    ok = run("UPDATE NB_JTZH SET MZFYZE = coalesce(MZFYZE, 0) + ?, "
             "MLMZFYZE = coalesce(MLMZFYZE, 0) + ?, MZBXJE = coalesce(MZBXJE, 0) + ? "
             "WHERE ZHND = ? AND ICKH = ?",
             {Negated(zjje), Negated(xzshje), Negated(bxje), year, ickh}) &&
         run("UPDATE NB_GRZH SET MZFYZE = coalesce(MZFYZE, 0) + ?, "
             "MLMZFYZE = coalesce(MLMZFYZE, 0) + ?, MZBXJE = coalesce(MZBXJE, 0) + ?, "
             "MZZLCS = coalesce(MZZLCS, 0) - 1, MZMZBCJE = coalesce(MZMZBCJE, 0) + ? "
             "WHERE ZHND = ? AND ICKH = ? AND GRBH = ?",
             {Negated(zjje), Negated(xzshje), Negated(bxje), Negated(yqjj), year, ickh, grbh});
  } else if (bxlx == 2) {
    ok =
        run("UPDATE NB_JTZH SET ZYFYZE = coalesce(ZYFYZE, 0) + ?, "
            "MLZYFYZE = coalesce(MLZYFYZE, 0) + ?, ZYBXJE = coalesce(ZYBXJE, 0) + ?, "
            "LJZYCS = coalesce(LJZYCS, 0) - 1 WHERE ZHND = ? AND ICKH = ?",
            {Negated(zjje), Negated(xzshje), Negated(bxje), year, ickh}) &&
        run("UPDATE NB_GRZH SET ZYFYZE = coalesce(ZYFYZE, 0) + ?, "
            "MLZYFYZE = coalesce(MLZYFYZE, 0) + ?, ZYBXJE = coalesce(ZYBXJE, 0) + ?, "
            "ZYZLCS = coalesce(ZYZLCS, 0) - 1, MZZYBCJE = coalesce(MZZYBCJE, 0) + ?, "
            "LJZYTS = coalesce(LJZYTS, 0) + ? WHERE ZHND = ? AND ICKH = ? AND GRBH = ?",
            {Negated(zjje), Negated(xzshje), Negated(bxje), Negated(yqjj), days, year, ickh, grbh});
  } else {
    ok =
        run("UPDATE NB_JTZH SET QTFYZE = coalesce(QTFYZE, 0) + ?, "
            "QTBXJE = coalesce(QTBXJE, 0) + ? WHERE ZHND = ? AND ICKH = ?",
            {Negated(zjje), Negated(bxje), year, ickh});
  }
  return ok ? 1 : -1;
}

namespace {

bool Write(Transaction& s, const std::string& sql, const std::vector<Value>& params,
           const std::string& failure_text, bool with_error_text, StepResult* failure) {
  s.Execute(sql, params);
  if (s.SQLCode == 0) return true;
  *failure = StepResult::Fail(failure_text + (with_error_text ? s.SQLErrText : std::string()));
  return false;
}

StepResult WriteCancellation(Transaction& s, long zxnd, const RefundRequest& r, RefundSwitches& sw,
                             long new_bxid, const DateTime& now) {
  // The lock: a second cancellation of this claim waits here until this
  // unit ends, then finds the claim marked.
  std::optional<int64_t> locked;
  s.SelectInto(s.dialect().SelectForUpdate("BXID", "NB_BXJL", "BXID = ?"), {r.bxid}, {&locked});
  if (s.SQLCode == -1) return StepResult::Fail(kRefundBxjlFailed + s.SQLErrText);
  StepResult again = CheckInvoiceSettled(s, zxnd, r, true);
  if (again.passed()) again = CheckNotRefunded(s, r, true);
  if (again.passed()) again = CheckOpenAdmission(s, zxnd, r, true);
  if (again.passed()) again = CheckLaterClaims(s, zxnd, r, sw, true);
  ClaimToCancel claim;
  if (again.passed()) again = ReadClaimToCancel(s, r, true, &claim);
  if (again.passed()) again = CheckVoidingApproval(sw, claim);
  if (!again.passed()) return again;

  // Step 12: the marker and the negated copies.
  StepResult failure;
  const std::string& op = r.operator_name;
  const std::string bz = "(冲补偿ID号为:" + std::to_string(r.bxid) + "作废处理)";
  if (!Write(s, "UPDATE NB_BXJL SET GLZF = 1 WHERE BXID = ?", {r.bxid}, kRefundBxjlFailed, true,
             &failure) ||
      !Write(s, kInsertNegatedClaim, {new_bxid, op, op, op, now, now, now, now, bz, r.bxid},
             kRefundBxjlFailed, true, &failure) ||
      !Write(s, kInsertNegatedInvoice, {new_bxid, r.bxid}, "结算时，更新表nb_bxjl2失败:", true,
             &failure) ||
      !Write(s, kInsertNegatedAmountLines, {new_bxid, r.bxid},
             "结算时，更新表nb_bxjl_qt失败:", true, &failure) ||
      !Write(s, kInsertNegatedCostLines, {new_bxid, r.bxid}, "结算时，更新表nb_XMMX失败:", true,
             &failure) ||
      !Write(s, kInsertNegatedCategoryTotals, {new_bxid, r.bxid},
             "结算时，更新表NB_BXJL_SFXM失败:", true, &failure)) {
    return failure;
  }

  // Step 13: the registration is closed and the claim's lines released.
  const bool outpatient = claim.bxlx == 1;
  const std::string registration = outpatient ? "NB_MZZLINFO" : "NB_ZYZLINFO";
  const std::string lines = outpatient ? "NB_MZZLXMMX" : "NB_ZYZLXMMX";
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
  if (gf_begin_transaction(s) != 1) return StepResult::Fail(kRefundBxjlFailed + s.SQLErrText);
  StepResult result = WriteCancellation(s, zxnd, r, sw, new_bxid, now);
  if (!result.passed()) {
    gf_rollback_transaction(s);
    return result;
  }
  if (gf_commit_transaction(s) != 1) {
    StepResult failed = StepResult::Fail(kRefundBxjlFailed + s.SQLErrText);
    gf_rollback_transaction(s);
    return failed;
  }
  return result;
}

}  // namespace settlement_detail

int f_zfbxjl(Transaction& session, long al_bxid) {
  if (gf_begin_transaction(session) != 1) return -1;
  if (settlement_detail::ReverseAccounts(session, al_bxid) != 1) {
    gf_rollback_transaction(session);
    return -1;
  }
  if (gf_commit_transaction(session) != 1) {
    gf_rollback_transaction(session);
    return -1;
  }
  return 1;
}

}  // namespace zanq
