// f_fyyjs_drgs: the pre-settlement of an inpatient stay settled by disease
// group, and the two helpers only it uses (of_checkjbbm_drgs,
// of_updatebxjl_drgs). It checks the request as the ordinary pre-settlement
// does, brings the admission's diagnosis up to date and computes in the mode
// of DBZJSMODEL: quota mode runs the ordinary computation under the
// case-group policy, case-group mode settles against the group's standard
// price (f_calabzjs_drgs, case_group_compute.cpp). The result goes into the
// stay's inpatient header with TBCLB 9 and the claim type of the mode, which
// the case-group settlement copies. No review runs.

#include <optional>
#include <string>
#include <vector>

#include "common/parameter_table.h"
#include "common/server_time.h"
#include "common/system_parameters.h"
#include "common/unit_of_work.h"
#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
#include "engine/presettlement_compute.h"
#include "schema/records.h"
#include "settlement/case_group.h"
#include "settlement/presettlement_request.h"
#include "settlement/registration_fields.h"
#include "settlement/visit.h"

namespace zanq {
namespace {

using presettlement::Item;
using presettlement::PresettlementRequest;

// The disease code is kept to the width the registration holds it in.
constexpr size_t kDiseaseCodeWidth = 20;

std::string Utf8Prefix(const std::string& text, size_t characters) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (n == characters) return text.substr(0, i);
      ++n;
    }
  }
  return text;
}

std::vector<Item> QuotaItems(const s_hospital_fyjs& r) {
  return {
      {"SUM02", r.bxje.ToString()},  {"SUM03", r.zfdje.ToString()}, {"SUM04", r.sum04.ToString()},
      {"SUM05", r.sum05.ToString()}, {"SUM06", r.sum06.ToString()}, {"SUM07", r.sum07.ToString()},
      {"SUM08", r.sum08.ToString()}, {"SUM12", r.yqjj.ToString()},  {"SUM13", r.sum13.ToString()},
      {"SUM14", r.sum14.ToString()}, {"SUM18", r.sum18.ToString()}, {"bz", r.bz}};
}

std::vector<Item> CaseGroupItems(const s_hospital_fyjs& r) {
  std::vector<Item> items;
  for (const case_group::BreakdownLine& line : case_group::kBreakdownLines) {
    static const char* const kNames[] = {"SUM18", "SUM19", "SUM20", "SUM21", "SUM22",
                                         "SUM23", "SUM24", "SUM25", "SUM26", "SUM27"};
    items.push_back({kNames[line.jecode - 18], (r.*line.amount).ToString()});
  }
  items.push_back({"bz", r.bz});
  return items;
}

// True when `from_where` (a table and its condition) names exactly one row.
// A failed count is no row.
bool ExactlyOneRow(Transaction& s, const std::string& from_where,
                   const std::vector<Value>& params) {
  std::optional<int64_t> rows;
  s.SelectInto("SELECT count(*) FROM " + from_where, params, {&rows});
  return s.SQLCode == 0 && rows == 1;
}

}  // namespace

