// f_fyjs: the settlement service. This file reads the request and runs the
// first pass of the checks (settlement_checks.cpp); settlement_write.cpp
// writes the claim in one unit of work.

#include "settlement/settlement.h"

#include "common/identity.h"
#include "common/parameter_table.h"
#include "common/server_time.h"
#include "common/system_parameters.h"
#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
#include "settlement/settlement_steps.h"

namespace zanq {

using settlement_detail::SettlementRequest;
using settlement_detail::SettlementSwitches;
using settlement_detail::StepResult;

int n_qelm_dll::f_fyjs(std::string& as_in, std::string& as_out) {
  SettlementRequest r;
  RequestDate fprq;
  ServiceEnvelope envelope;
  envelope.ini_file = "qelm_zan.ini";
  envelope.log_command = "FybxJs";
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        r.operator_name = fields.attribute_or_empty("operator");
        fprq = fields.date("fprq");
        r.fphm = fields.key("fphm");
        r.zyh = fields.key("zyh");
        r.djid = fields.key("djid");
        r.jzlx = fields.long_value("jzlx");
        r.yybh = fields.key("yybh");
        r.ztjsbj = fields.field("ztjsbj");
        r.year = fields.long_value("Year");
        identity.hospital = r.yybh;
        identity.operator_name = r.operator_name;
      },
      [&](ServiceAnswer& answer) {
        Transaction& s = sqlca();
        auto refuse = [&](const StepResult& result) {
          answer.code = -1;
          answer.msg = result.msg;
        };
        SettlementSwitches sw;
        // Step 4.
        if (r.inpatient()) {
          sw.interim_allowed = ReadParameterInteger(s, Param::kZysfyxztjs) != 0;
        }
        using settlement_detail::StateCheck;
        auto refuse_state = [&](const StepResult& c, StateCheck step) {
          refuse(settlement_detail::ConfirmRefusal(*this, r, sw, step, c));
        };
        // First of all: only the hospital's own registration.
        if (StepResult c = settlement_detail::CheckOwnRegistration(s, r, false); !c.passed()) {
          return refuse_state(c, StateCheck::kOwner);
        }
        if (StepResult c = settlement_detail::CheckInterimSettlement(s, r, sw, false);
            !c.passed()) {
          return refuse_state(c, StateCheck::kInterim);
        }
        // Step 5. A date that does not parse, or none, is outside every window.
        if (!fprq.valid() || f_getfpsj(s, *fprq.day, static_cast<int>(r.year)) != 1) {
          return refuse(StepResult::Refuse("不在发票日期内(不允许发票)"));
        }
        r.fprq = *fprq.day;
        // Steps 6 and 7.
        if (r.inpatient() && r.zyh.empty()) {
          return refuse(StepResult::Refuse("传入参数中住院号不能为空"));
        }
        if (r.fphm.empty()) return refuse(StepResult::Refuse("传入参数中发票号不能为空"));
        // Steps 8 and 9. Like every state check, a refusal here may come from
        // a settlement that committed between two checks of this pass: it is
        // confirmed behind the registration's lock, from the first check on.
        if (StepResult c = settlement_detail::CheckDuplicateInvoice(*this, r, false); !c.passed()) {
          return refuse_state(c, StateCheck::kInvoice);
        }
        if (StepResult c = settlement_detail::CheckUnsettledLines(s, r, false); !c.passed()) {
          return refuse_state(c, StateCheck::kLines);
        }
        if (StepResult c = settlement_detail::CheckComputedOnCurrentLines(s, r, false);
            !c.passed()) {
          return refuse_state(c, StateCheck::kComputed);
        }
        // Step 10.
        sw.review_enabled = ReadParameterInteger(s, Param::kSsjssfqyshlc) == 1;
        if (StepResult c = settlement_detail::CheckReview(s, r, sw, false); !c.passed()) {
          return refuse_state(c, StateCheck::kReview);
        }
        // Step 11: the claim id and the time of the claim. Both commit or
        // read on their own, so they come before the unit of work; a claim
        // without an id or a time is not written.
        long bxid = gf_get_max(s, "NB_BXJL", 1);
        if (bxid < 1) {
          return refuse(StepResult::Fail(settlement_detail::kBxjlFailed + s.SQLErrText));
        }
        DateTime now = gf_server_date(s);
        if (now == DateTime()) {
          return refuse(StepResult::Fail(settlement_detail::kBxjlFailed + s.SQLErrText));
        }
        // Steps 12 to 16 in one unit of work.
        StepResult written = settlement_detail::WriteSettlement(*this, r, sw, bxid, now);
        if (!written.passed()) return refuse(written);
        answer.code = 1;
        answer.msg = "执行成功！";
        answer.decorate = [bxid](XmlDocument&, XmlNode& element) {
          // code, bxid, msg: the attribute order of the answer.
          std::string msg = element.GetAttribute("msg").value_or("");
          element.RemoveAttribute("msg");
          element.SetAttribute("bxid", std::to_string(bxid));
          element.SetAttribute("msg", msg);
        };
      });
}

}  // namespace zanq
