// The settlement's unit of work and the account update f_updatezhfy.
//
// Everything a settlement writes goes into one unit of work: the claim rows,
// the account totals, the markers of registration and cost lines, the
// status 97 -> 4 and the stamp on the pre-settlement header. A statement
// that fails anywhere rolls all of it back, so the accounts always equal the
// sums of the claims they count, and a request tried again settles once.
// The unit (RunLockedUnit) starts with a row lock on the registration; a
// second settlement of the same registration, or its cancellation, waits for
// it and is then refused by the checks it repeats.

#include <optional>

#include "common/unit_of_work.h"
#include "core/n_qelm_dll.h"
#include "settlement/claim_accounts.h"
#include "settlement/settlement.h"
#include "settlement/settlement_steps.h"

namespace zanq {

namespace {

// The NB_BXJL row from the pre-settlement header. Bound, in order: BXID,
// DJLSH, BXLX, the operator five times, the server time six times, SHJG,
// ZTJSBJ, JZLX, then the header's DJLSH and BXLX.
constexpr char kInsertInpatientClaim[] =
    "INSERT INTO NB_BXJL (BXID, DJLSH, ICKH, GRBH, ZHND, KH, SJZYTS, BXLX, BXFS, BXMS, "
    "ZJJE, ZYCWF, ZYHLF, XYF, ZYF, ZYHYF, ZLF, ZYSSF, JCF, ZYQTF, KBC_YF, KBC_YLF, "
    "BCZHLB, BCLB, BXD, BXJE, YDFDX, QTBXBC, ZFJE, ZFDJE, GRZF, JTZH, TCZH, XZJJ, YQJJ, "
    "XZSHJE, YQSHJE, BZ, GXFY, TBCLB, CZY, DJR, CSR, SHR, JBR, "
    "CZRQ, DJRQ, CSSJ, SHSJ, BXRQ, XZBXRQ, HSBCJE, ZJBCYY, ZJBCJE, SHJG, ZTJSBJ, "
    "BXZT, ZFZT, JZLX, CCRYRQ, WCCYRQ, FPZS, KSMC, PZ, JSDH, TRANS_FLAG, "
    "SHJE_FF, BXJE_FF, SFJE_BC, KJZHJE) "
    "SELECT ?, ?, a.ICKH, a.GRBH, a.ZHND, a.KH, a.SJZYTS, ?, 2, 1, "
    "a.ZJJE, a.ZYCWF, a.ZYHLF, a.XYF, a.ZYF, a.ZYHYF, a.ZLF, a.ZYSSF, a.JCF, a.ZYQTF, "
    "a.KBC_YF, a.KBC_YLF, a.BCZHLB, a.BCLB, a.BXD, a.BXJE, a.YDFDX, a.QTBXBC, a.ZFJE, "
    "a.ZFDJE, a.GRZF, a.JTZH, a.TCZH, a.XZJJ, a.YQJJ, a.XZSHJE, a.YQSHJE, a.BZ, a.GXFY, "
    "a.TBCLB, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, a.BXJE, '', 0, ?, ?, "
    "97, 1, ?, a.CCRYRQ, a.WCCYRQ, 1, '1', '', '', '0', "
    "coalesce(a.SHJE_FF, 0), coalesce(a.BXJE_FF, 0), coalesce(a.SFJE_BC, 0), a.KJZHJE "
    "FROM NB_BXJL_YJS a JOIN NB_ZYZLINFO b ON a.DJLSH = b.DJLSH "
    "WHERE a.DJLSH = ? AND a.BXLX = ?";

// The outpatient row: no admission dates, inpatient days or account
// deduction; KSMC is the visit type.
constexpr char kInsertOutpatientClaim[] =
    "INSERT INTO NB_BXJL (BXID, DJLSH, ICKH, GRBH, ZHND, KH, BXLX, BXFS, BXMS, "
    "ZJJE, ZYCWF, ZYHLF, XYF, ZYF, ZYHYF, ZLF, ZYSSF, JCF, ZYQTF, KBC_YF, KBC_YLF, "
    "BCZHLB, BCLB, BXD, BXJE, YDFDX, QTBXBC, ZFJE, ZFDJE, GRZF, JTZH, TCZH, XZJJ, YQJJ, "
    "XZSHJE, YQSHJE, BZ, GXFY, TBCLB, CZY, DJR, CSR, SHR, JBR, "
    "CZRQ, DJRQ, CSSJ, SHSJ, BXRQ, XZBXRQ, HSBCJE, ZJBCYY, ZJBCJE, SHJG, ZTJSBJ, "
    "BXZT, ZFZT, JZLX, FPZS, KSMC, PZ, JSDH, TRANS_FLAG, "
    "SHJE_FF, BXJE_FF, SFJE_BC) "
    "SELECT ?, ?, a.ICKH, a.GRBH, a.ZHND, a.KH, ?, 2, 1, "
    "a.ZJJE, a.ZYCWF, a.ZYHLF, a.XYF, a.ZYF, a.ZYHYF, a.ZLF, a.ZYSSF, a.JCF, a.ZYQTF, "
    "a.KBC_YF, a.KBC_YLF, a.BCZHLB, a.BCLB, a.BXD, a.BXJE, a.YDFDX, a.QTBXBC, a.ZFJE, "
    "a.ZFDJE, a.GRZF, a.JTZH, a.TCZH, a.XZJJ, a.YQJJ, a.XZSHJE, a.YQSHJE, a.BZ, a.GXFY, "
    "a.TBCLB, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, a.BXJE, '', 0, ?, ?, "
    "97, 1, ?, 1, ?, '', '', '0', "
    "coalesce(a.SHJE_FF, 0), coalesce(a.BXJE_FF, 0), coalesce(a.SFJE_BC, 0) "
    "FROM NB_BXJL_YJS a WHERE a.DJLSH = ? AND a.BXLX = ?";

// The invoice and diagnosis row from the registration. Bound: BXID, FPRQ,
// YLHM, ZJE, SHJE, DJLSH.
constexpr char kInsertInpatientInvoice[] =
    "INSERT INTO NB_BXJL2 (BXID, FPXH, FPRQ, YLHM, JBLB, ZJE, SHJE, JGLB, JGMC, JGDJ, "
    "ICD10, ICD10_2, RYKS, JZYS, RYZT, ZZDH, ZWYY, ZWYYJB, ZYH, CYKS, BRZG, BFZ_DM, BFZ, "
    "SSMCDM, SSMC, MZTZS, SYZH) "
    "SELECT ?, 1, ?, ?, 0, ?, ?, JGLB, JGMC, JGDJ, ICD10, ICD10_2, RYKS, JZYS, RYZT, ZZDH, "
    "ZWYY, ZWYYJB, ZYH, CYKS, BRZG, BFZ_DM, BFZ, SSMCDM, SSMC, MZTZS, SYZH "
    "FROM NB_ZYZLINFO WHERE DJLSH = ?";

constexpr char kInsertOutpatientInvoice[] =
    "INSERT INTO NB_BXJL2 (BXID, FPXH, FPRQ, YLHM, JBLB, ZJE, SHJE, JGLB, JGMC, JGDJ, "
    "ICD10, ICD10_2, RYKS, JZYS, RYZT, ZZDH, ZWYY, ZWYYJB, ZYH, CYKS) "
    "SELECT ?, 1, ?, ?, 0, ?, ?, JGLB, JGMC, JGDJ, ICD10, ICD10_2, RYKS, JZYS, RYZT, ZZDH, "
    "ZWYY, ZWYYJB, '', '' "
    "FROM NB_MZZLINFO WHERE DJLSH = ?";

constexpr char kInsertAmountLines[] =
    "INSERT INTO NB_BXJL_QT (BXID, JECODE, JEMC, JE, ZCCSBH) "
    "SELECT ?, JECODE, JEMC, JE, ZCCSBH FROM NB_BXJL_QT_YJS WHERE DJLSH = ?";

constexpr char kCategoryTotals[] =
    "INSERT INTO NB_BXJL_SFXM (BXID, SFXM, ZJE, SHJE, BCSHJE) "
    "SELECT ?, SFXM, ZJE, SHJE, BCSHJE FROM NB_BXJL_SFXM_YJS WHERE DJLSH = ?";

std::string InsertCostLines(const char* line_table) {
  return std::string(
             "INSERT INTO NB_XMMX (BXID, FPXH, JZXH, FYXH, FYGB, XMLX, FYMC, YPGG, YPJX, XMDJ, "
             "DJXE, ZFBL, XMSL, ZJE, SHJE, YYXMBH, JZSJ, FS, INAME) "
             "SELECT ?, 1, JZXH, FYXH, FYGB, XMLX, FYMC, YPGG, YPJX, XMDJ, DJXE, ZFBL, XMSL, "
             "ZJE, SHJE, YYXMBH, JZSJ, FS, INAME FROM ") +
         line_table + " WHERE DJLSH = ? AND (BXID IS NULL OR BXID = 0)";
}

// Stamps exactly the lines copied into the claim, so a line uploaded while
// the settlement runs stays unsettled instead of joining a claim that does
// not contain it.
std::string MarkCostLines(const char* line_table) {
  return std::string("UPDATE ") + line_table +
         " SET BXID = ? WHERE DJLSH = ? AND (BXID IS NULL OR BXID = 0) "
         "AND JZXH IN (SELECT JZXH FROM NB_XMMX WHERE BXID = ?)";
}

Decimal Amount(const std::optional<Decimal>& v) { return v.value_or(Decimal()); }

}  // namespace

int f_updatezhfy(Transaction& session, const s_fybx_fyjs& ast_fybx_fyjs, const std::string& as_ickh,
                 const std::string& as_grbh, int ai_bxlx) {
  const s_fybx_fyjs& r = ast_fybx_fyjs;
  std::optional<Decimal> kjzhje;
  std::optional<std::string> sjzyts;
  session.SelectInto("SELECT KJZHJE, SJZYTS FROM NB_BXJL WHERE BXID = ?", {r.bxid},
                     {&kjzhje, &sjzyts});
  if (session.SQLCode == -1) return -1;
  settlement_detail::ClaimAmounts claim;
  claim.fyze = r.fyze;
  claim.xzshje = r.xzshje;
  claim.bxje = r.bxje;
  claim.yqjj = r.yqjj;
  claim.days = settlement_detail::StoredDays(sjzyts);
  const Decimal deduction = Amount(kjzhje);
  return settlement_detail::ApplyClaimToAccounts(session, claim, ai_bxlx, +1, r.zhnd, as_ickh,
                                                 as_grbh, &deduction);
}

namespace settlement_detail {

namespace {

// Runs one write of the unit; false (with `failure` set to the answer text
// and the database's error) when it failed.
bool Write(Transaction& s, const std::string& sql, const std::vector<Value>& params,
           const std::string& failure_text, StepResult* failure) {
  s.Execute(sql, params);
  if (s.SQLCode == 0) return true;
  *failure = StepResult::Fail(failure_text + s.SQLErrText);
  return false;
}

StepResult WriteClaim(n_qelm_dll& self, const SettlementRequest& r, long bxid,
                      const DateTime& now) {
  Transaction& s = self.sqlca();
  StepResult failure;

  // Step 12: the claim header, status 97 until the end of the unit.
  const std::string& op = r.operator_name;
  // The outpatient row also binds KSMC, the visit type as text.
  const std::vector<Value> header =
      r.inpatient()
          ? std::vector<Value>{bxid,   r.djid,   r.jzlx, op,     op,    op,  op,
                               op,     now,      now,    now,    now,   now, now,
                               r.yybh, r.ztjsbj, r.jzlx, r.djid, r.jzlx}
          : std::vector<Value>{bxid,   r.djid, r.jzlx, op,       op,     op,
                               op,     op,     now,    now,      now,    now,
                               now,    now,    r.yybh, r.ztjsbj, r.jzlx, std::to_string(r.jzlx),
                               r.djid, r.jzlx};
  if (!Write(s, r.inpatient() ? kInsertInpatientClaim : kInsertOutpatientClaim, header, kBxjlFailed,
             &failure)) {
    return failure;
  }
  std::optional<int64_t> written = 0;
  s.SelectInto("SELECT count(*) FROM NB_BXJL WHERE BXID = ?", {bxid}, {&written});
  if (s.SQLCode == -1) return StepResult::Fail(kBxjlFailed + s.SQLErrText);
  if (written.value_or(0) != 1) {
    // No pre-settlement header of this registration and visit type (or, for
    // an inpatient, no admission): there is no claim to settle.
    return StepResult::Fail(kBxjlFailed + "没有找到登记流水号为" + r.djid + "的预结算记录");
  }

  // Step 13: the invoice's amounts.
  const std::string bxjl2_failed = "结算时，更新表nb_bxjl2失败:";
  std::optional<Decimal> fyze;
  std::optional<Decimal> xzshje;
  s.SelectInto("SELECT ZJJE, ZJJE - ZFJE FROM NB_BXJL_YJS WHERE DJLSH = ? AND BXLX = ?",
               {r.djid, r.jzlx}, {&fyze, &xzshje});
  if (s.SQLCode == -1) return StepResult::Fail(bxjl2_failed + s.SQLErrText);

  // Step 14: invoice row, special-amount lines, cost lines.
  if (!Write(s, r.inpatient() ? kInsertInpatientInvoice : kInsertOutpatientInvoice,
             {bxid, r.fprq, r.fphm, fyze, xzshje, r.djid}, bxjl2_failed, &failure) ||
      !Write(s, kInsertAmountLines, {bxid, r.djid}, "结算时，更新表nb_bxjl_qt失败:", &failure) ||
      !Write(s, InsertCostLines(r.line_table()), {bxid, r.djid},
             "结算时，更新表NB_xmmx失败:", &failure)) {
    return failure;
  }

  // Step 16.1 and 16.2: the accounts, from the claim as written.
  const std::string accounts_failed = "更新账户信息不成功！";
  std::optional<Decimal> zjje, xzshje_claim, yqjj, bxje, jtzh, tczh;
  std::optional<int64_t> zhnd, bxlx;
  std::optional<std::string> ickh, grbh;
  s.SelectInto(
      "SELECT ZJJE, XZSHJE, YQJJ, BXJE, JTZH, TCZH, ZHND, ICKH, GRBH, BXLX FROM NB_BXJL "
      "WHERE BXID = ?",
      {bxid}, {&zjje, &xzshje_claim, &yqjj, &bxje, &jtzh, &tczh, &zhnd, &ickh, &grbh, &bxlx});
  if (s.SQLCode != 0) return StepResult::Fail(accounts_failed);
  s_fybx_fyjs record;
  record.fyze = Amount(zjje);
  record.xzshje = Amount(xzshje_claim);
  record.yqjj = Amount(yqjj);
  record.bxje = Amount(bxje);
  record.jtzh = Amount(jtzh);
  record.tczh = Amount(tczh);
  record.zhnd = static_cast<int32_t>(zhnd.value_or(0));
  record.bxid = static_cast<int32_t>(bxid);
  if (f_updatezhfy(s, record, ickh.value_or(""), grbh.value_or(""),
                   static_cast<int>(bxlx.value_or(0))) != 0) {
    return StepResult::Fail(accounts_failed);
  }

  // Steps 16.3 to 16.6: registration and lines, status, header, categories.
  const std::string registration = r.registration_table();
  if (!Write(s, "UPDATE " + registration + " SET DJZT = 3 WHERE DJLSH = ?", {r.djid},
             "结算时，更新表" + registration + "失败:", &failure) ||
      !Write(s, MarkCostLines(r.line_table()), {bxid, r.djid, bxid},
             std::string("结算时，更新表") + r.line_table() + "失败:", &failure) ||
      !Write(s, "UPDATE NB_BXJL SET BXZT = 4 WHERE BXID = ?", {bxid}, kBxjlFailed, &failure) ||
      !Write(s, "UPDATE NB_BXJL_YJS SET BXID = ? WHERE DJLSH = ? AND BXLX = ?",
             {bxid, r.djid, bxlx.value_or(r.jzlx)}, "结算时，更新表NB_BXJL_YJS失败:", &failure) ||
      !Write(s, kCategoryTotals, {bxid, r.djid}, "结算时，更新表NB_BXJL_SFXM失败:", &failure)) {
    return failure;
  }
  return StepResult::Pass();
}

}  // namespace

StepResult WriteSettlement(n_qelm_dll& self, const SettlementRequest& r,
                           const SettlementSwitches& sw, long bxid, const DateTime& now) {
  return RunLockedUnit(
      self.sqlca(), RegistrationLock(r), [&] { return CheckSettlementState(self, r, sw); },
      [&] { return WriteClaim(self, r, bxid, now); }, kBxjlFailed);
}

}  // namespace settlement_detail

}  // namespace zanq
