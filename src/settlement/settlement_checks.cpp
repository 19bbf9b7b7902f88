// The settlement's checks, each one step of the service. The service runs
// them in their order before the unit of work (strict false); the unit of
// work runs them again behind the registration's lock (strict true).

#include <optional>

#include "core/n_qelm_dll.h"
#include "settlement/settlement_steps.h"

namespace zanq::settlement_detail {

namespace {

constexpr char kNoRegistration[] = "诊疗信息数据中无此对应的登记流水号";

}  // namespace

RowLock RegistrationLock(const SettlementRequest& r) {
  return {"DJZT", r.registration_table(), "DJLSH = ?", {r.djid}};
}

StepResult CheckOwnRegistration(Transaction& s, const SettlementRequest& r, bool strict) {
  switch (RegistrationOfHospital(s, r.jzlx, r.djid, r.yybh)) {
    case Ownership::kOwn:
      return StepResult::Pass();
    case Ownership::kFailed:
      if (strict) return StepResult::Fail(kBxjlFailed + s.SQLErrText);
      [[fallthrough]];
    case Ownership::kNone:
      break;
  }
  return StepResult::Refuse(kNoRegistration);
}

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
// (of_checkfphm). The hospital is the registration's, never the request's
// own text, so no spelling of yybh opens a second claim on one invoice.
// Inside the unit of work a failed count must not read as "no such claim".
StepResult CheckDuplicateInvoice(n_qelm_dll& self, const SettlementRequest& r, bool strict) {
  Transaction& s = self.sqlca();
  std::optional<std::string> jgmc;
  s.SelectInto(std::string("SELECT JGMC FROM ") + r.registration_table() + " WHERE DJLSH = ?",
               {r.djid}, {&jgmc});
  if (StatementFailed(s, strict)) return StepResult::Fail(kBxjlFailed + s.SQLErrText);
  const std::string hospital = jgmc.value_or(r.yybh);
  const bool exists = r.inpatient() ? self.of_checkfphm(hospital, r.fphm, r.zyh)
                                    : self.of_checkfphm(hospital, r.fphm);
  if (StatementFailed(s, strict)) return StepResult::Fail(kBxjlFailed + s.SQLErrText);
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

StepResult CheckComputedOnCurrentLines(Transaction& s, const SettlementRequest& r, bool strict) {
  std::optional<Decimal> computed_total;
  s.SelectInto("SELECT YJSFYZE FROM NB_BXJL_YJS WHERE DJLSH = ? AND BXLX = ?", {r.djid, r.jzlx},
               {&computed_total});
  if (StatementFailed(s, strict)) return StepResult::Fail(kBxjlFailed + s.SQLErrText);
  // No header of this serial and visit type, or one no computation wrote.
  if (s.SQLCode == 100 || !computed_total) {
    return StepResult::Refuse("当前结算的记录没有进行预结算，请先进行预结算");
  }
  std::optional<Decimal> lines_total;
  s.SelectInto(std::string("SELECT coalesce(sum(ZJE), 0) FROM ") + r.line_table() +
                   " WHERE DJLSH = ? AND (BXID IS NULL OR BXID = 0)",
               {r.djid}, {&lines_total});
  if (s.SQLCode == -1) return StepResult::Fail(kBxjlFailed + s.SQLErrText);
  if ((lines_total.value_or(Decimal()) - *computed_total).Abs() > *Decimal::Parse("0.01")) {
    return StepResult::Refuse("预结算后费用明细有变化，请重新进行预结算");
  }
  return StepResult::Pass();
}

// Step 10: with the review switch on, a refused review blocks settlement.
StepResult CheckReview(Transaction& s, const SettlementRequest& r, const SettlementSwitches& sw,
                       bool strict) {
  if (!sw.review_enabled) return StepResult::Pass();
  std::optional<int64_t> djzt;
  std::optional<std::string> djms;
  s.SelectInto(std::string("SELECT DJZT, DJMS FROM ") + r.registration_table() + " WHERE DJLSH = ?",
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
  StepResult result = CheckOwnRegistration(s, r, true);
  if (result.passed() && last >= StateCheck::kInterim) {
    result = CheckInterimSettlement(s, r, sw, true);
  }
  if (result.passed() && last >= StateCheck::kInvoice) {
    result = CheckDuplicateInvoice(self, r, true);
  }
  if (result.passed() && last >= StateCheck::kLines) result = CheckUnsettledLines(s, r, true);
  if (result.passed() && last >= StateCheck::kComputed) {
    result = CheckComputedOnCurrentLines(s, r, true);
  }
  if (result.passed() && last >= StateCheck::kReview) result = CheckReview(s, r, sw, true);
  return result;
}

StepResult ConfirmRefusal(n_qelm_dll& self, const SettlementRequest& r,
                          const SettlementSwitches& sw, StateCheck refused_at, StepResult refusal) {
  return ConfirmUnderLock(
      self.sqlca(), RegistrationLock(r),
      [&] { return CheckSettlementState(self, r, sw, refused_at); }, std::move(refusal));
}

}  // namespace zanq::settlement_detail
