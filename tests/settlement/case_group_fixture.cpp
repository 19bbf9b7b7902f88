/*
 * Seeds a database for the case-group services and drives them by XML requests. SetUp adds card,
 * policy, disease prices and catalogs to what the base fixture made; SeedStay then writes one
 * admission with its cost lines and header. The request builders merge default fields with a
 * test's changes and pass them to Frame, and Presettle, SettleStay and RefundClaim send the text
 * to the service and parse its answer. A stay goes through these in that order: seeded,
 * pre-settled, settled, refunded. Line reads amounts from the database, Item from the answer.
 */
#include "settlement/case_group_fixture.h"

#include <gtest/gtest.h>

#include "platform/xml/xml_document.h"

namespace zanq::testing::claims {
namespace {

Decimal Dec(const std::string& text) { return *Decimal::Parse(text); }

// The fields become attributes of the xmldata element. They are set through the document, not
// pasted into text, so the XML library takes care of quotes and angle brackets in a value.
std::string Frame(const std::string& service_id, const std::map<std::string, std::string>& fields) {
  XmlDocument doc;
  (void)doc.LoadXml(
      "<Command cmdType=\"Request\"><ExtendHeader/><Body><xmldata/></Body></Command>");
  doc.document_element().SetAttribute("serviceId", service_id);
  XmlNode body = doc.SelectSingleNode("//Command/Body/xmldata");
  for (const auto& [name, value] : fields) body.SetAttribute(name, value);
  return doc.document_element().xml();
}

}  // namespace

void CaseGroupTest::SetUp() {
  SettlementTest::SetUp();
  // A skip or a fatal failure in the base set-up only returns from that function. Without this
  // check the inserts below would still run, without a prepared database.
  if (IsSkipped() || HasFatalFailure()) return;
  // The card and the person as the card check wants them.
  Exec("INSERT INTO NB_ICK (ICKH, ICKXH, YXBJ, JTBH, GRBH) VALUES (?, 1, 2, ?, ?)",
       {kFamily, kFamily, kPerson});
  // There is no WHERE: all accounts of the base fixture are changed, not just the one of kPerson.
  // The rows must exist already, which is why the base set-up comes first.
  Exec("UPDATE NB_GRZH SET ZHLX = 1, ZHZT = 1, DQZT = '1', SXRQ = ?, XM = '张三'",
       {*DateTime::FromDate(2024, 1, 1)});
  Exec("UPDATE NB_JTZH SET ZHZT = 1");
  // Policy 5: one factor, one scheme, 80 % of any amount.
  Exec(
      "INSERT INTO NB_BCFAXGYSB (XGYS, YSLX, XGYS_QZSQL1, XGYS_QZSQL2, XSKZ) "
      "VALUES ('F5', 1, '1', '1', 0)");
  // The links run from policy to factor here, from policy and year to scheme "1" in the next
  // insert, and from scheme to the ratio band in the last. All three must agree on policy 5, and
  // the last two on kYear.
  Exec("INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (5, 'F5')");
  Exec("INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH) VALUES (5, ?, '1')", {kYear});
  Exec(
      "INSERT INTO CS_BCBL (ND, ZCCSBH, CSFABH, JEXX, JESX, BXBL, YXBJ) "
      "VALUES (?, 5, '1', 0, 1000000, 0.8, 1)",
      {kYear});
  // Diseases and their groups.
  Exec("INSERT INTO GY_JBBM (CODE, ICD10, NAME, ABZJS) VALUES (101, 'K35', '阑尾炎', 1)");
  Exec("INSERT INTO GY_JBBM (CODE, ICD10, NAME, ABZJS) VALUES (102, 'K65', '腹膜炎', 1)");
  Exec("INSERT INTO GY_JBBM (CODE, ICD10, NAME, ABZJS) VALUES (103, 'K80', '胆石症', 1)");
  Exec("INSERT INTO GY_JBBM (CODE, ICD10, NAME, ABZJS) VALUES (104, 'J18', '肺炎', 0)");
  Exec(
      "INSERT INTO GY_JBBM_DRGS (CODE, ICD10, NAME, JGLB, MZFS, BZJG, GRZFJE) "
      "VALUES (101, 'K35', '阑尾炎', '1', 0, 4000, 0)");
  // The same disease at class "2" has a clearly different price, so an amount built on 9999 shows
  // that the hospital class was not respected.
  Exec(
      "INSERT INTO GY_JBBM_DRGS (CODE, ICD10, NAME, JGLB, MZFS, BZJG, GRZFJE) "
      "VALUES (101, 'K35', '阑尾炎', '2', 0, 9999, 0)");
  Exec(
      "INSERT INTO GY_JBBM_DRGS (CODE, ICD10, NAME, JGLB, MZFS, BZJG, GRZFJE) "
      "VALUES (102, 'K65', '腹膜炎', '1', 0, 500, 400)");
  Exec(
      "INSERT INTO GY_JBBM_DRGS (CODE, ICD10, NAME, JGLB, MZFS, BZJG, GRZFJE) "
      "VALUES (103, 'K80', '胆石症', '2', 0, 3000, 0)");
  // The catalogs.
  for (const auto& [code, abzjs] :
       std::vector<std::pair<std::string, int>>{{"S1", 1}, {"S2", 2}, {"S3", 3}}) {
    Exec("INSERT INTO NB_YLSF (FYXH, FYMC, ABZJS) VALUES (?, ?, ?)", {code, "项目" + code, abzjs});
  }
  // ABZJS has a different meaning in each catalog: 1 marks a service as a group item but a drug as
  // self-paid. The drug line with code S1 in StandardLines depends on the two not being mixed up.
  Exec("INSERT INTO NB_YPML (YPXH, YPMC, ABZJS) VALUES ('D1', '自费药', 1)");
  Exec("INSERT INTO NB_YPML (YPXH, YPMC, ABZJS) VALUES ('D2', '普通药', 0)");
  SetMode(2);
}

// Changes the class "1" row only; the class "2" price of 9999 stays as a contrast.
void CaseGroupTest::SetGroupPrice(const std::string& price) {
  Exec("UPDATE GY_JBBM_DRGS SET BZJG = ? WHERE CODE = 101 AND JGLB = '1'", {Dec(price)});
}

// The totals add up to 400 + 100 + 200 + 50 + 2250 + 100 = 3100, the invoice amount that
// PresettleFields sends by default. A test that changes the lines may have to change fpje with
// them.
std::vector<StayLine> CaseGroupTest::StandardLines() {
  return {{2, "S1", "400", "300"}, {2, "S2", "100", "0"},     {2, "S3", "200", "150"},
          {1, "D1", "50", "0"},    {1, "D2", "2250", "2250"}, {1, "S1", "100", "100"}};
}

// Writes the admission, then its lines numbered from 1 in the order given, then the header. The
// header comes last because its total is summed while the lines are inserted.
void CaseGroupTest::SeedStay(const std::string& djlsh, const std::vector<StayLine>& lines,
                             const std::string& zfje) {
  Exec(
      "INSERT INTO NB_ZYZLINFO (DJLSH, ICKH, GRBH, ZHND, KH, JZLX, DJR, DJRQ, CCRYRQ, JGLB, "
      "JGMC, JGDJ, ICD10, ICD10_2, RYKS, JZYS, RYZT, ZYH, DRGS, DJZT) VALUES "
      "(?, ?, ?, ?, ?, '2', 'reg', ?, ?, '1', ?, '2', 'K35', '阑尾炎', '外科', '王医生', '一般', "
      "?, 0, 0)",
      {djlsh, kFamily, kPerson, kYear, kFamily, *DateTime::FromCivil({2024, 3, 1, 9, 0, 0}),
       *DateTime::FromDate(2024, 3, 1), kHospital, "ZY" + djlsh});
  Decimal total;
  int jzxh = 0;
  for (const StayLine& l : lines) {
    ++jzxh;
    // The quantity is fixed at 1 and the unit price equals the line total, so price x quantity
    // agrees with ZJE.
    Exec(
        "INSERT INTO NB_ZYZLXMMX (DJLSH, JZXH, FYXH, XMLX, FYGB, FYMC, XMDJ, XMSL, ZJE, SHJE, "
        "JZSJ, BXID) VALUES (?, ?, ?, ?, '01', ?, ?, 1, ?, ?, ?, ?)",
        {djlsh, jzxh, l.fyxh, l.xmlx, "项目" + l.fyxh, Dec(l.zje), Dec(l.zje), Dec(l.shje),
         *DateTime::FromDate(2024, 3, 2), l.bxid == 0 ? Value() : Value(l.bxid)});
    // Lines that already carry a claim id are settled and stay out of the header total. If the
    // 2250 line of the standard stay had one, ZJJE would be 850.
    if (l.bxid == 0) total += Dec(l.zje);
  }
  Exec(
      "INSERT INTO NB_BXJL_YJS (DJLSH, BXLX, ICKH, GRBH, ZHND, KH, CCRYRQ, ZJJE, ZFJE, CZY, "
      "DJR, DJRQ) VALUES (?, 2, ?, ?, ?, ?, ?, ?, ?, 'reg', 'reg', ?)",
      {djlsh, kFamily, kPerson, kYear, kFamily, *DateTime::FromDate(2024, 3, 1), total, Dec(zfje),
       *DateTime::FromDate(2024, 3, 1)});
}

CaseGroupTest::Fields CaseGroupTest::PresettleFields(const std::string& djlsh, Fields changes) {
  Fields f = {{"operator", "op1"},      {"djid", djlsh},        {"cardid", kFamily},
              {"grbh", kPerson},        {"yybh", kHospital},    {"Year", "2024"},
              {"fpje", "3100"},         {"ryrq", "2024-03-01"}, {"cyrq", "2024-03-13"},
              {"ICD10", kGroupDisease}, {"jbmc", "阑尾炎"}};
  // A change replaces a default or adds a field. It cannot remove one; the closest is an empty
  // value.
  for (const auto& [k, v] : changes) f[k] = v;
  return f;
}

std::string CaseGroupTest::PresettleRequest(const Fields& fields) {
  return Frame("FybxYjs_Drgs", fields);
}

// The admission number has to be built as in SeedStay: stay 5001 has ZYH "ZY5001".
std::string CaseGroupTest::CaseGroupSettleRequest(const std::string& djlsh, const std::string& fphm,
                                                  Fields changes) {
  Fields f = {{"operator", "op1"}, {"djid", djlsh},
              {"yybh", kHospital}, {"fprq", "2024-03-13 10:00:00"},
              {"fphm", fphm},      {"zyh", "ZY" + djlsh}};
  for (const auto& [k, v] : changes) f[k] = v;
  return Frame("FybxJs_Drgs", f);
}

std::string CaseGroupTest::CaseGroupRefundRequest(long bxid, const std::string& invoice,
                                                  const std::string& op) {
  return Frame("ReSaveFybx_Drgs",
               {{"operator", op},
                {"invoiceId", invoice},
                {"bxid", std::to_string(bxid)},
                {"yybh", kHospital}});
}

// The call is expected to return 1 even when the service refuses the request; the outcome is in
// the code of the answer. The copy is needed because the service takes its input as a modifiable
// string.
Answer CaseGroupTest::Presettle(const std::string& request) {
  std::string in = request;
  std::string out;
  EXPECT_EQ(service().f_fyyjs_drgs(in, out), 1);
  return ParseAnswer(out);
}

Answer CaseGroupTest::SettleStay(const std::string& request) {
  std::string in = request;
  std::string out;
  EXPECT_EQ(service().f_fyjs_drgs(in, out), 1);
  return ParseAnswer(out);
}

Answer CaseGroupTest::RefundClaim(const std::string& request) {
  std::string in = request;
  std::string out;
  EXPECT_EQ(service().f_resavefybx_drgs(in, out), 1);
  return ParseAnswer(out);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A refused
// settlement, or an answer without a claim id, gives 0, so callers must check the result before
// using it as an id.
long CaseGroupTest::PresettleAndSettle(const std::string& djlsh) {
  Answer pre = Presettle(PresettleRequest(PresettleFields(djlsh)));
  EXPECT_EQ(pre.code, "1") << pre.msg;
  Answer settled = SettleStay(CaseGroupSettleRequest(djlsh, "FP" + djlsh));
  EXPECT_EQ(settled.code, "1") << settled.msg;
  return settled.code == "1" ? std::stol(settled.bxid.value_or("0")) : 0;
}

Decimal CaseGroupTest::Line(const std::string& djlsh, int jecode) {
  return Amount("SELECT JE FROM NB_BXJL_QT_YJS WHERE DJLSH = ? AND JECODE = ?", {djlsh, jecode});
}

std::string CaseGroupTest::Item(const Answer& answer, const std::string& name) {
  XmlDocument doc;
  if (!doc.LoadXml(answer.xml).ok()) return "<none>";
  XmlNode item = doc.SelectSingleNode("//xmldata/result/item[@name='" + name + "']");
  if (item.is_null()) return "<none>";
  return item.GetAttribute("value").value_or("<none>");
}

}  // namespace zanq::testing::claims
