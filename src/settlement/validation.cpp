// The checks that registration, pre-settlement and settlement share (card,
// invoice number, disease code) and the CheckGrzh service that a hospital
// calls before it registers anyone.

#include <climits>
#include <optional>

#include "common/parameter_table.h"
#include "common/system_parameters.h"
#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
#include "settlement/patient_information.h"
#include "settlement/registration_fields.h"

namespace zanq {
namespace {

// NB_ICK.YXBJ of a valid card.
constexpr int kCardValid = 2;
// NB_BXJL.BXZT of a settled claim.
constexpr int kClaimSettled = 4;

}  // namespace

int n_qelm_dll::of_checkickh(const std::string& as_ickh, long al_zhnd, std::string& as_out,
                             std::string& as_jtbh, std::string& as_grbh, int& al_userictype) {
  Transaction& session = sqlca();
  il_zxnd = gf_get_zxnd(session);
  if (al_zhnd != il_zxnd) {
    as_out = "账户年度与中心的账户年度不一致!";
    return -2;
  }

  std::optional<int64_t> cards = 0;
  session.SelectInto("SELECT count(*) FROM NB_ICK WHERE ICKH = ? AND YXBJ = ?",
                     {as_ickh, kCardValid}, {&cards});
  if (cards.value_or(0) <= 0) {
    as_out = "你的卡号未注册，或已挂失！请联系离休办";
    return -2;
  }

  // The family card number and person of the valid card. A card number
  // registered valid more than once is read from its latest issue.
  std::optional<std::string> jtbh, grbh;
  Result<RowSet> card =
      session.Query("SELECT JTBH, GRBH FROM NB_ICK WHERE ICKH = ? AND YXBJ = ? ORDER BY ICKXH DESC",
                    {as_ickh, kCardValid});
  if (card.ok() && !card->rows.empty()) {
    const std::vector<Value>& row = card->rows.front();
    if (!row[0].is_null()) jtbh = row[0].as_text();
    if (!row[1].is_null()) grbh = row[1].as_text();
  }

  // The person's state is looked up by the card number alone, which a
  // family card shares with every member and every year. The row that
  // decides is the card's own person's, of the year asked for, else of that
  // person's latest year; a card whose person has no row takes the latest
  // row of any member.
  std::optional<std::string> dqzt;
  Result<RowSet> states = session.Query(
      "SELECT DQZT FROM NB_GRZH WHERE ICKH = ?"
      " ORDER BY CASE WHEN GRBH = ? THEN 0 ELSE 1 END,"
      " CASE WHEN ZHND = ? THEN 0 ELSE 1 END, ZHND DESC",
      {as_ickh, Value(grbh), al_zhnd});
  if (states.ok() && !states->rows.empty() && !states->rows.front()[0].is_null()) {
    dqzt = states->rows.front()[0].as_text();
  }
  if (dqzt != "1") {
    as_out = "当前病人不是正常状态不能报销";
    return -2;
  }

  const int64_t card_mode = ReadParameterInteger(session, Param::kKzms);

  std::optional<int64_t> zhzt;
  if (card_mode == 1) {
    session.SelectInto("SELECT ZHZT FROM NB_GRZH WHERE ZHND = ? AND GRBH = ?", {al_zhnd, grbh},
                       {&zhzt});
  } else {
    session.SelectInto("SELECT ZHZT FROM NB_JTZH WHERE ZHND = ? AND ICKH = ?", {al_zhnd, jtbh},
                       {&zhzt});
  }

  int result = -2;
  switch (zhzt.value_or(0)) {
    case 1:
      as_out = "验证通过!";
      result = 1;
      break;
    case 2:
      as_out = "你的账户被冻结!";
      break;
    case 3:
    case 4:
      as_out = "你的帐户已注销!";
      break;
    default:
      as_out = "你已经退合";
      break;
  }
  as_jtbh = jtbh.value_or("");
  as_grbh = grbh.value_or("");
  al_userictype = static_cast<int>(card_mode);
  return result;
}

bool n_qelm_dll::of_checkfphm(const std::string& as_yybh, const std::string& as_fphm) {
  std::optional<int64_t> claims = 0;
  sqlca().SelectInto(
      "SELECT count(*) FROM NB_BXJL2 JOIN NB_BXJL ON NB_BXJL.BXID = NB_BXJL2.BXID"
      " WHERE NB_BXJL.ZHND = ? AND NB_BXJL2.JGMC = ? AND NB_BXJL2.YLHM = ?"
      " AND NB_BXJL.BXZT = ?",
      {il_zxnd, as_yybh, as_fphm, kClaimSettled}, {&claims});
  return claims.value_or(0) > 0;
}

bool n_qelm_dll::of_checkfphm(const std::string& as_yybh, const std::string& as_fphm,
                              const std::string& as_zyh) {
  std::optional<int64_t> claims = 0;
  sqlca().SelectInto(
      "SELECT count(*) FROM NB_BXJL2 JOIN NB_BXJL ON NB_BXJL.BXID = NB_BXJL2.BXID"
      " WHERE NB_BXJL.ZHND = ? AND NB_BXJL2.JGMC = ? AND NB_BXJL2.YLHM = ?"
      " AND NB_BXJL.BXZT = ? AND NB_BXJL2.ZYH = ?",
      {il_zxnd, as_yybh, as_fphm, kClaimSettled, as_zyh}, {&claims});
  return claims.value_or(0) > 0;
}

int n_qelm_dll::of_checkjbbm(const std::string& as_jbbm) {
  if (as_jbbm.empty()) return 0;
  std::optional<int64_t> code;
  sqlca().SelectInto("SELECT CODE FROM GY_JBBM WHERE ICD10 = ?", {as_jbbm}, {&code});
  if (sqlca().SQLCode != 0 || !code) return 0;
  // The result is a 16-bit integer at the automation boundary; a code
  // beyond the range of int is no code this method can give.
  if (*code < INT_MIN || *code > INT_MAX) return 0;
  return static_cast<int>(*code);
}

int n_qelm_dll::f_checkgrzh(std::string& as_in, std::string& as_out) {
  std::string cardid, yybh;
  long year = 0;
  ServiceEnvelope envelope;
  envelope.log_command = "checkgrzh";
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        identity.operator_name = fields.attribute_or_empty("operator");
        cardid = fields.attribute_or_empty("cardid");
        year = RequestLong(fields.attribute("Year"));
        yybh = fields.attribute_or_empty("yybh");
        identity.hospital = yybh;
      },
      [&](ServiceAnswer& answer) {
        Transaction& session = sqlca();
        std::optional<int64_t> ssbx;
        session.SelectInto("SELECT SSBX FROM SS_SYDW WHERE DWBH = ?", {yybh}, {&ssbx});
        if (session.SQLCode != 0) {
          answer.code = -1;
          answer.msg =
              "该医疗机构在合作医疗中心使用单位列表中找不到，请核对你的医疗机构编号或与合管办联系"
              "！";
          return;
        }
        if (ssbx.value_or(0) != 1) {
          answer.code = -1;
          answer.msg = "合管办现在不允许该医疗机构进行农合实时结算，请与合管办联系开通该业务！";
          return;
        }

        std::string jtbh, grbh;
        int card_mode = 0;
        answer.code = of_checkickh(cardid, year, answer.msg, jtbh, grbh, card_mode);
        if (answer.code != 1) return;

        // The person rows are built with the message bus sender's XML data
        // objects, as the bus's own clients read them.
        Agent sender = context().message_bus().CreateAgent();
        XmlNode patient = sender.CreateXmlData("Patient");
        f_get_patientinformation(session, sender, jtbh, card_mode == 1 ? grbh : "%", year, patient);
        answer.decorate = [patient](XmlDocument&, XmlNode& element) {
          element.AppendChild(patient);
        };
      });
}

}  // namespace zanq
