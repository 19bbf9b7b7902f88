// f_fyjs: the settlement service. This file reads the request and runs the
// checks; settlement_write.cpp writes the claim in one unit of work.

#include "settlement/settlement.h"

#include <limits>

#include "common/identity.h"
#include "common/parameter_table.h"
#include "common/server_time.h"
#include "common/system_parameters.h"
#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
#include "settlement/settlement_internal.h"
#include "settlement/settlement_steps.h"

namespace zanq {

namespace settlement_detail {

long RequestLong(std::string_view text) {
  int64_t value = ParameterInteger(text);
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return 0;
  }
  return static_cast<long>(value);
}

namespace {

// Invoice dates before this year are not dates a hospital issues: such a
// request, like one whose date does not parse, is outside every invoice
// window.
constexpr int kEarliestInvoiceYear = 1910;

std::optional<DateTime> InvoiceDate(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::optional<DateTime> parsed = DateTime::Parse(*text);
  if (!parsed || parsed->year() < kEarliestInvoiceYear) return std::nullopt;
  return parsed->Date();
}

}  // namespace

// Step 4: without interim settlement an inpatient stay is settled once.
StepResult CheckInterimSettlement(Transaction& s, const SettlementRequest& r,
                                  const SettlementSwitches& sw, bool strict) {
  if (!r.inpatient() || sw.interim_allowed) return StepResult::Pass();
  std::optional<int64_t> djzt;
  s.SelectInto("SELECT DJZT FROM NB_ZYZLINFO WHERE DJLSH = ? AND ZHND = ?", {r.djid, r.year},
               {&djzt});
  if (StatementFailed(s, strict)) return StepResult::Fail(kBxjlFailed + s.SQLErrText);
  if (djzt == 3) {
    return StepResult::Refuse("不支持中途结算，当前交易号已经有补偿记录");
  }
  return StepResult::Pass();
}

// Step 8: an invoice number settles once per hospital and year
// (of_checkfphm). Inside the unit of work a failed count must not read as
// "no such claim".
StepResult CheckDuplicateInvoice(n_qelm_dll& self, const SettlementRequest& r, bool strict) {
  const bool exists =
      r.inpatient() ? self.of_checkfphm(r.yybh, r.fphm, r.zyh) : self.of_checkfphm(r.yybh, r.fphm);
  if (StatementFailed(self.sqlca(), strict)) {
    return StepResult::Fail(kBxjlFailed + self.sqlca().SQLErrText);
  }
  if (exists) {
    return StepResult::Refuse(r.inpatient() ? "已存在发票号码,住院号码相同的报销单"
                                            : "已存在发票号码相同的报销单");
  }
  return StepResult::Pass();
}

// Step 9: something to settle. After a settlement the lines carry its BXID,
// so this is what refuses a second settlement without new lines.
StepResult CheckUnsettledLines(Transaction& s, const SettlementRequest& r, bool strict) {
  std::optional<int64_t> count = 0;
  s.SelectInto(std::string("SELECT count(*) FROM ") + r.line_table() +
                   " WHERE DJLSH = ? AND (BXID IS NULL OR BXID = 0)",
               {r.djid}, {&count});
  if (StatementFailed(s, strict)) return StepResult::Fail(kBxjlFailed + s.SQLErrText);
  if (count.value_or(0) <= 0) {
    return StepResult::Refuse("当前结算的记录没有对应的费用明细，请确认已上传费用或未重复结算");
  }
  return StepResult::Pass();
}

// Step 10: with the review switch on, a refused review blocks settlement.
StepResult CheckReview(Transaction& s, const SettlementRequest& r, const SettlementSwitches& sw,
                       bool strict) {
  if (!sw.review_enabled) return StepResult::Pass();
  std::optional<int64_t> djzt;
  std::optional<std::string> djms;
  s.SelectInto(std::string("SELECT DJZT, DJMS FROM ") + r.review_table() + " WHERE DJLSH = ?",
               {r.djid}, {&djzt, &djms});
  if (StatementFailed(s, strict)) return StepResult::Fail(kBxjlFailed + s.SQLErrText);
  if (djzt == 2) {
    return StepResult::Refuse("该补偿单据审核未通过，不能结算，原因：" + djms.value_or(""));
  }
  return StepResult::Pass();
}

StepResult CheckSettlementState(n_qelm_dll& self, const SettlementRequest& r,
                                const SettlementSwitches& sw, StateCheck last) {
  Transaction& s = self.sqlca();
  StepResult result = CheckInterimSettlement(s, r, sw, true);
  if (result.passed() && last >= StateCheck::kInvoice)
    result = CheckDuplicateInvoice(self, r, true);
  if (result.passed() && last >= StateCheck::kLines) result = CheckUnsettledLines(s, r, true);
  if (result.passed() && last >= StateCheck::kReview) result = CheckReview(s, r, sw, true);
  return result;
}

}  // namespace settlement_detail

using settlement_detail::SettlementRequest;
using settlement_detail::SettlementSwitches;
using settlement_detail::StepResult;

int n_qelm_dll::f_fyjs(std::string& as_in, std::string& as_out) {
  SettlementRequest r;
  std::optional<std::string> fprq_text;
  ServiceEnvelope envelope;
  envelope.ini_file = "qelm_zan.ini";
  envelope.log_command = "FybxJs";
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        r.operator_name = fields.attribute_or_empty("operator");
        fprq_text = fields.attribute("fprq");
        r.fphm = fields.attribute_or_empty("fphm");
        r.zyh = fields.attribute_or_empty("zyh");
        r.djid = fields.attribute_or_empty("djid");
        r.jzlx = settlement_detail::RequestLong(fields.attribute_or_empty("jzlx"));
        r.yybh = fields.attribute_or_empty("yybh");
        r.ztjsbj = fields.field("ztjsbj");
        r.year = settlement_detail::RequestLong(fields.attribute_or_empty("Year"));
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
        if (StepResult c = settlement_detail::CheckInterimSettlement(s, r, sw, false);
            !c.passed()) {
          return refuse_state(c, StateCheck::kInterim);
        }
        // Step 5. A date that does not parse is outside every window.
        std::optional<DateTime> fprq = settlement_detail::InvoiceDate(fprq_text);
        if (!fprq || f_getfpsj(s, *fprq, static_cast<int>(r.year)) != 1) {
          return refuse(StepResult::Refuse("不在发票日期内(不允许发票)"));
        }
        r.fprq = *fprq;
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