int n_qelm_dll::f_fyyjs_drgs(std::string& as_in, std::string& as_out) {
  PresettlementRequest req;
  long mzfs = 0;
  ServiceEnvelope envelope;
  envelope.log_command = "FybxyJs_Drgs";
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        // Step 1.
        req = presettlement::ReadPresettlementRequest(fields);
        mzfs = RequestLong(fields.field("mzfs"));
        identity.hospital = req.yybh;
        identity.operator_name = req.operator_name;
        presettlement::SettleInpatientDays(req);
        // Step 2.
        if (req.fpje.IsZero()) identity.refusal = {{-1, "发票金额为0,不能报销"}};
      },
      [&](ServiceAnswer& answer) {
        Transaction& session = sqlca();
        const std::string djlsh = req.djlsh();
        auto refuse = [&](std::string msg) {
          answer.code = -1;
          answer.msg = std::move(msg);
        };
        // Steps 3 and 4.
        DateTime now = gf_server_date(session);
        il_zxnd = gf_get_zxnd(session);
        if (req.year != il_zxnd) {
          return refuse("系统帐户年度为" + std::to_string(il_zxnd) + ",传入的年度为" +
                        std::to_string(req.year) + ",年度不一致!");
        }
        // Step 5.
        const bool group_mode =
            ReadParameterInteger(session, Param::kDbzjsmodel) == case_group::kCaseGroupMode;
        const long claim_type =
            group_mode ? case_group::kCaseGroupClaimType : case_group::kQuotaClaimType;
        // Step 6.
        if (req.icd10.empty()) return refuse("传入参数中疾病编码不能为空");
        const int group = of_checkjbbm_drgs(req.icd10);
        if (group == 0) {
          return refuse("疾病编码不对，在单病种结算疾病库中找不到编号为" + req.icd10 + "的疾病");
        }
        const int complication_group = req.bfzdm.empty() ? 0 : of_checkjbbm_drgs(req.bfzdm);
        // Step 7: the hospital, its own stay, the card.
        std::optional<int64_t> hospitals = 0;
        session.SelectInto("SELECT count(*) FROM NB_YYZD WHERE YYBH = ?", {req.yybh}, {&hospitals});
        if (hospitals.value_or(0) < 1) return refuse("该医疗机构不能报销，未列入定点医疗机构");
        // Only the hospital's own stay: another hospital's serial is
        // answered as one that does not exist.
        if (settlement_detail::RegistrationOfHospital(session, 2, djlsh, req.yybh) !=
            settlement_detail::Ownership::kOwn) {
          return refuse("诊疗信息数据中无此对应的登记流水号");
        }
        std::optional<int64_t> djzt;
        session.SelectInto("SELECT DJZT FROM NB_ZYZLINFO WHERE DJLSH = ?", {djlsh}, {&djzt});
        // A settled stay keeps its claim's rows: the case-group settlement
        // settles a stay once, so there is nothing to pre-settle again.
        if (djzt == 3) return refuse("当前补偿记录已经结算，不允许再进行预结算");
        std::string message, family_card, card_person;
        int card_mode = 0;
        if (of_checkickh(req.cardid, req.year, message, family_card, card_person, card_mode) != 1) {
          return refuse(message);
        }
        // The claim is written for this person: it must be the one registered.
        if (auto refusal =
                settlement_detail::PersonRefusal(session, 2, djlsh, req.grbh, card_person)) {
          return refuse(*refusal);
        }
        // Step 8.
        const std::string person = card_person.empty() ? req.grbh : card_person;
        req.icd10 = Utf8Prefix(req.icd10, kDiseaseCodeWidth);
        std::optional<std::string> ickh;
        std::optional<int64_t> zhlx;
        session.SelectInto("SELECT ICKH, ZHLX FROM NB_GRZH WHERE GRBH = ? AND ZHND = ?",
                           {person, req.year}, {&ickh, &zhlx});
        const std::string jglb = get_jglb(req.yybh);
        // Step 9: the stay's header, whichever mode wrote it last.
        std::optional<Decimal> fyze, ztje;
        session.SelectInto(std::string("SELECT ZJJE, ZFJE FROM NB_BXJL_YJS WHERE DJLSH = ? AND ") +
                               case_group::kInpatientHeader,
                           {djlsh}, {&fyze, &ztje});
        if (session.SQLCode != 0) {
          return refuse("没有找到登记流水号为" + djlsh + "的预结算记录");
        }
        const Decimal total_cost = fyze.value_or(Decimal());
        if (auto refusal = presettlement::InvoiceAmountRefusal(req.fpje, total_cost)) {
          return refuse(*refusal);
        }
        // Step 10.
        std::string update_message;
        if (of_update_zlbxdj(djlsh, 2, req.year, req.icd10, req.jbmc, req.brzg, req.ryrq, req.cyrq,
                             req.ssmcdm, req.ssmc, req.bfzdm, req.bfz, req.ryks, req.cyks, req.jzys,
                             req.zzdh, req.zwyy, req.zwyyjb, req.mztzs, req.syzh,
                             update_message) != 1) {
          return refuse(update_message);
        }
        // Step 11.
        s_hospital_fyjs record;
        // The claim's card is the family card, as the account row gives it.
        record.ickh = ickh.value_or(req.cardid);
        record.grbh = person;
        record.zhnd = static_cast<int32_t>(req.year);
        record.zhlx = static_cast<int16_t>(zhlx.value_or(0));
        record.bxid = static_cast<int32_t>(req.djid);
        record.djlsh = djlsh;
        record.jglb = jglb;
        record.fyze = total_cost;
        record.ztje = ztje.value_or(Decimal());
        record.fdbj = false;
        const Decimal compensable = record.fyze - record.ztje;
        // Step 12.
        if (!group_mode) {
          if (gf_fyyjs(session, record.fyze, compensable, now.Date(), case_group::kPolicy, 2,
                       record) != 1) {
            return refuse("结算不成功!");
          }
        } else {
          std::string compute_message;
          if (f_calabzjs_drgs(djlsh, group, complication_group, static_cast<int>(req.year),
                              record.zhlx, jglb, mzfs, compute_message, record) != 1) {
            return refuse(compute_message);
          }
          // Step 13: the person's assistance of the year so far.
          std::optional<Decimal> outpatient, inpatient;
          session.SelectInto(
              "SELECT coalesce(sum(CASE WHEN BXLX = 1 THEN coalesce(YQJJ, 0) ELSE 0 END), 0), "
              "coalesce(sum(CASE WHEN BXLX = 2 THEN coalesce(YQJJ, 0) ELSE 0 END), 0) "
              "FROM NB_BXJL WHERE GRBH = ? AND ZHND = ? AND BXLX IN (1, 2) "
              "AND (GLZF IS NULL OR GLZF = 0)",
              {record.grbh, record.zhnd}, {&outpatient, &inpatient});
          if (session.SQLCode != 0) {
            return refuse("读取个人年度医疗救助金额失败:" + session.SQLErrText);
          }
          record.sum13 = outpatient.value_or(Decimal());
          record.sum14 = inpatient.value_or(Decimal());
        }
        // Step 14.
        std::string write_message;
        if (of_updatebxjl(record, 2, write_message) != 1) return refuse(write_message);
        // Step 15. The breakdown lines are written before the answer says
        // they are there.
        std::string result;
        if (group_mode) {
          if (of_updatebxjl_drgs(record, 2, write_message) != 1) return refuse(write_message);
          result = presettlement::ResultElement(
              CaseGroupItems(record),
              {{"sum", record.fyze.ToString(2)}, {"date", now.Format("yyyy-mm-dd")}});
        } else {
          result = presettlement::ResultElement(QuotaItems(record));
        }
        // Step 16: the header carries the claim type and marker the
        // case-group settlement looks for. A quota computation has no
        // breakdown: lines an earlier case-group computation left go.
        const std::string header_failed = "更新表nb_bxjl_YJS,执行失败：";
        if (gf_begin_transaction(session) != 1) return refuse(header_failed + session.SQLErrText);
        auto fail = [&](const std::string& text) {
          refuse(text + (session.SQLCode == -1 ? session.SQLErrText : std::string()));
          gf_rollback_transaction(session);
        };
        // Both rows must still be there: an update that touches no row
        // has not stored the result.
        const std::string header =
            std::string(" WHERE DJLSH = ? AND ") + case_group::kInpatientHeader;
        if (!ExactlyOneRow(session, "NB_BXJL_YJS" + header, {djlsh})) {
          return fail(header_failed + "没有找到登记流水号为" + djlsh + "的预结算记录");
        }
        // With the result goes the cost total it was computed on, which
        // the settlement compares with the lines.
        session.Execute(
            "UPDATE NB_BXJL_YJS SET GXFY = ?, YDFDX = ?, TBCLB = ?, BXLX = ?, SJZYTS = ?, "
            "YJSFYZE = ?" +
                header,
            {result, std::string(record.fdbj ? "1" : "0"), case_group::kCategory, claim_type,
             req.sjzyts, total_cost.Round(2), djlsh});
        if (session.SQLCode != 0) return fail(header_failed);
        const std::string registration_failed = "更新表NB_ZYZLINFO失败:";
        if (!ExactlyOneRow(session, "NB_ZYZLINFO WHERE DJLSH = ?", {djlsh})) {
          return fail(registration_failed + "没有找到登记流水号为" + djlsh + "的住院登记记录");
        }
        session.Execute("UPDATE NB_ZYZLINFO SET DRGS = 1 WHERE DJLSH = ?", {djlsh});
        if (session.SQLCode != 0) return fail(registration_failed);
        if (!group_mode) {
          session.Execute(
              "DELETE FROM NB_BXJL_QT_YJS WHERE DJLSH = ? AND JECODE BETWEEN 18 AND 27 "
              "AND ZCCSBH = ?",
              {djlsh, case_group::kLinePolicy});
          if (session.SQLCode != 0) return fail("删除表nb_bxjl_qt_YJS,执行失败：");
        }
        if (gf_commit_transaction(session) != 1) return fail(header_failed);
        // Step 17.
        answer.code = 1;
        answer.msg = "执行成功";
        answer.decorate = [result](XmlDocument&, XmlNode& element) {
          presettlement::AppendResult(result, element);
        };
      });
}

