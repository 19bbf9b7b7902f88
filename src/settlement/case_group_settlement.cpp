// f_fyjs_drgs: the settlement of a stay's case-group pre-settlement.
//
// It copies the stay's inpatient header as the case-group pre-settlement
// left it (claim type 2 or 4, TBCLB 9), the admission, the special-amount
// lines (the breakdown 18 to 27 among them), the unsettled cost lines and
// the category totals into the settled tables under a new claim id. A claim
// of type 2 is added to the person's and the family's account totals; a
// claim of type 4 is paid by the group price outside them and leaves them
// untouched (its refund does the same).
//
// Everything is one unit of work behind a row lock on the admission, with
// the state checks repeated behind the lock: of two settlements of one stay
// one wins, the other is refused as if it had come second, and a failure
// leaves nothing written.

#include <optional>
#include <string>

#include "common/identity.h"
#include "common/server_time.h"
#include "common/system_parameters.h"
#include "common/unit_of_work.h"
#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
#include "platform/db/dialect.h"
#include "settlement/case_group.h"
#include "settlement/case_group_steps.h"
#include "settlement/settlement.h"

namespace zanq {
namespace case_group {
namespace {

using settlement_detail::StatementFailed;
using settlement_detail::StepResult;

const std::string& kBxjlFailed = kSettleFailed;

// The claim header from the stay's inpatient header. Bound: BXID, DJLSH,
// BXLX, the operator five times, the server time six times, SHJG, then the
// header's DJLSH and BXLX.
constexpr char kInsertClaim[] =
    "INSERT INTO NB_BXJL (BXID, DJLSH, ICKH, GRBH, ZHND, KH, SJZYTS, BXLX, BXFS, BXMS, "
    "ZJJE, ZYCWF, ZYHLF, XYF, ZYF, ZYHYF, ZLF, ZYSSF, JCF, ZYQTF, KBC_YF, KBC_YLF, "
    "BCZHLB, BCLB, BXD, BXJE, YDFDX, QTBXBC, ZFJE, ZFDJE, GRZF, JTZH, TCZH, XZJJ, YQJJ, "
    "XZSHJE, YQSHJE, BZ, GXFY, TBCLB, CZY, DJR, CSR, SHR, JBR, "
    "CZRQ, DJRQ, CSSJ, SHSJ, BXRQ, XZBXRQ, HSBCJE, ZJBCYY, ZJBCJE, SHJG, ZTJSBJ, "
    "BXZT, ZFZT, JZLX, CCRYRQ, WCCYRQ, FPZS, KSMC, PZ, JSDH, TRANS_FLAG, "
    "SHJE_FF, BXJE_FF, SFJE_BC) "
    "SELECT ?, ?, a.ICKH, a.GRBH, a.ZHND, a.KH, a.SJZYTS, ?, 2, 1, "
    "a.ZJJE, a.ZYCWF, a.ZYHLF, a.XYF, a.ZYF, a.ZYHYF, a.ZLF, a.ZYSSF, a.JCF, a.ZYQTF, "
    "a.KBC_YF, a.KBC_YLF, a.BCZHLB, a.BCLB, a.BXD, a.BXJE, a.YDFDX, a.QTBXBC, a.ZFJE, "
    "a.ZFDJE, a.GRZF, a.JTZH, a.TCZH, a.XZJJ, a.YQJJ, a.XZSHJE, a.YQSHJE, a.BZ, a.GXFY, "
    "a.TBCLB, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, a.BXJE, '', 0, ?, NULL, "
    "97, 1, 2, a.CCRYRQ, a.WCCYRQ, 1, '2', '', '', '0', "
    "coalesce(a.SHJE_FF, 0), coalesce(a.BXJE_FF, 0), coalesce(a.SFJE_BC, 0) "
    "FROM NB_BXJL_YJS a JOIN NB_ZYZLINFO b ON a.DJLSH = b.DJLSH "
    "WHERE a.DJLSH = ? AND a.BXLX = ?";

// The invoice and diagnosis row from the admission. Bound: BXID, FPRQ,
// YLHM, ZJE, SHJE, DJLSH.
constexpr char kInsertInvoice[] =
    "INSERT INTO NB_BXJL2 (BXID, FPXH, FPRQ, YLHM, JBLB, ZJE, SHJE, JGLB, JGMC, JGDJ, "
    "ICD10, ICD10_2, RYKS, JZYS, RYZT, ZZDH, ZWYY, ZWYYJB, ZYH, CYKS, BRZG, BFZ_DM, BFZ, "
    "SSMCDM, SSMC, MZTZS, SYZH) "
    "SELECT ?, 1, ?, ?, 0, ?, ?, JGLB, JGMC, JGDJ, ICD10, ICD10_2, RYKS, JZYS, RYZT, ZZDH, "
    "ZWYY, ZWYYJB, ZYH, CYKS, BRZG, BFZ_DM, BFZ, SSMCDM, SSMC, MZTZS, SYZH "
    "FROM NB_ZYZLINFO WHERE DJLSH = ?";

constexpr char kInsertAmountLines[] =
    "INSERT INTO NB_BXJL_QT (BXID, JECODE, JEMC, JE, ZCCSBH) "
    "SELECT ?, JECODE, JEMC, JE, ZCCSBH FROM NB_BXJL_QT_YJS WHERE DJLSH = ?";

constexpr char kInsertCostLines[] =
    "INSERT INTO NB_XMMX (BXID, FPXH, JZXH, FYXH, FYGB, XMLX, FYMC, YPGG, YPJX, XMDJ, "
    "DJXE, ZFBL, XMSL, ZJE, SHJE, YYXMBH, JZSJ, FS, INAME) "
    "SELECT ?, 1, JZXH, FYXH, FYGB, XMLX, FYMC, YPGG, YPJX, XMDJ, DJXE, ZFBL, XMSL, "
    "ZJE, SHJE, YYXMBH, JZSJ, FS, INAME FROM NB_ZYZLXMMX "
    "WHERE DJLSH = ? AND (BXID IS NULL OR BXID = 0)";

// Exactly the lines copied into the claim.
constexpr char kMarkCostLines[] =
    "UPDATE NB_ZYZLXMMX SET BXID = ? WHERE DJLSH = ? AND (BXID IS NULL OR BXID = 0) "
    "AND JZXH IN (SELECT JZXH FROM NB_XMMX WHERE BXID = ?)";

constexpr char kCategoryTotals[] =
    "INSERT INTO NB_BXJL_SFXM (BXID, SFXM, ZJE, SHJE, BCSHJE) "
    "SELECT ?, SFXM, ZJE, SHJE, BCSHJE FROM NB_BXJL_SFXM_YJS WHERE DJLSH = ?";

bool Write(Transaction& s, const std::string& sql, const std::vector<Value>& params,
           const std::string& failure_text, StepResult* failure) {
  s.Execute(sql, params);
  if (s.SQLCode == 0) return true;
  *failure = StepResult::Fail(failure_text + s.SQLErrText);
  return false;
}

Decimal Amount(const std::optional<Decimal>& v) { return v.value_or(Decimal()); }

}  // namespace

// Step 2, and the stay's owner. The stay is found by its serial alone: the
// invoice's calendar year says nothing about which stay it is.
StepResult CheckStayToSettle(Transaction& s, const StayToSettle& r, bool strict) {
  std::optional<std::string> jgmc;
  std::optional<int64_t> djzt;
  s.SelectInto("SELECT JGMC, DJZT FROM NB_ZYZLINFO WHERE DJLSH = ?", {r.djid}, {&jgmc, &djzt});
  if (StatementFailed(s, strict)) return StepResult::Fail(kBxjlFailed + s.SQLErrText);
  if (s.SQLCode != 0 || !jgmc || r.yybh.empty() || *jgmc != r.yybh) {
    return StepResult::Refuse("没有找到登记流水号为" + r.djid + "的住院登记记录");
  }
  if (djzt == 3) return StepResult::Refuse(SettledMessage(r.djid));
  return StepResult::Pass();
}

StepResult CheckInvoiceOfStay(n_qelm_dll& self, const StayToSettle& r, bool strict) {
  const bool exists = self.of_checkfphm(r.yybh, r.fphm, r.zyh);
  if (StatementFailed(self.sqlca(), strict)) {
    return StepResult::Fail(kBxjlFailed + self.sqlca().SQLErrText);
  }
  if (exists) return StepResult::Refuse("已存在发票号码,住院号码相同的报销单");
  return StepResult::Pass();
}

StepResult CheckLinesAndPresettlement(Transaction& s, const StayToSettle& r, bool strict,
                                      long* claim_type) {
  std::optional<int64_t> lines = 0;
  s.SelectInto("SELECT count(*) FROM NB_ZYZLXMMX WHERE DJLSH = ? AND (BXID IS NULL OR BXID = 0)",
               {r.djid}, {&lines});
  if (StatementFailed(s, strict)) return StepResult::Fail(kBxjlFailed + s.SQLErrText);
  if (lines.value_or(0) <= 0) {
    return StepResult::Refuse("当前结算的记录没有对应的费用明细，请确认已上传费用或未重复结算");
  }
  // Step 4: the claim type the case-group pre-settlement stored. A stay
  // whose last pre-settlement was not a case-group one has none.
  std::optional<int64_t> bxlx;
  s.SelectInto(std::string("SELECT BXLX FROM NB_BXJL_YJS WHERE DJLSH = ? AND TBCLB = ? AND ") +
                   kInpatientHeader,
               {r.djid, kCategory}, {&bxlx});
  if (StatementFailed(s, strict)) return StepResult::Fail(kBxjlFailed + s.SQLErrText);
  if (s.SQLCode != 0 || !bxlx) {
    return StepResult::Refuse("登记流水号为" + r.djid +
                              "的住院登记没有单病种预结算记录，请先进行单病种预结算");
  }
  *claim_type = static_cast<long>(*bxlx);
  return StepResult::Pass();
}

StepResult CheckCaseGroupSettlementState(n_qelm_dll& self, const StayToSettle& r, bool strict,
                                         long* claim_type) {
  Transaction& s = self.sqlca();
  StepResult result = CheckStayToSettle(s, r, strict);
  if (result.passed()) result = CheckInvoiceOfStay(self, r, strict);
  if (result.passed()) result = CheckLinesAndPresettlement(s, r, strict, claim_type);
  return result;
}

StepResult WriteCaseGroupClaim(n_qelm_dll& self, const StayToSettle& r, long claim_type, long bxid,
                               const DateTime& now) {
  Transaction& s = self.sqlca();
  StepResult failure;
  const std::string& op = r.operator_name;
  if (!Write(s, kInsertClaim,
             {bxid, r.djid, claim_type, op, op, op, op, op, now, now, now, now, now, now, r.yybh,
              r.djid, claim_type},
             kBxjlFailed, &failure)) {
    return failure;
  }
  std::optional<int64_t> written = 0;
  s.SelectInto("SELECT count(*) FROM NB_BXJL WHERE BXID = ?", {bxid}, {&written});
  if (s.SQLCode != 0 || written != 1) {
    return StepResult::Fail(kBxjlFailed + (s.SQLCode == -1 ? s.SQLErrText : std::string()));
  }
  const std::string bxjl2_failed = "结算时，更新表nb_bxjl2失败:";
  std::optional<Decimal> fyze, xzshje;
  s.SelectInto("SELECT ZJJE, ZJJE - ZFJE FROM NB_BXJL_YJS WHERE DJLSH = ? AND BXLX = ?",
               {r.djid, claim_type}, {&fyze, &xzshje});
  if (s.SQLCode != 0) return StepResult::Fail(bxjl2_failed + s.SQLErrText);
  if (!Write(s, kInsertInvoice, {bxid, r.fprq, r.fphm, fyze, xzshje, r.djid}, bxjl2_failed,
             &failure) ||
      !Write(s, kInsertAmountLines, {bxid, r.djid}, "结算时，更新表nb_bxjl_qt失败:", &failure) ||
      !Write(s, kInsertCostLines, {bxid, r.djid}, "结算时，更新表NB_xmmx失败:", &failure)) {
    return failure;
  }

  // Step 6: the accounts, for a claim of type 2 only.
  const std::string accounts_failed = "更新账户信息不成功！";
  if (claim_type == kQuotaClaimType) {
    std::optional<Decimal> zjje, claim_xzshje, yqjj, bxje, jtzh, tczh;
    std::optional<int64_t> zhnd;
    std::optional<std::string> ickh, grbh;
    s.SelectInto(
        "SELECT ZJJE, XZSHJE, YQJJ, BXJE, JTZH, TCZH, ZHND, ICKH, GRBH FROM NB_BXJL WHERE BXID = ?",
        {bxid}, {&zjje, &claim_xzshje, &yqjj, &bxje, &jtzh, &tczh, &zhnd, &ickh, &grbh});
    if (s.SQLCode != 0) return StepResult::Fail(accounts_failed);
    s_fybx_fyjs record;
    record.fyze = Amount(zjje);
    record.xzshje = Amount(claim_xzshje);
    record.yqjj = Amount(yqjj);
    record.bxje = Amount(bxje);
    record.jtzh = Amount(jtzh);
    record.tczh = Amount(tczh);
    record.zhnd = static_cast<int32_t>(zhnd.value_or(0));
    record.bxid = static_cast<int32_t>(bxid);
    if (f_updatezhfy(s, record, ickh.value_or(""), grbh.value_or(""),
                     static_cast<int>(claim_type)) != 0) {
      return StepResult::Fail(accounts_failed);
    }
  }

  // Step 7: admission, lines, status, every header row of the stay,
  // category totals.
  if (!Write(s, "UPDATE NB_ZYZLINFO SET DJZT = 3 WHERE DJLSH = ?", {r.djid},
             "结算时，更新表NB_ZYZLINFO失败:", &failure) ||
      !Write(s, kMarkCostLines, {bxid, r.djid, bxid}, "结算时，更新表NB_ZYZLXMMX失败:", &failure) ||
      !Write(s, "UPDATE NB_BXJL SET BXZT = 4 WHERE BXID = ?", {bxid}, kBxjlFailed, &failure) ||
      !Write(s, "UPDATE NB_BXJL_YJS SET BXID = ? WHERE DJLSH = ?", {bxid, r.djid},
             "结算时，更新表NB_BXJL_YJS失败:", &failure) ||
      !Write(s, kCategoryTotals, {bxid, r.djid}, "结算时，更新表NB_BXJL_SFXM失败:", &failure)) {
    return failure;
  }
  return StepResult::Pass();
}

namespace {

bool LockStay(Transaction& s, const std::string& djlsh) {
  std::optional<int64_t> locked;
  s.SelectInto(s.dialect().SelectForUpdate("DJZT", "NB_ZYZLINFO", "DJLSH = ?"), {djlsh}, {&locked});
  return s.SQLCode != -1;
}

}  // namespace

StepResult RunUnderStayLock(Transaction& s, const std::string& djlsh, const Step& recheck,
                            const Step& writes, const std::string& failure_text) {
  if (gf_begin_transaction(s) != 1) return StepResult::Fail(failure_text + s.SQLErrText);
  StepResult result =
      LockStay(s, djlsh) ? recheck() : StepResult::Fail(failure_text + s.SQLErrText);
  if (result.passed()) result = writes();
  if (!result.passed()) {
    gf_rollback_transaction(s);
    return result;
  }
  if (gf_commit_transaction(s) != 1) {
    result = StepResult::Fail(failure_text + s.SQLErrText);
    gf_rollback_transaction(s);
  }
  return result;
}

StepResult ConfirmUnderStayLock(Transaction& s, const std::string& djlsh, StepResult refusal,
                                const Step& recheck) {
  if (gf_begin_transaction(s) != 1) return refusal;
  StepResult confirmed = refusal;
  if (LockStay(s, djlsh)) {
    StepResult again = recheck();
    if (again.kind == StepResult::Kind::kRefuse) confirmed = again;
  }
  gf_rollback_transaction(s);
  return confirmed;
}

}  // namespace case_group

using case_group::StayToSettle;
using settlement_detail::StepResult;

int n_qelm_dll::f_fyjs_drgs(std::string& as_in, std::string& as_out) {
  StayToSettle r;
  std::optional<std::string> fprq_text;
  ServiceEnvelope envelope;
  envelope.log_command = "FybxJs_Drgs";
  long bxid = -1;
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        r.operator_name = fields.attribute_or_empty("operator");
        fprq_text = fields.attribute("fprq");
        r.fphm = fields.attribute_or_empty("fphm");
        r.zyh = fields.attribute_or_empty("zyh");
        r.djid = std::to_string(settlement_detail::RequestLong(fields.attribute_or_empty("djid")));
        r.yybh = fields.attribute_or_empty("yybh");
        identity.hospital = r.yybh;
        identity.operator_name = r.operator_name;
      },
      [&](ServiceAnswer& answer) {
        Transaction& s = sqlca();
        answer.decorate = [&bxid](XmlDocument&, XmlNode& element) {
          // code, bxid, msg: the attribute order of the answer.
          std::string msg = element.GetAttribute("msg").value_or("");
          element.RemoveAttribute("msg");
          element.SetAttribute("bxid", std::to_string(bxid));
          element.SetAttribute("msg", msg);
        };
        auto refuse = [&](const StepResult& result) {
          answer.code = -1;
          answer.msg = result.msg;
        };
        // A refusal of a state check may come from a settlement that
        // committed between two checks: it is confirmed behind the lock.
        auto refuse_state = [&](const StepResult& c) {
          long ignored = 0;
          refuse(case_group::ConfirmUnderStayLock(s, r.djid, c, [&] {
            return case_group::CheckCaseGroupSettlementState(*this, r, true, &ignored);
          }));
        };
        // Step 2.
        if (StepResult c = case_group::CheckStayToSettle(s, r, false); !c.passed()) {
          return refuse_state(c);
        }
        // Step 3: the invoice date (in the year of the invoice), zyh, fphm,
        // the invoice number.
        std::optional<DateTime> fprq;
        if (fprq_text) {
          fprq = DateTime::Parse(*fprq_text);
          if (fprq && fprq->year() < 1910) fprq.reset();
        }
        if (!fprq || f_getfpsj(s, fprq->Date(), fprq->year()) != 1) {
          return refuse(StepResult::Refuse("不在发票日期内(不允许发票)"));
        }
        r.fprq = fprq->Date();
        if (r.zyh.empty()) return refuse(StepResult::Refuse("传入参数中住院号不能为空"));
        if (r.fphm.empty()) return refuse(StepResult::Refuse("传入参数中发票号不能为空"));
        if (StepResult c = case_group::CheckInvoiceOfStay(*this, r, false); !c.passed()) {
          return refuse_state(c);
        }
        long claim_type = 0;
        if (StepResult c = case_group::CheckLinesAndPresettlement(s, r, false, &claim_type);
            !c.passed()) {
          return refuse_state(c);
        }
        // Step 5.
        long new_bxid = gf_get_max(s, "NB_BXJL", 1);
        if (new_bxid < 1) return refuse(StepResult::Fail(case_group::kSettleFailed + s.SQLErrText));
        DateTime now = gf_server_date(s);
        if (now == DateTime()) {
          return refuse(StepResult::Fail(case_group::kSettleFailed + s.SQLErrText));
        }
        StepResult written = case_group::RunUnderStayLock(
            s, r.djid,
            [&] { return case_group::CheckCaseGroupSettlementState(*this, r, true, &claim_type); },
            [&] { return case_group::WriteCaseGroupClaim(*this, r, claim_type, new_bxid, now); },
            case_group::kSettleFailed);
        if (!written.passed()) return refuse(written);
        bxid = new_bxid;
        answer.code = 1;
        answer.msg = "执行成功！";
      });
}

}  // namespace zanq
