// Admission and visit registration: the Zydj / Mzdj services that check a
// request and the patient before n_account writes the registration, the
// cancellation of an admission not yet settled, and the update of an
// admission's diagnosis data that pre-settlement makes.

#include <cstdint>
#include <optional>

#include "common/server_time.h"
#include "common/system_parameters.h"
#include "common/unit_of_work.h"
#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
#include "core/operation_log.h"
#include "settlement/locked_unit.h"
#include "settlement/n_account.h"
#include "settlement/registration_fields.h"
#include "settlement/visit.h"

namespace zanq {
namespace {

// The fields of a Zydj or Mzdj request. "operator", "cardid", "grbh",
// "yybh", "Year" and "ryrq" are read with the element's own lookup (absent
// is NULL, read as "" or, for Year, as 0); the others with f_getattribute.
struct RegistrationRequest {
  std::string operator_name, icd10, jbmc, cardid, grbh, yybh;
  long year = 0;
  std::optional<std::string> ryrq_text;
  std::optional<DateTime> ryrq;
  std::string ryks, jzys, ryzt;
  int drgs = 0;
  std::string zyh;
  std::string zwyy, zwyyjb;
};

// States 0 registered, 1 review passed, 2 review refused: an open admission.
constexpr const char* kOpenStates = "(0, 1, 2)";

bool HospitalIsDesignated(Transaction& session, const std::string& yybh) {
  std::optional<int64_t> hospitals = 0;
  session.SelectInto("SELECT count(*) FROM NB_YYZD WHERE YYBH = ?", {yybh}, {&hospitals});
  return hospitals.value_or(0) >= 1;
}

constexpr const char* kNotDesignated = "该医疗机构不能报销，未列入定点医疗机构";

}  // namespace

namespace {

int RunRegistration(n_qelm_dll& self, std::string& as_in, std::string& as_out, bool admission) {
  RegistrationRequest r;
  // A failed connect answers with the text the caller passed in as_out.
  const std::string incoming = as_out;
  ServiceEnvelope envelope;
  envelope.log_command = admission ? "Zydj" : "Mzdj";
  envelope.connect_failure_text = incoming;
  return RunService(
      self, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        r.operator_name = fields.attribute_or_empty("operator");
        r.icd10 = RequestKeyValue(fields.field("ICD10"));
        r.jbmc = fields.field("jbmc");
        r.cardid = fields.key("cardid");
        r.grbh = fields.key("grbh");
        r.yybh = fields.key("yybh");
        r.year = fields.long_value("Year");
        r.ryrq_text = fields.attribute("ryrq");
        r.ryrq = RequestDate(r.ryrq_text);
        r.ryks = fields.field("ryks");
        r.jzys = fields.field("jzys");
        r.ryzt = fields.field("ryzt");
        if (admission) {
          r.drgs = RequestInt(fields.field("drgs"));
          r.zyh = fields.field("zyh");
        } else {
          r.zwyy = fields.field("zwyy");
          r.zwyyjb = fields.field("zwyyjb");
        }
        identity.hospital = r.yybh;
        identity.operator_name = r.operator_name;
      },
      [&](ServiceAnswer& answer) {
        Transaction& session = self.sqlca();
        answer.code = -1;

        self.il_zxnd = gf_get_zxnd(session);
        if (r.year != self.il_zxnd) {
          answer.msg = "系统帐户年度为" + std::to_string(self.il_zxnd) + ",登记年度为" +
                       std::to_string(r.year) + ",不一致!";
          return;
        }
        if (!HospitalIsDesignated(session, r.yybh)) {
          answer.msg = kNotDesignated;
          return;
        }

        std::string jtbh, card_grbh;
        int card_mode = 0;
        if (self.of_checkickh(r.cardid, r.year, answer.msg, jtbh, card_grbh, card_mode) != 1) {
          return;
        }

        // A registration needs the date of its visit; one that is missing,
        // does not read as a date or lies before 1910 is refused here rather
        // than stored.
        if (!r.ryrq) {
          answer.msg = "无效的日期格式:" + r.ryrq_text.value_or("");
          return;
        }

        if (admission) {
          // The membership's effective date. The lookup names the person
          // only; of several account rows the registration year's decides,
          // else the latest year's.
          std::optional<DateTime> sxrq;
          Result<RowSet> rows = session.Query(
              "SELECT SXRQ FROM NB_GRZH WHERE GRBH = ?"
              " ORDER BY CASE WHEN ZHND = ? THEN 0 ELSE 1 END, ZHND DESC",
              {r.grbh, r.year});
          if (rows.ok() && !rows->rows.empty()) sxrq = rows->rows.front()[0].as_datetime();
          if (sxrq && *sxrq > *r.ryrq) {
            answer.msg = "未到该病人参合生效日期，不能进行登记操作";
            return;
          }
        }

        const std::string grbh = card_grbh.empty() ? r.grbh : card_grbh;

        // The person must be a member of the card's family for the year: a
        // claim of anyone else would be paid to no account, and the family's
        // totals would no longer be the sum of its members'.
        std::optional<int64_t> members = 0;
        session.SelectInto("SELECT count(*) FROM NB_GRZH WHERE GRBH = ? AND ICKH = ? AND ZHND = ?",
                           {grbh, jtbh, r.year}, {&members});
        if (members.value_or(0) <= 0) {
          answer.msg = "该病人不是该家庭本年度的参合人员，不能进行登记操作";
          return;
        }

        if (admission) {
          Result<RowSet> open =
              session.Query(std::string("SELECT NB_ZYZLINFO.DJLSH, NB_YYZD.YYMC FROM NB_ZYZLINFO"
                                        " LEFT JOIN NB_YYZD ON NB_YYZD.YYBH = NB_ZYZLINFO.JGMC"
                                        " WHERE NB_ZYZLINFO.GRBH = ? AND NB_ZYZLINFO.ICKH = ?"
                                        " AND NB_ZYZLINFO.ZHND = ? AND NB_ZYZLINFO.DJZT IN ") +
                                kOpenStates + " ORDER BY NB_ZYZLINFO.DJRQ, NB_ZYZLINFO.DJLSH",
                            {grbh, jtbh, r.year});
          if (open.ok() && !open->rows.empty()) {
            const std::vector<Value>& first = open->rows.front();
            answer.msg = "该病人已经进行入院登记，已登记的医院名称为：" + first[1].as_text() +
                         ",登记流水号为：" + first[0].as_text() + ".";
            return;
          }
        }

        n_account account(self.context());
        long result = admission
                          ? account.of_zydj(r.operator_name, r.icd10, r.jbmc, r.ryks, r.jzys,
                                            r.cardid, jtbh, grbh, r.yybh, static_cast<int>(r.year),
                                            *r.ryrq, r.ryzt, r.drgs, r.zyh, answer.msg)
                          : account.of_mzdj(r.operator_name, r.icd10, r.jbmc, r.ryks, r.jzys,
                                            r.cardid, jtbh, grbh, r.yybh, static_cast<int>(r.year),
                                            *r.ryrq, r.zwyy, r.zwyyjb, r.ryzt, answer.msg);
        if (result > 0) {
          answer.code = 1;
          const std::string djid = std::to_string(result);
          answer.decorate = [djid](XmlDocument&, XmlNode& element) {
            element.SetAttribute("djid", djid);
          };
        } else {
          answer.code = result;
        }
      });
}

}  // namespace

