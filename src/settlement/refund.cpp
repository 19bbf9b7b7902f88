// f_resavefybx: the cancellation (refund) service. This file reads the
// request and runs the first pass of the checks (refund_checks.cpp);
// refund_write.cpp writes the cancellation in one unit of work.

#include "settlement/refund.h"

#include "common/identity.h"
#include "common/parameter_table.h"
#include "common/server_time.h"
#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
#include "settlement/refund_steps.h"

namespace zanq {

using settlement_detail::RefundRequest;
using settlement_detail::RefundSwitches;
using settlement_detail::StepResult;

int n_qelm_dll::f_resavefybx(std::string& as_in, std::string& as_out) {
  RefundRequest r;
  ServiceEnvelope envelope;
  envelope.log_command = "ReSaveFybx";
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        r.operator_name = fields.attribute_or_empty("operator");
        r.invoice_id = fields.key("invoiceId");
        r.bxid = fields.long_value("bxid");
        r.yybh = fields.key("yybh");
        r.cardid = fields.key("cardid");
        identity.operator_name = r.operator_name;  // no hospital number
        // Step 2, before connecting.
        if (r.invoice_id.empty()) identity.refusal = {{-1, "发票号码不能为空"}};
      },
      [&](ServiceAnswer& answer) {
        Transaction& s = sqlca();
        auto refuse = [&](const StepResult& result) {
          answer.code = -1;
          answer.msg = result.msg;
        };
        using settlement_detail::RefundCheck;
        RefundSwitches sw;
        // A state refusal may come from a cancellation that committed
        // between two checks of this pass: it is confirmed behind the
        // claim's lock, from the first check on.
        auto refuse_state = [&](const StepResult& c, RefundCheck step) {
          refuse(settlement_detail::ConfirmRefundRefusal(s, il_zxnd, r, sw, step, c));
        };
        if (StepResult c = settlement_detail::CheckInvoiceSettled(s, il_zxnd, r, false);
            !c.passed()) {
          return refuse_state(c, RefundCheck::kInvoice);
        }
        // Step 5: the time of the cancellation; a cancellation without it is
        // not written.
        DateTime now = gf_server_date(s);
        if (now == DateTime()) {
          return refuse(StepResult::Fail(settlement_detail::kRefundBxjlFailed + s.SQLErrText));
        }
        if (StepResult c = settlement_detail::CheckNotRefunded(s, r, false); !c.passed()) {
          return refuse_state(c, RefundCheck::kNotRefunded);
        }
        if (StepResult c = settlement_detail::CheckOpenAdmission(s, il_zxnd, r, false);
            !c.passed()) {
          return refuse_state(c, RefundCheck::kOpenAdmission);
        }
        if (StepResult c = settlement_detail::CheckLaterClaims(s, il_zxnd, r, sw, false);
            !c.passed()) {
          return refuse_state(c, RefundCheck::kLaterClaims);
        }
        // Step 9: the id of the negated copy.
        long new_bxid = gf_get_max(s, "NB_BXJL", 1);
        if (new_bxid < 1) {
          return refuse(StepResult::Fail(settlement_detail::kRefundBxjlFailed + s.SQLErrText));
        }
        // Steps 10 and 11.
        settlement_detail::ClaimToCancel claim;
        if (StepResult c = settlement_detail::ReadClaimToCancel(s, r, false, &claim); !c.passed()) {
          return refuse_state(c, RefundCheck::kClaim);
        }
        sw.approval_required = ReadParameterInteger(s, Param::kZfyjsyybcd) == 1;
        if (StepResult c = settlement_detail::CheckVoidingApproval(sw, claim); !c.passed()) {
          return refuse(c);
        }
        // Steps 12 to 15 in one unit of work.
        StepResult written = settlement_detail::WriteRefund(s, il_zxnd, r, sw, new_bxid, now);
        if (!written.passed()) return refuse(written);
        answer.code = 1;
        answer.msg = "执行成功！";
      });
}

}  // namespace zanq
