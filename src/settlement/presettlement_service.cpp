// f_fyyjs: the pre-settlement of one registered visit or stay whose costs
// were uploaded. It checks the request, brings the registration up to date,
// runs the compensation computation, stores the result in the
// pre-settlement header, reviews the registration and answers with the
// amounts. It changes no account and creates no claim: every call
// recomputes and overwrites the stored result.

#include <cstdlib>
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
#include "engine/review_rules.h"
#include "schema/records.h"
#include "settlement/n_account.h"
#include "settlement/presettlement_request.h"
#include "settlement/registration_fields.h"
#include "settlement/visit.h"

namespace zanq {
namespace {

using presettlement::Item;
using presettlement::PresettlementRequest;

// Claim category (TBCLB) by visit type; outpatients compute under policy 2.
constexpr int kOutpatient = 1;
constexpr int kInpatient = 2;
constexpr int kOutpatientCategory = 1;
constexpr int kInpatientCategory = 4;
// Review kinds of the automatic review.
constexpr int kOutpatientReview = 5;
constexpr int kInpatientReview = 1;

std::vector<Item> AnswerItems(long jzlx, const s_hospital_fyjs& r, const Decimal& payout) {
  if (jzlx == kOutpatient) {
    return {{"SUM01", payout.ToString()},  {"SUM04", r.sum04.ToString()},
            {"SUM06", r.sum06.ToString()}, {"SUM07", r.sum07.ToString()},
            {"SUM08", r.sum08.ToString()}, {"SUM11", r.yqjj.ToString()},
            {"SUM13", r.sum13.ToString()}, {"SUM14", r.sum14.ToString()},
            {"SUM31", r.fyze.ToString()},  {"SUM32", (r.fyze - payout).ToString()},
            {"SUM33", r.sum33.ToString()}, {"bz", r.bz}};
  }
  return {{"SUM02", (payout + r.fydxdeje).ToString()},
          {"SUM03", r.zfdje.ToString()},
          {"SUM04", r.sum04.ToString()},
          {"SUM05", r.sum05.ToString()},
          {"SUM06", r.sum06.ToString()},
          {"SUM07", r.sum07.ToString()},
          {"SUM08", r.sum08.ToString()},
          {"SUM09", r.fydxdeje.ToString()},
          {"SUM12", r.yqjj.ToString()},
          {"SUM13", r.sum13.ToString()},
          {"SUM14", r.sum14.ToString()},
          {"bz", r.bz}};
}

// Commits the unit of work the session is in; true when there is none any
// more (a unit a statement of its own already ended counts as committed).
bool EndUnit(Transaction& session) {
  if (session.AutoCommit()) return true;
  return gf_commit_transaction(session) == 1;
}

}  // namespace

int n_qelm_dll::f_fyyjs(std::string& as_in, std::string& as_out) {
  PresettlementRequest req;
  const std::string incoming_out = as_out;
  ServiceEnvelope envelope;
  envelope.log_command = "FybxYjs";
  // A failed connect answers with whatever the caller passed in as_out.
  envelope.connect_failure_text = incoming_out;
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        req = presettlement::ReadPresettlementRequest(fields);
        identity.hospital = req.yybh;
        identity.operator_name = req.operator_name;
        if (std::optional<std::string> refused = presettlement::PresettlementRefusal(req)) {
          identity.refusal = {{-1, *refused}};
        }
      },
      [&](ServiceAnswer& answer) {
        Transaction& session = sqlca();
        const std::string djlsh = std::to_string(req.djid);
        auto refuse = [&](std::string msg) {
          answer.code = -1;
          answer.msg = std::move(msg);
        };

        DateTime now = gf_server_date(session);
        il_zxnd = gf_get_zxnd(session);
        if (req.year != il_zxnd) {
          return refuse("系统帐户年度为" + std::to_string(il_zxnd) + ",报销年度为" +
                        std::to_string(req.year) + ",不一致!");
        }
        if (req.jzlx != kOutpatient && req.jzlx != kInpatient) {
          return refuse("传入参数中就诊类型必须为1或2");
        }
        const int category = req.jzlx == kOutpatient ? kOutpatientCategory : kInpatientCategory;
        int policy = kOutpatientPolicy;
        if (req.jzlx == kInpatient) {
          if (req.icd10.empty()) return refuse("传入参数中疾病编码不能为空");
          std::optional<int64_t> zcbh;
          session.SelectInto("SELECT ZCBH FROM NB_BCLBDMDZ WHERE BCDMLB = ?", {4}, {&zcbh});
          if (!zcbh) return refuse("没有找到有效的补偿政策!");
          policy = static_cast<int>(*zcbh);
        }
        std::optional<int64_t> hospitals = 0;
        session.SelectInto("SELECT count(*) FROM NB_YYZD WHERE YYBH = ?", {req.yybh}, {&hospitals});
        if (hospitals.value_or(0) < 1) return refuse("该医疗机构不能报销，未列入定点医疗机构");

        // Only the hospital's own registration; another hospital's serial is
        // answered as one that does not exist.
        const settlement_detail::VisitTables tables = settlement_detail::TablesOfVisit(req.jzlx);
        if (settlement_detail::RegistrationOfHospital(session, req.jzlx, djlsh, req.yybh) !=
            settlement_detail::Ownership::kOwn) {
          return refuse("诊疗信息数据中无此对应的登记流水号");
        }
        // A settled registration keeps its claim's computation: it is
        // pre-settled again only for lines uploaded since, where a further
        // settlement is allowed (an inpatient stay with interim settlement).
        std::optional<int64_t> djzt;
        session.SelectInto(
            std::string("SELECT DJZT FROM ") + tables.registration + " WHERE DJLSH = ?", {djlsh},
            {&djzt});
        const bool settled = djzt == 3;
        if (settled) {
          std::optional<int64_t> unsettled = 0;
          session.SelectInto(std::string("SELECT count(*) FROM ") + tables.lines +
                                 " WHERE DJLSH = ? AND (BXID IS NULL OR BXID = 0)",
                             {djlsh}, {&unsettled});
          const bool further_allowed =
              req.jzlx == kInpatient && ReadParameterInteger(session, Param::kZysfyxztjs) != 0;
          if (!further_allowed || unsettled.value_or(0) <= 0) {
            return refuse("当前补偿记录已经结算，不允许再进行预结算");
          }
        }

        std::string message, family_card, card_person;
        int card_mode = 0;
        if (of_checkickh(req.cardid, req.year, message, family_card, card_person, card_mode) != 1) {
          return refuse(message);
        }
        if (req.jzlx == kInpatient) {
          std::string detail_message;
          if (of_checkxmmx(djlsh, req.grbh, static_cast<int>(req.year), detail_message) < 0) {
            return refuse(detail_message);
          }
        }

        // The claim is written for the request's person and its account read
        // for the card's: both must be the person registered.
        if (auto refusal =
                settlement_detail::PersonRefusal(session, req.jzlx, djlsh, req.grbh, card_person)) {
          return refuse(*refusal);
        }
        s_hospital_fyjs record;
        const std::string person = card_person.empty() ? req.grbh : card_person;
        std::optional<std::string> ickh;
        std::optional<int64_t> zhlx;
        session.SelectInto("SELECT ICKH, ZHLX FROM NB_GRZH WHERE GRBH = ? AND ZHND = ?",
                           {person, req.year}, {&ickh, &zhlx});
        const std::string card = ickh.value_or(req.cardid);
        std::optional<Decimal> fyze, ztje;
        session.SelectInto("SELECT ZJJE, ZFJE FROM NB_BXJL_YJS WHERE DJLSH = ? AND " +
                               presettlement::HeaderOfVisit(req.jzlx),
                           {djlsh}, {&fyze, &ztje});
        std::optional<std::string> jglb;
        session.SelectInto("SELECT JGLB FROM NB_YYZD WHERE YYBH = ?", {req.yybh}, {&jglb});
        const Decimal total_cost = fyze.value_or(Decimal());
        if (auto refusal = presettlement::InvoiceAmountRefusal(req.fpje, total_cost)) {
          return refuse(*refusal);
        }

        std::string update_message;
        if (of_update_zlbxdj(djlsh, req.jzlx, req.year, req.icd10, req.jbmc, req.brzg, req.ryrq,
                             req.cyrq, req.ssmcdm, req.ssmc, req.bfzdm, req.bfz, req.ryks, req.cyks,
                             req.jzys, req.zzdh, req.zwyy, req.zwyyjb, req.mztzs, req.syzh,
                             update_message) != 1) {
          return refuse(update_message);
        }
        // The claim category, and no computation to settle on until this
        // one has been written.
        gf_begin_transaction(session);
        session.Execute("UPDATE NB_BXJL_YJS SET TBCLB = ?, YJSFYZE = NULL WHERE DJLSH = ?",
                        {category, djlsh});
        if (session.SQLCode == 0) {
          gf_commit_transaction(session);
        } else {
          gf_rollback_transaction(session);
        }

        record.bxid = static_cast<int32_t>(req.djid);
        record.djlsh = djlsh;
        record.ickh = card;
        record.grbh = req.grbh;
        record.zhnd = static_cast<int32_t>(req.year);
        record.zhlx = static_cast<int16_t>(zhlx.value_or(0));
        record.bczhlb = category;
        record.fyze = total_cost;
        record.ztje = ztje.value_or(Decimal());
        record.jglb = jglb.value_or("");
        record.fdbj = false;

        n_account account(context());
        const Decimal total = account.f_getfyje(static_cast<int>(req.jzlx), djlsh, 1);
        const Decimal compensable = account.f_getfyje(static_cast<int>(req.jzlx), djlsh, 2);
        if (gf_fyyjs(session, total, compensable, now.Date(), policy, 2, record) != 1) {
          return refuse("结算不成功!" + record.as_out);
        }
        const Decimal payout =
            record.sfje_bc > Decimal() ? record.bxje + record.sfje_bc : record.bxje;
        if (record.fydxdeje > Decimal()) {
          record.bz += "其中妇幼保险" + record.fydxdeje.ToString(2) + "元);";
        }
        std::string write_message;
        if (of_updatebxjl(record, static_cast<int>(req.jzlx), write_message) != 1) {
          return refuse(write_message);
        }
        // What the automatic review reads, read first: the review runs
        // inside the unit below, which a parameter seeded there would end.
        std::optional<int64_t> manual = 0;
        session.SelectInto(std::string("SELECT coalesce(SDSHBZ, 0) FROM ") + tables.registration +
                               " WHERE DJLSH = ?",
                           {djlsh}, {&manual});
        const bool reviewed = manual.value_or(0) == 0;
        if (reviewed) (void)ReadParameter(session, Param::kSsjssfqyshlc);

        // The cost total the computation used, the review's state and the
        // result element in one unit of work. Settlement refuses the claim
        // once the lines no longer add up to the cost total.
        gf_begin_transaction(session);
        session.Execute("UPDATE NB_BXJL_YJS SET YJSFYZE = ? WHERE DJLSH = ? AND " +
                            presettlement::HeaderOfVisit(req.jzlx),
                        {total.Round(2), djlsh});
        if (session.SQLCode != 0) {
          const std::string why = session.SQLErrText;
          gf_rollback_transaction(session);
          return refuse("更新表nb_bxjl_YJS,执行失败：" + why);
        }
        answer.code = 1;
        answer.msg = "执行成功";

        // The automatic review, unless the registration is under manual review.
        // A settled stay stays settled (state 3): moved back to a review
        // state it would look open, and could be cancelled with its claim.
        const std::string reviewed_state =
            std::string("UPDATE ") + tables.registration +
            " SET DJZT = CASE WHEN DJZT = 3 THEN 3 ELSE 1 END WHERE DJLSH = ?";
        if (reviewed) {
          std::string review_message;
          const int kind = req.jzlx == kOutpatient ? kOutpatientReview : kInpatientReview;
          if (f_fysh_zd(session, kind, review_message, djlsh) == 0) {
            const std::string refused_state =
                std::string("UPDATE ") + tables.registration +
                " SET DJZT = CASE WHEN DJZT = 3 THEN 3 ELSE 2 END, DJMS = ? WHERE DJLSH = ?";
            session.Execute(refused_state, {review_message, djlsh});
            if (!EndUnit(session)) {
              // Each write then stands on its own, as a statement by itself.
              gf_rollback_transaction(session);
              session.Execute("UPDATE NB_BXJL_YJS SET YJSFYZE = ? WHERE DJLSH = ? AND " +
                                  presettlement::HeaderOfVisit(req.jzlx),
                              {total.Round(2), djlsh});
              session.Execute(refused_state, {review_message, djlsh});
            }
            return refuse(review_message);
          }
          session.Execute(reviewed_state, {djlsh});
        }

        const std::string result =
            presettlement::ResultElement(AnswerItems(req.jzlx, record, payout));
        session.Execute(
            "UPDATE NB_BXJL_YJS SET GXFY = ?, YDFDX = ?, SJZYTS = ? WHERE DJLSH = ? AND " +
                presettlement::HeaderOfVisit(req.jzlx),
            {result, std::string(record.fdbj ? "1" : "0"), req.sjzyts, djlsh});
        if (session.SQLCode != 0 || !EndUnit(session)) {
          // The header lacks the result: nothing is to be settled on it. The
          // review's state stands, as it would have on its own.
          const std::string why = session.SQLErrText;
          gf_rollback_transaction(session);
          session.Execute("UPDATE NB_BXJL_YJS SET YJSFYZE = NULL WHERE DJLSH = ? AND BXLX = ?",
                          {djlsh, req.jzlx});
          if (reviewed) session.Execute(reviewed_state, {djlsh});
          return refuse("更新表nb_bxjl_YJS,执行失败：" + why);
        }
        answer.decorate = [result](XmlDocument&, XmlNode& element) {
          presettlement::AppendResult(result, element);
        };
      });
}