int n_qelm_dll::f_zydj(std::string& as_in, std::string& as_out) {
  return RunRegistration(*this, as_in, as_out, true);
}

int n_qelm_dll::f_mzdj(std::string& as_in, std::string& as_out) {
  return RunRegistration(*this, as_in, as_out, false);
}

int n_qelm_dll::f_canclezydj(std::string& as_in, std::string& as_out) {
  std::string operator_name, grbh, yybh;
  long djid = 0;
  const std::string incoming = as_out;
  ServiceEnvelope envelope;
  envelope.log_command = "CancleZydj";
  envelope.connect_failure_text = incoming;
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        operator_name = fields.attribute_or_empty("operator");
        (void)fields.attribute("cardid");  // read, not used
        grbh = fields.key("grbh");
        yybh = fields.key("yybh");
        djid = fields.long_value("djid");
        identity.hospital = yybh;
        identity.operator_name = operator_name;
      },
      [&](ServiceAnswer& answer) {
        Transaction& session = sqlca();
        answer.code = -1;
        if (!HospitalIsDesignated(session, yybh)) {
          answer.msg = kNotDesignated;
          return;
        }

        // Only the hospital that registered the admission may cancel it: a
        // serial of another hospital is answered as one that does not exist.
        // The check is repeated behind the registration's lock, the lock a
        // settlement takes, so a stay is either settled or cancelled, never
        // both: the one that comes second is refused.
        const std::string djlsh = std::to_string(djid);
        const std::string not_open =
            "登记流水号为" + djlsh + "的住院登记信息不存在,或者已经进行费用结算，无法取消登记！";
        auto open_admission = [&](bool strict) {
          using settlement_detail::StepResult;
          const settlement_detail::Ownership owner = settlement_detail::RegistrationOfHospital(
              session, settlement_detail::kInpatientVisit, djlsh, yybh);
          if (strict && owner == settlement_detail::Ownership::kFailed) {
            return StepResult::Fail("无法取消登记！" + session.SQLErrText);
          }
          if (owner != settlement_detail::Ownership::kOwn) return StepResult::Refuse(not_open);
          std::optional<int64_t> open = 0;
          session.SelectInto(std::string("SELECT count(*) FROM NB_ZYZLINFO WHERE DJLSH = ?"
                                         " AND GRBH = ? AND DJZT IN ") +
                                 kOpenStates,
                             {djlsh, grbh}, {&open});
          if (strict && session.SQLCode == -1) {
            return StepResult::Fail("无法取消登记！" + session.SQLErrText);
          }
          if (open.value_or(0) <= 0) return StepResult::Refuse(not_open);
          return StepResult::Pass();
        };
        if (settlement_detail::StepResult c = open_admission(false); !c.passed()) {
          answer.msg = c.msg;
          return;
        }
        settlement_detail::StepResult done = settlement_detail::RunLockedUnit(
            session, {"DJZT", "NB_ZYZLINFO", "DJLSH = ?", {djlsh}},
            [&] { return open_admission(true); },
            [&] {
              for (const char* table : {"NB_ZYZLXMMX", "NB_ZYZLINFO"}) {
                session.Execute(std::string("DELETE FROM ") + table + " WHERE DJLSH = ?", {djlsh});
                if (session.SQLCode < 0) {
                  return settlement_detail::StepResult::Fail("无法取消登记！" + session.SQLErrText);
                }
              }
              return settlement_detail::StepResult::Pass();
            },
            "无法取消登记！");
        if (!done.passed()) {
          answer.msg = done.msg;
          return;
        }
        answer.code = 1;
        answer.msg = "取消登记成功！";

        // The log row commits by itself. It is numbered like every other row:
        // with the fixed number 0 the key (XTSB, XXBH) would keep only the
        // first cancellation ever logged.
        (void)InsertOperationLogRow(session, operator_name, "9", "取消住院登记");
      });
}

