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
#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
#include "settlement/case_group.h"
#include "settlement/case_group_steps.h"
#include "settlement/refund.h"
#include "settlement/refund_steps.h"
#include "settlement/visit.h"

namespace zanq {
namespace case_group {
namespace {

using settlement_detail::StatementFailed;

const std::string kRefundFailed = "结算时，更新表NB_BXJL失败:";

using settlement_detail::ClaimToCancel;

struct ClaimRefund {
  std::string operator_name;
  std::string invoice_id;
  long bxid = 0;
  std::string yybh;                   // the requesting hospital
  std::optional<std::string> cardid;  // when the request sends one

  // The request as the ordinary cancellation's checks see it.
  settlement_detail::RefundRequest AsRefund() const {
    settlement_detail::RefundRequest r;
    r.operator_name = operator_name;
    r.invoice_id = invoice_id;
    r.bxid = bxid;
    r.yybh = yybh;
    r.cardid = cardid.value_or("");
    return r;
  }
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
  std::optional<std::string> ylhm, ickh, kh;
  s.SelectInto(
      "SELECT b.YLHM, a.ICKH, a.KH FROM NB_BXJL a JOIN NB_BXJL2 b ON a.BXID = b.BXID "
      "WHERE a.BXID = ?",
      {r.bxid}, {&ylhm, &ickh, &kh});
  if (StatementFailed(s, strict)) return StepResult::Fail(kRefundFailed + s.SQLErrText);
  bool described = s.SQLCode == 0 && RequestKeyValue(ylhm.value_or("")) == r.invoice_id;
  if (described && r.cardid) {
    described = RequestKeyValue(ickh.value_or("")) == *r.cardid ||
                RequestKeyValue(kh.value_or("")) == *r.cardid;
  }
  // Only the hospital's own claim, as with the ordinary cancellation: a
  // request that names no hospital owns none.
  if (described) {
    const settlement_detail::Ownership owner =
        settlement_detail::ClaimOfHospital(s, r.bxid, r.yybh);
    if (owner == settlement_detail::Ownership::kFailed && strict) {
      return StepResult::Fail(kRefundFailed + s.SQLErrText);
    }
    described = owner == settlement_detail::Ownership::kOwn;
  }
  if (!described) return StepResult::Refuse("不存在发票号码为" + r.invoice_id + "的报销单");
  return StepResult::Pass();
}

// A case-group claim of type 4 is an inpatient claim as much as one of
// type 2.
StepResult CheckApproval(bool approval_required, const ClaimToCancel& claim) {
  const bool inpatient = claim.bxlx == kQuotaClaimType || claim.bxlx == kCaseGroupClaimType;
  if (approval_required && claim.pz != "允许作废" && inpatient) {
    return StepResult::Refuse(
        "该补偿单需要合管办审核同意才能作废处理，请联系合管办对该补偿单进行作废审核！");
  }
  return StepResult::Pass();
}

// The checks in their order, up to `last`.
enum class RefundCheck {
  kInvoice = 0,
  kClaimOfInvoice = 1,
  kNotRefunded = 2,
  kClaim = 3,
  kApproval = 4
};

StepResult CheckRefund(Transaction& s, long zxnd, const ClaimRefund& r, bool approval_required,
                       bool strict, RefundCheck last, ClaimToCancel* claim) {
  StepResult result = CheckInvoice(s, zxnd, r, strict);
  if (result.passed() && last >= RefundCheck::kClaimOfInvoice) {
    result = CheckClaimOfInvoice(s, r, strict);
  }
  if (result.passed() && last >= RefundCheck::kNotRefunded) {
    result = settlement_detail::CheckNotRefunded(s, r.AsRefund(), strict);
  }
  ClaimToCancel read;
  if (result.passed() && last >= RefundCheck::kClaim) {
    result = settlement_detail::ReadClaimToCancel(s, r.AsRefund(), strict, &read);
  }
  if (result.passed() && last >= RefundCheck::kApproval) {
    result = CheckApproval(approval_required, read);
  }
  if (claim) *claim = read;
  return result;
}

// One check alone, outside the unit of work.
StepResult CheckRefundStep(Transaction& s, long zxnd, const ClaimRefund& r, bool approval_required,
                           RefundCheck check) {
  switch (check) {
    case RefundCheck::kInvoice:
      return CheckInvoice(s, zxnd, r, false);
    case RefundCheck::kClaimOfInvoice:
      return CheckClaimOfInvoice(s, r, false);
    case RefundCheck::kNotRefunded:
      return settlement_detail::CheckNotRefunded(s, r.AsRefund(), false);
    case RefundCheck::kClaim:
    case RefundCheck::kApproval:
      break;
  }
  ClaimToCancel claim;
  StepResult read = settlement_detail::ReadClaimToCancel(s, r.AsRefund(), false, &claim);
  if (!read.passed() || check == RefundCheck::kClaim) return read;
  return CheckApproval(approval_required, claim);
}

bool Write(Transaction& s, const std::string& sql, const std::vector<Value>& params,
           const std::string& failure_text, bool with_error_text, StepResult* failure) {
  s.Execute(sql, params);
  if (s.SQLCode == 0) return true;
  *failure = StepResult::Fail(failure_text + (with_error_text ? s.SQLErrText : std::string()));
  return false;
}

StepResult WriteCancellation(Transaction& s, const ClaimRefund& r, const ClaimToCancel& claim,
                             long new_bxid, const DateTime& now) {
  // The cancelling operator and time go on the copy, as on every
  // cancellation: it records who cancelled the claim and when.
  const std::string bz = "报销ID(" + std::to_string(r.bxid) + ")作废处理";
  StepResult failure =
      settlement_detail::WriteNegatedCopies(s, r.bxid, new_bxid, r.operator_name, now, bz);
  if (!failure.passed()) return failure;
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
  // The accounts (a claim of type 4 never entered them, and the reversal
  // leaves it be); one of type 5 cannot be taken off them here.
  if (claim.bxlx == 5 || settlement_detail::ReverseAccounts(s, r.bxid) != 1) {
    return StepResult::Fail("更新账户信息失败！");
  }
  return StepResult::Pass();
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
        r.invoice_id = fields.key("invoiceId");
        r.bxid = RequestLongValue(fields.field("bxid"));
        // The hospital must be the claim's; a card the request sends must be
        // the claim's too.
        r.yybh = fields.key("yybh");
        if (std::optional<std::string> cardid = fields.attribute("cardid")) {
          r.cardid = RequestKeyValue(*cardid);
        }
        identity.operator_name = r.operator_name;
        identity.hospital = r.yybh;
      },
      [&](ServiceAnswer& answer) {
        Transaction& s = sqlca();
        auto refuse = [&](const StepResult& result) {
          answer.code = -1;
          answer.msg = result.msg;
        };
        const bool approval_required = ReadParameterInteger(s, Param::kZfyjsyybcd) == 1;
        const settlement_detail::RowLock lock = {"BXID", "NB_BXJL", "BXID = ?", {r.bxid}};
        using case_group::RefundCheck;
        // The checks, in their order; a refusal is confirmed behind the
        // claim's lock, where a cancellation that committed meanwhile shows.
        for (RefundCheck check :
             {RefundCheck::kInvoice, RefundCheck::kClaimOfInvoice, RefundCheck::kNotRefunded,
              RefundCheck::kClaim, RefundCheck::kApproval}) {
          // Each check alone: the ones before it have passed.
          StepResult c = case_group::CheckRefundStep(s, il_zxnd, r, approval_required, check);
          if (c.refused()) {
            c = settlement_detail::ConfirmUnderLock(
                s, lock,
                [&] {
                  return case_group::CheckRefund(s, il_zxnd, r, approval_required, true, check,
                                                 nullptr);
                },
                c);
          }
          if (!c.passed()) return refuse(c);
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
        settlement_detail::ClaimToCancel claim;
        StepResult written = settlement_detail::RunLockedUnit(
            s, lock,
            [&] {
              return case_group::CheckRefund(s, il_zxnd, r, approval_required, true,
                                             RefundCheck::kApproval, &claim);
            },
            [&] { return case_group::WriteCancellation(s, r, claim, new_bxid, now); },
            case_group::kRefundFailed);
        if (!written.passed()) return refuse(written);
        answer.code = 1;
        answer.msg = "执行成功！";
      });
}

}  // namespace zanq