long n_qelm_dll::of_updatebxjl(s_hospital_fyjs& lst_hospital_fyjs, int ai_jzlx,
                               std::string& as_out) {
  Transaction& session = sqlca();
  const s_hospital_fyjs& r = lst_hospital_fyjs;
  std::optional<std::string> category_code;
  session.SelectInto("SELECT BZBCDMLB FROM NB_BCLBDMDZ WHERE BCDMLB = ?", {r.bczhlb},
                     {&category_code});
  // The family account of the claim's year pays the inpatient deduction;
  // a person holds one account row per year.
  std::optional<Decimal> lxzh;
  session.SelectInto("SELECT LXZH FROM NB_GRZH WHERE GRBH = ? AND ZHND = ?", {r.grbh, r.zhnd},
                     {&lxzh});
  Decimal deduction = r.bxje;
  if (ai_jzlx != kOutpatient) {
    const Decimal ceiling = r.bxje * Decimal::Parse("0.05").value();
    deduction = std::min(lxzh.value_or(Decimal()), ceiling);
  }
  // The header is the registration's whichever pre-settlement wrote it
  // last; it takes this computation's claim type. One that is not there
  // has not taken the result.
  const std::string header = " WHERE DJLSH = ? AND " + presettlement::HeaderOfVisit(ai_jzlx);
  gf_begin_transaction(session);
  std::optional<int64_t> headers;
  session.SelectInto("SELECT count(*) FROM NB_BXJL_YJS" + header, {std::to_string(r.bxid)},
                     {&headers});
  if (session.SQLCode != 0 || headers != 1) {
    as_out =
        "更新表nb_bxjl_YJS,执行失败：" +
        (session.SQLCode == -1 ? session.SQLErrText
                               : "没有找到登记流水号为" + std::to_string(r.bxid) + "的预结算记录");
    gf_rollback_transaction(session);
    return -1;
  }
  session.Execute(
      "UPDATE NB_BXJL_YJS SET BXJE = ?, XZJJ = ?, YQJJ = ?, XZSHJE = ?, YQSHJE = ?, GRZF = ?, "
      "ZFJE = ?, BZ = ?, TCZH = ?, ZFDJE = ?, JTZH = ?, TBCLB = ?, QTBXBC = ?, SHJE_FF = ?, "
      "BXJE_FF = ?, SFJE_BC = ?, BCZHLB = ?, KJZHJE = ?, BCLB = ?, FYBX_DEJE = ?, BXLX = ?" +
          header,
      {r.bxje,
       r.xzjj,
       r.yqjj,
       r.xzshje,
       r.yqshje,
       r.ztje,
       r.zfje,
       r.bz,
       r.tczh,
       r.zfdje,
       r.jtzh,
       r.bczhlb,
       r.yqjj,
       r.shje_ff,
       r.bxje_ff,
       r.sfje_bc,
       std::string("1"),
       deduction,
       category_code.value_or(""),
       r.fydxdeje,
       ai_jzlx,
       std::to_string(r.bxid)});
  if (session.SQLCode != 0) {
    as_out = "更新表nb_bxjl_YJS,执行失败：" + session.SQLErrText;
    gf_rollback_transaction(session);
    return -1;
  }
  gf_commit_transaction(session);
  // The charge columns, once the header carries this claim type (their
  // data set finds the header by it).
  std::string ignored;
  n_account(context()).f_setfyxx_bxjl_yjs(std::to_string(r.bxid), ai_jzlx, ignored);
  return 1;
}

}  // namespace zanq