long n_qelm_dll::of_update_zlbxdj(
    const std::string& as_djlsh, long al_jzlx, long al_zhnd, const std::string& as_jbbm,
    const std::string& as_jbmc, long al_brzg, const std::optional<DateTime>& adt_ryrq,
    const std::optional<DateTime>& adt_cyrq, const std::string& as_ssmcdm,
    const std::string& as_ssmc, const std::string& as_bfzdm, const std::string& as_bfz,
    const std::string& as_ryks, const std::string& as_cyks, const std::string& as_jzys,
    const std::string& as_zzdh, const std::string& as_zwyy, const std::string& as_zwyyjb,
    const std::string& as_mztzs, const std::string& as_syzh, std::string& as_out) {
  Transaction& session = sqlca();
  std::optional<int64_t> dmlb;
  session.SelectInto("SELECT DMLB FROM GY_JBBM WHERE ICD10 = ?", {as_jbbm}, {&dmlb});
  const int64_t jblb = dmlb.value_or(0);
  (void)gf_server_date(session);

  if (al_jzlx != 2) return 1;  // a visit keeps its registration as it is

  const std::string failure = "写NB_ZYZLINFO失败,出错:";
  std::optional<std::string> too_long = FindTooLongText("NB_ZYZLINFO", {{"ICD10", &as_jbbm},
                                                                        {"ICD10_2", &as_jbmc},
                                                                        {"SSMCDM", &as_ssmcdm},
                                                                        {"SSMC", &as_ssmc},
                                                                        {"BFZ_DM", &as_bfzdm},
                                                                        {"BFZ", &as_bfz},
                                                                        {"RYKS", &as_ryks},
                                                                        {"CYKS", &as_cyks},
                                                                        {"JZYS", &as_jzys},
                                                                        {"ZZDH", &as_zzdh},
                                                                        {"ZWYY", &as_zwyy},
                                                                        {"ZWYYJB", &as_zwyyjb},
                                                                        {"MZTZS", &as_mztzs},
                                                                        {"SYZH", &as_syzh}});
  if (too_long) {
    as_out = failure + *too_long;
    return -2;
  }
  // BRZG is a small code; one beyond the column's range is a failed write.
  if (al_brzg < INT32_MIN || al_brzg > INT32_MAX) {
    as_out = failure + "value out of range for NB_ZYZLINFO.BRZG";
    return -2;
  }

  if (gf_begin_transaction(session) != 1) {
    as_out = failure + session.SQLErrText;
    return -2;
  }
  session.Execute(
      "UPDATE NB_ZYZLINFO SET ICD10 = ?, ICD10_2 = ?, BRZG = ?, CCRYRQ = ?, WCCYRQ = ?,"
      " JBLB = ?, SSMCDM = ?, SSMC = ?, BFZ_DM = ?, BFZ = ?, RYKS = ?, CYKS = ?, JZYS = ?,"
      " ZZDH = ?, ZWYY = ?, ZWYYJB = ?, MZTZS = ?, SYZH = ?"
      " WHERE DJLSH = ? AND ZHND = ?",
      {as_jbbm, as_jbmc,   al_brzg,  Value(adt_ryrq), Value(adt_cyrq), jblb,    as_ssmcdm,
       as_ssmc, as_bfzdm,  as_bfz,   as_ryks,         as_cyks,         as_jzys, as_zzdh,
       as_zwyy, as_zwyyjb, as_mztzs, as_syzh,         as_djlsh,        al_zhnd});
  if (session.SQLCode != 0 || gf_commit_transaction(session) != 1) {
    as_out = failure + session.SQLErrText;
    gf_rollback_transaction(session);
    return -2;
  }
  as_out = "写表NB_ZYZLINFO成功";
  return 1;
}

}  // namespace zanq
