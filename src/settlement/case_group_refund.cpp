// f_resavefybx_drgs: the cancellation of a claim the case-group settlement
// wrote. As the ordinary cancellation it never changes the claim beyond its
// marker GLZF = 1: the negated copy of every claim table goes under a new
// claim id, the admission is closed (DJZT 4) and its unsettled lines are
// removed; the claim's own lines keep its id. A claim of type 4 was never
// added to the account totals, so its cancellation takes nothing off them.
//
// The request carries no hospital number: the claim is cancelled only when
// the invoice number names it (its own NB_BXJL2.YLHM), and, when the
// request does carry a hospital or a card, when they are the claim's.
// Everything is one unit of work behind the claim's row lock; a claim is
// cancelled once.

#include <optional>
#include <string>

#include "common/identity.h"
#include "common/parameter_table.h"
#include "common/server_time.h"
#include "common/unit_of_work.h"
#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
#include "platform/db/dialect.h"
#include "settlement/case_group.h"
#include "settlement/case_group_steps.h"
#include "settlement/refund.h"

namespace zanq {
namespace case_group {
namespace {

using settlement_detail::StatementFailed;

const std::string kRefundFailed = "结算时，更新表NB_BXJL失败:";

struct ClaimRefund {
  std::string operator_name;
  std::string invoice_id;
  long bxid = 0;
  std::optional<std::string> yybh;    // when the request sends one
  std::optional<std::string> cardid;  // when the request sends one
};

// The negated copies; as the ordinary cancellation's, with this
// service's remark. Bound: the new id, the operator three times, the server
// time four times, BZ, the cancelled claim's id.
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

// The claim as the checks read it.
struct Claim {
  std::string pz;
  long bxlx = 0;
  std::string djlsh;
};

// The invoice belongs to a settled claim of this component in the scheme
// year.
StepResult CheckInvoice(Transaction& s, long zxnd, const ClaimRefund& r, bool strict) {
  std::optional<int64_t> count = 0;
  s.SelectInto(
      "SELECT count(*) FROM NB_BXJL a JOIN NB_BXJL2 b ON a.BXID = b.BXID "
      "WHERE b.YLHM = ? AND a.ZHND = ? AND a.BXFS = 2 AND a.BXZT = 4",
      {r.invoice_id, zxnd}, {&count});
  if (StatementFailed(s, strict)) return StepResult::Fail(kRefundFailed + s.SQLErrText);
  if (count.value_or(0) <= 0) {
    return StepResult::Refuse("不存在发票号码为" + r.invoice_id + "的报销单");
  }
  return StepResult::Pass();
}

// The claim is the one the invoice names, of the hospital and card the
// request names when it names them. A claim the request does not describe
// is answered as an invoice without a claim: the answer tells a caller who
// guesses nothing.
StepResult CheckClaimOfInvoice(Transaction& s, const ClaimRefund& r, bool strict) {
  std::optional<std::string> ylhm, jgmc, ickh, kh;
  s.SelectInto(
      "SELECT b.YLHM, b.JGMC, a.ICKH, a.KH FROM NB_BXJL a JOIN NB_BXJL2 b ON a.BXID = b.BXID "
      "WHERE a.BXID = ?",
      {r.bxid}, {&ylhm, &jgmc, &ickh, &kh});
  if (StatementFailed(s, strict)) return StepResult::Fail(kRefundFailed + s.SQLErrText);
  const bool described = s.SQLCode == 0 && ylhm == r.invoice_id && (!r.yybh || jgmc == *r.yybh) &&
                         (!r.cardid || ickh == *r.cardid || kh == *r.cardid);
  if (!described) return StepResult::Refuse("不存在发票号码为" + r.invoice_id + "的报销单");
  return StepResult::Pass();
}

// A claim is cancelled once; its negated copy carries the marker too.
StepResult CheckNotRefunded(Transaction& s, const ClaimRefund& r, bool strict) {
  std::optional<int64_t> count = 0;
  s.SelectInto("SELECT count(*) FROM NB_BXJL WHERE BXID = ? AND GLZF = 1", {r.bxid}, {&count});
  if (StatementFailed(s, strict)) return StepResult::Fail(kRefundFailed + s.SQLErrText);
  if (count.value_or(0) > 0) {
    return StepResult::Refuse("本张发票号码的补偿记录已有退费记录，无法再退费或作废");
  }
  return StepResult::Pass();
}

StepResult ReadClaim(Transaction& s, const ClaimRefund& r, bool strict, Claim* claim) {
  std::optional<std::string> pz, djlsh;
  std::optional<int64_t> bxlx;
  s.SelectInto("SELECT PZ, BXLX, DJLSH FROM NB_BXJL WHERE BXID = ? AND BXZT = 4", {r.bxid},
               {&pz, &bxlx, &djlsh});
  if (StatementFailed(s, strict)) return StepResult::Fail(kRefundFailed + s.SQLErrText);
  if (s.SQLCode != 0) {
    return StepResult::Refuse("不存在补偿ID号为" + std::to_string(r.bxid) + "的已结算补偿记录");
  }
  claim->pz = pz.value_or("");
  claim->bxlx = static_cast<long>(bxlx.value_or(0));
  claim->djlsh = djlsh.value_or("");
  return StepResult::Pass();
}

// A case-group claim of type 4 is an inpatient claim as much as one of
// type 2.
StepResult CheckApproval(bool approval_required, const Claim& claim) {
  const bool inpatient = claim.bxlx == kQuotaClaimType || claim.bxlx == kCaseGroupClaimType;
  if (approval_required && claim.pz != "允许作废" && inpatient) {
    return StepResult::Refuse(
        "该补偿单需要合管办审核同意才能作废处理，请联系合管办对该补偿单进行作废审核！");
  }
  return StepResult::Pass();
}

StepResult CheckRefund(Transaction& s, long zxnd, const ClaimRefund& r, bool approval_required,
                       bool strict, Claim* claim) {
  StepResult result = CheckInvoice(s, zxnd, r, strict);
  if (result.passed()) result = CheckClaimOfInvoice(s, r, strict);
  if (result.passed()) result = CheckNotRefunded(s, r, strict);
  if (result.passed()) result = ReadClaim(s, r, strict, claim);
  if (result.passed()) result = CheckApproval(approval_required, *claim);
  return result;
}

bool Write(Transaction& s, const std::string& sql, const std::vector<Value>& params,
           const std::string& failure_text, bool with_error_text, StepResult* failure) {
  s.Execute(sql, params);
  if (s.SQLCode == 0) return true;
  *failure = StepResult::Fail(failure_text + (with_error_text ? s.SQLErrText : std::string()));
  return false;
}

StepResult WriteCancellation(Transaction& s, const ClaimRefund& r, const Claim& claim,
                             long new_bxid, const DateTime& now) {
  StepResult failure;
  const std::string& op = r.operator_name;
  const std::string bz = "报销ID(" + std::to_string(r.bxid) + ")作废处理";
  if (!Write(s, "UPDATE NB_BXJL SET GLZF = 1 WHERE BXID = ?", {r.bxid}, kRefundFailed, true,
             &failure) ||
      !Write(s, kInsertNegatedClaim, {new_bxid, op, op, op, now, now, now, now, bz, r.bxid},
             kRefundFailed, true, &failure) ||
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
  // The registration is closed; the claim's own lines keep its id, the
  // unsettled ones go.
  const bool outpatient = claim.bxlx == 1;
  const std::string registration = outpatient ? "NB_MZZLINFO" : "NB_ZYZLINFO";
  const std::string lines = outpatient ? "NB_MZZLXMMX" : "NB_ZYZLXMMX";
  if (!Write(s, "UPDATE " + registration + " SET DJZT = 4 WHERE DJLSH = ?", {claim.djlsh},
             "结算时，更新表nb_bxjl失败:", true, &failure) ||
      !Write(s, "DELETE FROM " + lines + " WHERE DJLSH = ? AND (BXID IS NULL OR BXID = 0)",
             {claim.djlsh}, "请空明细费用信息失败！", false, &failure)) {
    return failure;
  }
  // The accounts: a claim of type 4 never entered them; one of type 5
  // cannot be taken off them here.
  if (claim.bxlx == kCaseGroupClaimType) return StepResult::Pass();
  if (claim.bxlx == 5 || settlement_detail::ReverseAccounts(s, r.bxid) != 1) {
    return StepResult::Fail("更新账户信息失败！");
  }
  return StepResult::Pass();
}

bool LockClaim(Transaction& s, long bxid) {
  std::optional<int64_t> locked;
  s.SelectInto(s.dialect().SelectForUpdate("BXID", "NB_BXJL", "BXID = ?"), {bxid}, {&locked});
  return s.SQLCode != -1;
}

}  // namespace
}  // namespace case_group

using settlement_detail::StepResult;

int n_qelm_dll::f_resavefybx_drgs(std::string& as_in, std::string& as_out) {
  // An empty invoice number is refused before connecting. A request that
  // cannot be read at all is left to the envelope, which reports it.
  if (as_in.size() <= max_request_bytes()) {
    XmlDocument request;
    request.set_max_bytes(max_request_bytes());
    (void)request.LoadXml(as_in);
    XmlNode node = request.SelectSingleNode("//Command/Body/xmldata");
    if (!node.is_null() && node.GetAttribute("invoiceId").value_or("").empty()) {
      f_disconnect();
      ServiceAnswer answer;
      answer.code = -1;
      answer.msg = "发票号码不能为空";
      as_out = BuildAnswer(answer);
      return 1;
    }
  }

  case_group::ClaimRefund r;
  ServiceEnvelope envelope;
  envelope.log_command = "ReSaveFybx";
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        r.operator_name = fields.attribute_or_empty("operator");
        r.invoice_id = fields.attribute_or_empty("invoiceId");
        r.bxid = settlement_detail::RequestLong(fields.field("bxid"));
        r.yybh = fields.attribute("yybh");
        r.cardid = fields.attribute("cardid");
        identity.operator_name = r.operator_name;
        if (r.yybh) identity.hospital = *r.yybh;
      },
      [&](ServiceAnswer& answer) {
        Transaction& s = sqlca();
        auto refuse = [&](const StepResult& result) {
          answer.code = -1;
          answer.msg = result.msg;
        };
        const bool approval_required = ReadParameterInteger(s, Param::kZfyjsyybcd) == 1;
        case_group::Claim claim;
        // The checks, in their order; a refusal is confirmed behind the
        // claim's lock, where a cancellation that committed meanwhile shows.
        if (StepResult c = case_group::CheckRefund(s, il_zxnd, r, approval_required, false, &claim);
            !c.passed()) {
          if (c.kind == StepResult::Kind::kRefuse && gf_begin_transaction(s) == 1) {
            if (case_group::LockClaim(s, r.bxid)) {
              case_group::Claim again;
              StepResult confirmed =
                  case_group::CheckRefund(s, il_zxnd, r, approval_required, true, &again);
              if (confirmed.kind == StepResult::Kind::kRefuse) c = confirmed;
            }
            gf_rollback_transaction(s);
          }
          return refuse(c);
        }
        DateTime now = gf_server_date(s);
        if (now == DateTime()) {
          return refuse(StepResult::Fail(case_group::kRefundFailed + s.SQLErrText));
        }
        long new_bxid = gf_get_max(s, "NB_BXJL", 1);
        if (new_bxid < 1) {
          return refuse(StepResult::Fail(case_group::kRefundFailed + s.SQLErrText));
        }
        // One unit of work behind the claim's lock, the checks repeated.
        StepResult written;
        if (gf_begin_transaction(s) != 1) {
          written = StepResult::Fail(case_group::kRefundFailed + s.SQLErrText);
        } else {
          if (!case_group::LockClaim(s, r.bxid)) {
            written = StepResult::Fail(case_group::kRefundFailed + s.SQLErrText);
          } else {
            written = case_group::CheckRefund(s, il_zxnd, r, approval_required, true, &claim);
          }
          if (written.passed()) {
            written = case_group::WriteCancellation(s, r, claim, new_bxid, now);
          }
          if (written.passed() && gf_commit_transaction(s) != 1) {
            written = StepResult::Fail(case_group::kRefundFailed + s.SQLErrText);
          }
          if (!written.passed()) gf_rollback_transaction(s);
        }
        if (!written.passed()) return refuse(written);
        answer.code = 1;
        answer.msg = "执行成功！";
      });
}

}  // namespace zanq