int n_qelm_dll::of_checkjbbm_drgs(const std::string& as_jbbm) {
  return case_group::GroupOfDisease(sqlca(), as_jbbm);
}

long n_qelm_dll::of_updatebxjl_drgs(s_hospital_fyjs& lst_hospital_fyjs, int /*ai_jzlx*/,
                                    std::string& as_out) {
  Transaction& session = sqlca();
  const s_hospital_fyjs& r = lst_hospital_fyjs;
  const std::string djlsh = std::to_string(r.bxid);
  const std::string failed = "插入表nb_bxjl_qt_YJS,执行失败：";
  if (gf_begin_transaction(session) != 1) {
    as_out = failed + session.SQLErrText;
    return -1;
  }
  // Every line an earlier computation of the stay wrote goes (its band
  // lines too, which a case-group claim does not have); the JECODE 50
  // lines come from elsewhere and stay.
  session.Execute("DELETE FROM NB_BXJL_QT_YJS WHERE DJLSH = ? AND JECODE <> 50", {djlsh});
  bool ok = session.SQLCode == 0;
  for (const case_group::BreakdownLine& line : case_group::kBreakdownLines) {
    if (!ok) break;
    session.Execute(
        "INSERT INTO NB_BXJL_QT_YJS (DJLSH, JECODE, JEMC, JE, ZCCSBH) VALUES (?, ?, ?, ?, ?)",
        {djlsh, line.jecode, std::string(line.jemc), r.*line.amount, case_group::kLinePolicy});
    ok = session.SQLCode == 0;
  }
  if (!ok) {
    as_out = failed + session.SQLErrText;
    gf_rollback_transaction(session);
    return -1;
  }
  if (gf_commit_transaction(session) != 1) {
    as_out = failed + session.SQLErrText;
    gf_rollback_transaction(session);
    return -1;
  }
  return 1;
}

}  // namespace zanq
