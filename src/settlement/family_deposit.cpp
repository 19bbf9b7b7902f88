// Family deposit registration ("Gdczdj_Zan"): a hospital keeps part of a
// reimbursement as the family's contribution for the next year (rolling
// contribution), registered in NB_GDCZJFD, never more than the family still
// owes for that year; and the cancellation of such a payment.
//
// Every path answers with a code and a message, and the envelope releases
// the connection on every path. The amount still due and the write are
// decided behind one lock on the family's account rows, so two payments for
// one family at once cannot together exceed what is due: the second one
// sees the first and is capped (or told that nothing is due any more).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "common/identity.h"
#include "common/parameter_table.h"
#include "common/server_time.h"
#include "common/system_parameters.h"
#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
#include "platform/dataset/data_set.h"
#include "schema/stored_queries.h"
#include "settlement/locked_unit.h"
#include "settlement/visit.h"

namespace zanq {
namespace {

using settlement_detail::kInpatientVisit;
using settlement_detail::RowLock;
using settlement_detail::RunLockedUnit;
using settlement_detail::StepResult;

constexpr char kRegister[] = "1";
constexpr int kRegistered = 1;
constexpr int kCancelled = 5;
constexpr char kFailed[] = "操作失败:";
constexpr char kNothingDue[] = "该家庭已不需要筹资!";
constexpr char kDone[] = "操作成功!";

struct DepositRequest {
  std::string operator_name, cardid, grbh, yybh;
  long year = 0;
  bool register_payment = false;
  Decimal czje;
  long bxid = 0;
  std::string jfdjid_text;
  long jfdjid = 0;
  RequestDate jzrq;
};

// GDCZSFQZZX: 0 off, 1 outpatient, 2 inpatient, 3 both. Payments are taken
// from outpatient claims (and claims of any other type, or none) under 1 or
// 3 only.
std::optional<std::string> RefusedByScheme(int64_t mode, std::optional<int64_t> claim_type) {
  if (mode == 0) return "系统未启用滚动筹资!";
  if (mode == 2) return "系统未启用门诊滚动筹资,不能登记滚动筹资!";
  if (claim_type && *claim_type == kInpatientVisit && (mode == 1 || mode == 3)) {
    return "住院补偿不能登记滚动筹资!";
  }
  return std::nullopt;
}

// The family's dues for the year from its members (d_fybx_fdcz_jtry).
struct Dues {
  Decimal personal;    // sum of grjn: what the family pays
  Decimal subsidised;  // sum of bzjn
};

// What the family has paid for `year` (registered payments); nullopt when
// the read fails.
std::optional<Decimal> AlreadyPaid(Transaction& session, const std::string& family, long year) {
  std::optional<Decimal> paid;
  session.SelectInto(
      "SELECT SUM(NB_GDCZJFD.JFJE) FROM NB_GDCZJFD WHERE NB_GDCZJFD.JTBH = ?"
      " AND NB_GDCZJFD.ND = ? AND NB_GDCZJFD.DJZT = ?",
      {family, year, kRegistered}, {&paid});
  if (session.SQLCode == -1) return std::nullopt;
  return paid.value_or(Decimal());
}

}  // namespace

int n_qelm_dll::f_gdczdj(std::string& as_in, std::string& as_out) {
  DepositRequest r;
  const std::string incoming = as_out;
  ServiceEnvelope envelope;
  envelope.log_command = "Gdczdj";
  envelope.connect_failure_text = incoming;
  Decimal registered;      // the answer's sum
  std::string payment_id;  // the answer's jfdjid (registration only)
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        r.operator_name = fields.attribute_or_empty("operator");
        r.cardid = fields.key("cardid");
        r.grbh = fields.key("grbh");
        r.yybh = fields.key("yybh");
        r.year = fields.long_value("Year");
        r.register_payment = fields.attribute_or_empty("czlx") == kRegister;
        r.czje = fields.decimal("czje");
        r.bxid = fields.long_value("bxid");
        r.jfdjid_text = fields.field("jfdjid");
        r.jfdjid = RequestLongValue(r.jfdjid_text);
        r.jzrq = fields.date("jzrq");
        identity.hospital = r.yybh;
        identity.operator_name = r.operator_name;
        if (r.register_payment) payment_id = "0";
      },
      [&](ServiceAnswer& answer) {
        Transaction& session = sqlca();
        answer.code = -1;
        answer.decorate = [&](XmlDocument&, XmlNode& element) {
          element.SetAttribute("sum", registered.ToString(2));
          if (r.register_payment) element.SetAttribute("jfdjid", payment_id);
        };
        // Values no payment can have are refused before anything is read.
        if (r.register_payment && r.jzrq.invalid()) {
          answer.msg = std::string(kFailed) + "缴费日期(jzrq)" + r.jzrq.text + "无效";
          return;
        }
        if (r.register_payment && r.czje.Round(2) <= Decimal()) {
          answer.msg = std::string(kFailed) + "筹资金额(czje)必须大于0";
          return;
        }

        // The claim the payment comes from: its type decides whether the
        // scheme takes payments from it, and it must be this hospital's (the
        // hospital on its invoice row, where settlement writes it).
        std::optional<int64_t> claim_type;
        session.SelectInto("SELECT NB_BXJL.BXLX FROM NB_BXJL WHERE NB_BXJL.BXID = ?", {r.bxid},
                           {&claim_type});
        if (session.SQLCode == -1) {
          answer.msg = kFailed + session.SQLErrText;
          return;
        }
        const bool claim_found = session.SQLCode == 0;
        const int64_t mode = ReadParameterInteger(session, Param::kGdczsfqzzx);
        if (std::optional<std::string> refused = RefusedByScheme(mode, claim_type)) {
          answer.msg = *refused;
          return;
        }
        if (claim_found) {
          switch (settlement_detail::ClaimOfHospital(session, r.bxid, r.yybh)) {
            case settlement_detail::Ownership::kOwn:
              break;
            case settlement_detail::Ownership::kFailed:
              answer.msg = kFailed + session.SQLErrText;
              return;
            case settlement_detail::Ownership::kNone:
              answer.msg = "补偿记录" + std::to_string(r.bxid) + "不是本医疗机构的补偿记录!";
              return;
          }
        }

        (void)gf_server_date(session);
        const long zxnd = gf_get_zxnd(session);
        if (r.year != zxnd + 1) {
          answer.msg = "系统年度为" + std::to_string(zxnd) + ",筹资年度为" +
                       std::to_string(r.year) + ",筹资年度应该为" + std::to_string(zxnd + 1) +
                       "不一致!";
          return;
        }
        std::optional<int64_t> units;
        session.SelectInto("SELECT COUNT(SS_SYDW.DWBH) FROM SS_SYDW WHERE SS_SYDW.DWBH = ?",
                           {r.yybh}, {&units});
        if (session.SQLCode == -1) {
          answer.msg = kFailed + session.SQLErrText;
          return;
        }
        if (units.value_or(0) < 1) {
          answer.msg = "该机构不能登记，未列入系统使用单位！";
          return;
        }

        // The family card of the person in the scheme year, else the card
        // the request names.
        std::optional<std::string> card;
        session.SelectInto(
            "SELECT NB_GRZH.ICKH FROM NB_GRZH WHERE NB_GRZH.GRBH = ? AND NB_GRZH.ZHND = ?",
            {r.grbh, zxnd}, {&card});
        if (session.SQLCode == -1) {
          answer.msg = kFailed + session.SQLErrText;
          return;
        }
        const std::string family = session.SQLCode == 0 && card ? *card : r.cardid;

        if (!r.register_payment) {
          if (r.jfdjid_text.empty()) {
            answer.msg = std::string(kFailed) + "取消滚动筹资需要传jfdjid(登记流水号)";
            return;
          }
          // Only a registered payment of this hospital, for this person and
          // claim, is cancelled; the test is made behind the payment's lock.
          const std::string match =
              " WHERE NB_GDCZJFD.JFDJID = ? AND NB_GDCZJFD.GRBH = ? AND NB_GDCZJFD.BXID = ?"
              " AND NB_GDCZJFD.JGMC = ? AND NB_GDCZJFD.DJZT = ?";
          const std::vector<Value> keys = {r.jfdjid, r.grbh, r.bxid, r.yybh, kRegistered};
          StepResult done = RunLockedUnit(
              session, RowLock{"DJZT", "NB_GDCZJFD", "JFDJID = ?", {r.jfdjid}},
              [&] {
                std::optional<int64_t> found;
                session.SelectInto("SELECT COUNT(*) FROM NB_GDCZJFD" + match, keys, {&found});
                if (session.SQLCode == -1) return StepResult::Fail(kFailed + session.SQLErrText);
                if (found.value_or(0) < 1) {
                  return StepResult::Refuse(std::string(kFailed) + "没有登记流水号为" +
                                            r.jfdjid_text + "的本机构滚动筹资登记,无法取消");
                }
                return StepResult::Pass();
              },
              [&] {
                std::vector<Value> params = {kCancelled, gf_server_date(session)};
                params.insert(params.end(), keys.begin(), keys.end());
                session.Execute("UPDATE NB_GDCZJFD SET DJZT = ?, ZFRQ = ?" + match, params);
                if (session.SQLCode != 0) return StepResult::Fail(kFailed + session.SQLErrText);
                return StepResult::Pass();
              },
              kFailed);
          if (!done.passed()) {
            answer.msg = done.msg;
            return;
          }
          answer.code = 1;
          answer.msg = kDone;
          return;
        }

        // Registration: the family's dues from its members.
        Result<DataSet> members = CreateDataSet("d_fybx_fdcz_jtry");
        if (!members.ok()) {
          answer.msg = kFailed + members.status().message();
          return;
        }
        members->Bind(&session);
        const long count = members->Retrieve({Value(family)});
        if (count < 0) {
          answer.msg = kFailed + session.SQLErrText;
          return;
        }
        if (count == 0) {
          answer.msg = "没有找到家庭" + family + "的成员及其筹资标准,无法登记滚动筹资!";
          return;
        }
        Dues dues;
        for (long row = 1; row <= count; ++row) {
          if (!members->GetItemString(row, "hsx")) {
            answer.msg = "家庭成员" + members->GetItemString(row, "grbh").value_or("") +
                         "没有户属性,无法计算应筹资金额!";
            return;
          }
          dues.personal += members->GetItemDecimal(row, "grjn").value_or(Decimal());
          dues.subsidised += members->GetItemDecimal(row, "bzjn").value_or(Decimal());
        }

        // What is still due decides the amount; it is read again behind the
        // lock, where a payment made meanwhile is seen.
        Decimal amount;
        bool nothing_due = false;
        auto decide = [&](bool strict) {
          std::optional<Decimal> paid = AlreadyPaid(session, family, r.year);
          if (!paid) {
            if (strict) return StepResult::Fail(kFailed + session.SQLErrText);
            paid = Decimal();
          }
          const Decimal due = dues.personal - *paid;
          nothing_due = due <= Decimal();
          if (nothing_due) return StepResult::Refuse(kNothingDue);
          amount = std::min(r.czje, due).Round(2);
          return StepResult::Pass();
        };
        auto answer_nothing_due = [&] {
          answer.code = 1;
          answer.msg = kNothingDue;
          registered = Decimal();
        };
        if (StepResult first = decide(false); !first.passed()) {
          answer_nothing_due();
          return;
        }

        const long id = gf_get_max(session, "NB_GDCZJFD", 1);
        if (id < 0) {
          answer.msg = std::string(kFailed) + "无法取得登记流水号:" + session.SQLErrText;
          return;
        }
        const std::optional<DateTime> paid_on = r.jzrq.day;
        StepResult done = RunLockedUnit(
            session, RowLock{"GRBH", "NB_GRZH", "ICKH = ?", {family}}, [&] { return decide(true); },
            [&] {
              session.Execute(
                  "INSERT INTO NB_GDCZJFD (JFDJID, JTBH, JFLX, KH, GRBH, ND, JFRQ, JFJE, YCZJE,"
                  " YCZJE_ZZ, SKR, JGMC, DJZT, BXID) VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                  " ?)",
                  {id, family, family, r.grbh, r.year, Value(paid_on), amount, dues.personal,
                   dues.subsidised, r.operator_name, r.yybh, kRegistered, r.bxid});
              if (session.SQLCode != 0) return StepResult::Fail(kFailed + session.SQLErrText);
              return StepResult::Pass();
            },
            kFailed);
        if (done.refused() && nothing_due) {
          answer_nothing_due();
          return;
        }
        if (!done.passed()) {
          answer.msg = done.msg;
          return;
        }
        answer.code = 1;
        answer.msg = kDone;
        registered = amount;
        payment_id = std::to_string(id);
      });
}

}  // namespace zanq
