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
#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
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

settlement_detail::SettlementRequest StayToSettle::AsSettlement(long bxlx) const {
  settlement_detail::SettlementRequest r;
  r.operator_name = operator_name;
  r.fprq = fprq;
  r.fphm = fphm;
  r.zyh = zyh;
  r.djid = djid;
  r.jzlx = bxlx;
  r.yybh = yybh;
  return r;
}

settlement_detail::RowLock StayLock(const StayToSettle& r) {
  return {"DJZT", "NB_ZYZLINFO", "DJLSH = ?", {r.djid}};
}

namespace {

// Step 2: a settled stay is settled once. The stay is found by its serial
// alone: the invoice's calendar year says nothing about which stay it is.
StepResult CheckNotSettled(Transaction& s, const StayToSettle& r, bool strict) {
  std::optional<int64_t> djzt;
  s.SelectInto("SELECT DJZT FROM NB_ZYZLINFO WHERE DJLSH = ?", {r.djid}, {&djzt});
  if (StatementFailed(s, strict)) return StepResult::Fail(kBxjlFailed + s.SQLErrText);
  if (djzt == 3) return StepResult::Refuse(SettledMessage(r.djid));
  return StepResult::Pass();
}

// Step 4: the claim type the case-group pre-settlement stored; a stay
// whose last pre-settlement was not a case-group one has none. Then, as
// for every claim, the lines must still be those it computed on.
StepResult CheckPresettled(Transaction& s, const StayToSettle& r, bool strict, long* claim_type) {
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
  return settlement_detail::CheckComputedOnCurrentLines(s, r.AsSettlement(*claim_type), strict);
}

}  // namespace

StepResult CheckStay(n_qelm_dll& self, const StayToSettle& r, StayCheck check, long* claim_type) {
  Transaction& s = self.sqlca();
  switch (check) {
    case StayCheck::kOwner:
      return settlement_detail::CheckOwnRegistration(s, r.AsSettlement(), false);
    case StayCheck::kSettled:
      return CheckNotSettled(s, r, false);
    case StayCheck::kInvoice:
      return settlement_detail::CheckDuplicateInvoice(self, r.AsSettlement(), false);
    case StayCheck::kLines:
      return settlement_detail::CheckUnsettledLines(s, r.AsSettlement(), false);
    case StayCheck::kPresettled:
      return CheckPresettled(s, r, false, claim_type);
  }
  return StepResult::Pass();
}

StepResult CheckStayState(n_qelm_dll& self, const StayToSettle& r, bool strict, StayCheck last,
                          long* claim_type) {
  Transaction& s = self.sqlca();
  StepResult result = settlement_detail::CheckOwnRegistration(s, r.AsSettlement(), strict);
  if (result.passed() && last >= StayCheck::kSettled) result = CheckNotSettled(s, r, strict);
  if (result.passed() && last >= StayCheck::kInvoice) {
    result = settlement_detail::CheckDuplicateInvoice(self, r.AsSettlement(), strict);
  }
  if (result.passed() && last >= StayCheck::kLines) {
    result = settlement_detail::CheckUnsettledLines(s, r.AsSettlement(), strict);
  }
  if (result.passed() && last >= StayCheck::kPresettled) {
    result = CheckPresettled(s, r, strict, claim_type);
  }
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

}  // namespace case_group

using case_group::StayToSettle;
using settlement_detail::StepResult;

int n_qelm_dll::f_fyjs_drgs(std::string& as_in, std::string& as_out) {
  StayToSettle r;
  RequestDate fprq;
  ServiceEnvelope envelope;
  envelope.log_command = "FybxJs_Drgs";
  long bxid = -1;
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        r.operator_name = fields.attribute_or_empty("operator");
        fprq = fields.date("fprq");
        r.fphm = fields.attribute_or_empty("fphm");
        r.zyh = fields.attribute_or_empty("zyh");
        r.djid = std::to_string(fields.long_value("djid"));
        r.yybh = fields.key("yybh");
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
        // committed between two checks: it is confirmed behind the lock,
        // from the first check up to the one that refused.
        long claim_type = 0;
        auto state = [&](case_group::StayCheck check) {
          StepResult c = case_group::CheckStay(*this, r, check, &claim_type);
          if (c.refused()) {
            long ignored = 0;
            c = settlement_detail::ConfirmUnderLock(
                s, case_group::StayLock(r),
                [&] { return case_group::CheckStayState(*this, r, true, check, &ignored); }, c);
          }
          return c;
        };
        using case_group::StayCheck;
        // Step 2: the hospital's own stay, not yet settled.
        for (StayCheck check : {StayCheck::kOwner, StayCheck::kSettled}) {
          if (StepResult c = state(check); !c.passed()) return refuse(c);
        }
        // Step 3: the invoice date (in the year of the invoice), zyh, fphm,
        // the invoice number.
        if (!fprq.valid() || f_getfpsj(s, *fprq.day, fprq.day->year()) != 1) {
          return refuse(StepResult::Refuse("不在发票日期内(不允许发票)"));
        }
        r.fprq = *fprq.day;
        if (r.zyh.empty()) return refuse(StepResult::Refuse("传入参数中住院号不能为空"));
        if (r.fphm.empty()) return refuse(StepResult::Refuse("传入参数中发票号不能为空"));
        // Unsettled lines, and a case-group pre-settlement computed on them
        // (step 4).
        for (StayCheck check : {StayCheck::kInvoice, StayCheck::kLines, StayCheck::kPresettled}) {
          if (StepResult c = state(check); !c.passed()) return refuse(c);
        }
        // Step 5.
        long new_bxid = gf_get_max(s, "NB_BXJL", 1);
        if (new_bxid < 1) return refuse(StepResult::Fail(case_group::kSettleFailed + s.SQLErrText));
        DateTime now = gf_server_date(s);
        if (now == DateTime()) {
          return refuse(StepResult::Fail(case_group::kSettleFailed + s.SQLErrText));
        }
        StepResult written = settlement_detail::RunLockedUnit(
            s, case_group::StayLock(r),
            [&] {
              return case_group::CheckStayState(*this, r, true, StayCheck::kPresettled,
                                                &claim_type);
            },
            [&] { return case_group::WriteCaseGroupClaim(*this, r, claim_type, new_bxid, now); },
            case_group::kSettleFailed);
        if (!written.passed()) return refuse(written);
        bxid = new_bxid;
        answer.code = 1;
        answer.msg = "执行成功！";
      });
}

}  // namespace zanq
