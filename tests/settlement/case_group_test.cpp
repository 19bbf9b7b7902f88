// The case-group pre-settlement, settlement and refund: amounts worked by
// hand in both modes, the refusals in their order, the lines a computation
// leaves, and the accounts a case-group claim leaves untouched.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/n_qelm_dll.h"
#include "platform/xml/xml_document.h"
#include "settlement/case_group_fixture.h"

namespace zanq::testing::claims {
namespace {

Decimal Dec(const char* text) { return *Decimal::Parse(text); }

using CaseGroupPresettlementTest = CaseGroupTest;

// The standard stay (fyze 3100, self-paid 150, ratio share 50, group cost
// 2500) against different prices: the fund pays 80 % of the price; the
// patient pays the group cost (at most the price) less 80 % of it, plus the
// uncovered 200, capped by a complication's 400; the hospital gains the fund
// share plus the patient share less the cost.
TEST_P(CaseGroupPresettlementTest, CaseGroupModeAmountsWorkedByHand) {
  struct Case {
    const char* what;
    const char* price;
    const char* complication;
    // sum18 .. sum27
    const char* lines[10];
    const char* bz;
  };
  const Case cases[] = {
      // g 2500 < 4000: the patient pays 2500 - 2000 + 150 + 50 = 700;
      // gain 3200 + 700 - 3100.
      {"price above the group cost",
       "4000",
       "",
       {"4000", "2500", "3200", "500", "800", "400", "100", "300", "150", "150"},
       "合作医疗基金支付:3200.00,病人个人支付:700.00,医院盈利：800.00;病种单价：4000.00,"
       "列入按病种核算部分金额:2500.00"},
      // g 2500 is capped at 2000: the patient pays 2000 - 1600 + 200 = 600;
      // the hospital loses 1600 + 600 - 3100 = -900.
      {"price below the group cost",
       "2000",
       "",
       {"2000", "2500", "1600", "400", "-900", "400", "100", "300", "150", "150"},
       "合作医疗基金支付:1600.00,病人个人支付:600.00,医院盈利：-900.00;病种单价：2000.00,"
       "列入按病种核算部分金额:2500.00"},
      // The complication's cap 400 is below the patient share 700.
      {"patient share capped by the complication",
       "4000",
       kComplication,
       {"4000", "2500", "3200", "500", "500", "400", "100", "300", "150", "150"},
       "合作医疗基金支付:3200.00,病人个人支付:400.00,医院盈利：500.00;病种单价：4000.00,"
       "列入按病种核算部分金额:2500.00"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string djlsh = std::to_string(5001 + n++);
    StandardStay(djlsh);
    // An earlier computation's band line goes; the code-50 line stays.
    Exec("INSERT INTO NB_BXJL_QT_YJS (DJLSH, JECODE, JEMC, JE, ZCCSBH) VALUES (?, 1, 'x', 9, 3)",
         {djlsh});
    Exec("INSERT INTO NB_BXJL_QT_YJS (DJLSH, JECODE, JEMC, JE, ZCCSBH) VALUES (?, 50, 'y', 5, 3)",
         {djlsh});
    SetGroupPrice(c.price);
    Answer a = Presettle(PresettleRequest(PresettleFields(djlsh, {{"bfzdm", c.complication}})));
    ASSERT_EQ(a.code, "1") << a.msg;
    EXPECT_EQ(a.msg, "执行成功");
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE("line " + std::to_string(18 + i));
      EXPECT_EQ(Line(djlsh, 18 + i), Dec(c.lines[i]));
      EXPECT_EQ(Decimal::Parse(Item(a, "SUM" + std::to_string(18 + i))), Dec(c.lines[i]));
    }
    EXPECT_EQ(Item(a, "bz"), c.bz);
    // The breakdown and the code-50 line are all the stay's lines: the
    // priced hypothetical totals wrote none.
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL_QT_YJS WHERE DJLSH = ?", {djlsh}), 11);
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL_QT_YJS WHERE DJLSH = ? AND JECODE = 50", {djlsh}),
              1);
    // The header: fund share, the self-paid amount as the patient's part,
    // the claim type and marker the settlement copies.
    const Decimal fund = Dec(c.lines[2]);
    EXPECT_EQ(Amount("SELECT BXJE FROM NB_BXJL_YJS WHERE DJLSH = ?", {djlsh}), fund);
    EXPECT_EQ(Amount("SELECT TCZH FROM NB_BXJL_YJS WHERE DJLSH = ?", {djlsh}), fund);
    EXPECT_EQ(Amount("SELECT GRZF FROM NB_BXJL_YJS WHERE DJLSH = ?", {djlsh}), Dec("150"));
    EXPECT_EQ(Amount("SELECT ZFJE FROM NB_BXJL_YJS WHERE DJLSH = ?", {djlsh}), Dec("150"));
    EXPECT_EQ(Count("SELECT BXLX FROM NB_BXJL_YJS WHERE DJLSH = ?", {djlsh}), 4);
    EXPECT_EQ(Count("SELECT TBCLB FROM NB_BXJL_YJS WHERE DJLSH = ?", {djlsh}), 9);
    EXPECT_EQ(Count("SELECT DRGS FROM NB_ZYZLINFO WHERE DJLSH = ?", {djlsh}), 1);
    EXPECT_EQ(Text("SELECT GXFY FROM NB_BXJL_YJS WHERE DJLSH = ?", {djlsh}).rfind("<result", 0),
              0u);
    // The result carries the cost and the date.
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(a.xml).ok());
    XmlNode result = doc.SelectSingleNode("//xmldata/result");
    EXPECT_EQ(result.GetAttribute("sum").value_or(""), "3100.00");
    EXPECT_EQ(result.GetAttribute("date").value_or("").size(), 10u);
  }
}

// Quota mode: the ordinary computation under policy 5 of the compensable
// 3100 - 150 = 2950, 80 % of it; the band line is the computation's.
TEST_P(CaseGroupPresettlementTest, QuotaModeComputesThePolicyOfTheCaseGroup) {
  SetMode(1);
  StandardStay();
  // A breakdown left by an earlier case-group computation goes.
  Exec(
      "INSERT INTO NB_BXJL_QT_YJS (DJLSH, JECODE, JEMC, JE, ZCCSBH) VALUES ('5001', 18, 'x', 9, "
      "5)");
  Answer a = Presettle(PresettleRequest(PresettleFields()));
  ASSERT_EQ(a.code, "1") << a.msg;
  struct Expected {
    const char* item;
    const char* value;
  };
  const Expected items[] = {{"SUM02", "2360"}, {"SUM03", "0"},    {"SUM04", "2950"}, {"SUM05", "0"},
                            {"SUM06", "2360"}, {"SUM07", "2950"}, {"SUM08", "1"},    {"SUM12", "0"},
                            {"SUM13", "0"},    {"SUM14", "0"},    {"SUM18", "0"}};
  for (const Expected& e : items) {
    SCOPED_TRACE(e.item);
    EXPECT_EQ(Decimal::Parse(Item(a, e.item)), Dec(e.value));
  }
  EXPECT_EQ(Item(a, "SUM19"), "<none>");
  EXPECT_EQ(Item(a, "bz"), "本次合作医疗补偿(2360.00)元;");
  EXPECT_EQ(Count("SELECT BXLX FROM NB_BXJL_YJS WHERE DJLSH = '5001'"), 2);
  EXPECT_EQ(Count("SELECT TBCLB FROM NB_BXJL_YJS WHERE DJLSH = '5001'"), 9);
  EXPECT_EQ(Amount("SELECT BXJE FROM NB_BXJL_YJS WHERE DJLSH = '5001'"), Dec("2360"));
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL_QT_YJS WHERE DJLSH = '5001'"), 1);
  EXPECT_EQ(Line("5001", 1), Dec("2360"));
}

// A repeated pre-settlement finds the header the first one turned into
// claim type 4, also after a switch of mode, and rewrites it.
TEST_P(CaseGroupPresettlementTest, RepeatedPresettlementRewritesTheHeader) {
  StandardStay();
  SetGroupPrice("4000");
  ASSERT_EQ(Presettle(PresettleRequest(PresettleFields())).code, "1");
  SetGroupPrice("2000");
  Answer again = Presettle(PresettleRequest(PresettleFields()));
  ASSERT_EQ(again.code, "1") << again.msg;
  EXPECT_EQ(Amount("SELECT BXJE FROM NB_BXJL_YJS WHERE DJLSH = '5001'"), Dec("1600"));
  EXPECT_EQ(Line("5001", 18), Dec("2000"));
  SetMode(1);
  Answer quota = Presettle(PresettleRequest(PresettleFields()));
  ASSERT_EQ(quota.code, "1") << quota.msg;
  EXPECT_EQ(Count("SELECT BXLX FROM NB_BXJL_YJS WHERE DJLSH = '5001'"), 2);
  EXPECT_EQ(Amount("SELECT BXJE FROM NB_BXJL_YJS WHERE DJLSH = '5001'"), Dec("2360"));
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL_QT_YJS WHERE DJLSH = '5001' AND JECODE >= 18"), 0);
}

// The checks in their order, each with its message; each case breaks one
// thing of a request that would otherwise pass. No refusal writes a result.
TEST_P(CaseGroupPresettlementTest, RefusalsInTheirOrder) {
  StandardStay();
  Exec("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB) VALUES ('H2', '第二医院', '1')");
  struct Case {
    const char* what;
    Fields changes;
    std::vector<std::string> setup;
    std::string msg;
  };
  const Case cases[] = {
      {"invoice of 0", {{"fpje", "0"}}, {}, "发票金额为0,不能报销"},
      // The year comes before the disease code.
      {"year differs",
       {{"Year", "2023"}, {"ICD10", ""}},
       {},
       "系统帐户年度为2024,传入的年度为2023,年度不一致!"},
      {"no disease code", {{"ICD10", ""}, {"yybh", "H9"}}, {}, "传入参数中疾病编码不能为空"},
      {"disease of no case group",
       {{"ICD10", "J18"}, {"yybh", "H9"}},
       {},
       "疾病编码不对，在单病种结算疾病库中找不到编号为J18的疾病"},
      {"hospital not listed", {{"yybh", "H9"}}, {}, "该医疗机构不能报销，未列入定点医疗机构"},
      // Another hospital's stay is answered as no stay.
      {"another hospital's stay",
       {{"yybh", "H2"}, {"cardid", "nosuch"}},
       {},
       "诊疗信息数据中无此对应的登记流水号"},
      {"unknown serial", {{"djid", "5999"}}, {}, "诊疗信息数据中无此对应的登记流水号"},
      {"settled stay",
       {{"cardid", "nosuch"}},
       {"UPDATE NB_ZYZLINFO SET DJZT = 3 WHERE DJLSH = '5001'"},
       "当前补偿记录已经结算，不允许再进行预结算"},
      {"card not valid", {{"cardid", "nosuch"}}, {}, "你的卡号未注册，或已挂失！请联系离休办"},
      {"another person", {{"grbh", "P9"}}, {}, "传入的个人编号grbh与登记的个人编号不一致:P9"},
      {"invoice amount differs",
       {{"fpje", "3100.20"}},
       {},
       "传入的发票金额为3100.20,统计费用明细的总金额为3100.00,传入的发票金额不对!"},
      // A group without a price at the hospital's class is not settled at 0.
      {"no price at the class",
       {{"ICD10", "K80"}},
       {},
       "单病种结算疾病库中编号为103的疾病没有机构类别为1的病种核定价格"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& sql : c.setup) Exec(sql);
    Answer a = Presettle(PresettleRequest(PresettleFields("5001", c.changes)));
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, c.msg);
    EXPECT_EQ(Item(a, "bz"), "<none>");
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL_YJS WHERE DJLSH = '5001' AND BXJE IS NOT NULL"),
              0);
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL_QT_YJS WHERE DJLSH = '5001'"), 0);
    Exec("UPDATE NB_ZYZLINFO SET DJZT = 0 WHERE DJLSH = '5001'");
  }
}

class CaseGroupSettlementTest : public CaseGroupTest {};

// Case-group mode: a claim of type 4, copied with its breakdown, that the
// accounts do not count; its refund takes nothing off them either.
TEST_P(CaseGroupSettlementTest, CaseGroupClaimSettlesAndRefundsOutsideTheAccounts) {
  StandardStay();
  const long bxid = PresettleAndSettle("5001");
  ASSERT_GT(bxid, 0);
  EXPECT_EQ(Count("SELECT BXLX FROM NB_BXJL WHERE BXID = ?", {bxid}), 4);
  EXPECT_EQ(Count("SELECT JZLX FROM NB_BXJL WHERE BXID = ?", {bxid}), 2);
  EXPECT_EQ(Text("SELECT KSMC FROM NB_BXJL WHERE BXID = ?", {bxid}), "2");
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE BXID = ? AND ZTJSBJ IS NULL "
                  "AND KJZHJE IS NULL AND BXZT = 4",
                  {bxid}),
            1);
  EXPECT_EQ(Amount("SELECT BXJE FROM NB_BXJL WHERE BXID = ?", {bxid}), Dec("3200"));
  EXPECT_EQ(
      Count("SELECT count(*) FROM NB_BXJL_QT WHERE BXID = ? AND JECODE BETWEEN 18 AND 27", {bxid}),
      10);
  EXPECT_EQ(Count("SELECT count(*) FROM NB_XMMX WHERE BXID = ?", {bxid}), 6);
  EXPECT_EQ(Count("SELECT DJZT FROM NB_ZYZLINFO WHERE DJLSH = '5001'"), 3);
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL_YJS WHERE DJLSH = '5001' AND BXID = ?", {bxid}), 1);
  ExpectAccountTotalsMatchClaims();
  ExpectClaimsWhole();
  EXPECT_EQ(Amount("SELECT QTFYZE FROM NB_JTZH WHERE ICKH = ?", {kFamily}), Decimal());

  Answer refunded = RefundClaim(CaseGroupRefundRequest(bxid, "FP5001", "op2"));
  ASSERT_EQ(refunded.code, "1") << refunded.msg;
  EXPECT_EQ(refunded.msg, "执行成功！");
  const long copy = Count("SELECT BXID FROM NB_BXJL WHERE DJLSH = '5001' AND BXID <> ?", {bxid});
  EXPECT_EQ(Text("SELECT BZ FROM NB_BXJL WHERE BXID = ?", {copy}),
            "报销ID(" + std::to_string(bxid) + ")作废处理");
  // The cancelling operator and time, not the settlement's.
  EXPECT_EQ(Text("SELECT CZY FROM NB_BXJL WHERE BXID = ?", {copy}), "op2");
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE BXID = ? AND CZRQ IS NOT NULL", {copy}), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = '5001' AND GLZF = 1"), 2);
  EXPECT_EQ(Amount("SELECT sum(BXJE) FROM NB_BXJL WHERE DJLSH = '5001'"), Decimal());
  EXPECT_EQ(Amount("SELECT sum(JE) FROM NB_BXJL_QT WHERE BXID IN (?, ?)", {bxid, copy}), Decimal());
  EXPECT_EQ(Count("SELECT DJZT FROM NB_ZYZLINFO WHERE DJLSH = '5001'"), 4);
  // The claim's lines keep its id; only the line of the earlier claim was
  // not this claim's, and it is not unsettled either.
  EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLXMMX WHERE DJLSH = '5001' AND BXID = ?", {bxid}), 6);
  ExpectAccountTotalsMatchClaims();
  EXPECT_EQ(Amount("SELECT QTFYZE FROM NB_JTZH WHERE ICKH = ?", {kFamily}), Decimal());

  Answer twice = RefundClaim(CaseGroupRefundRequest(bxid, "FP5001"));
  EXPECT_EQ(twice.code, "-1");
  EXPECT_EQ(twice.msg, "本张发票号码的补偿记录已有退费记录，无法再退费或作废");
}

// The ordinary cancellation of a claim of type 4 takes nothing off the
// accounts either: settlement never added it, so the family's "other" pair
// must not go negative.
TEST_P(CaseGroupSettlementTest, OrdinaryRefundOfACaseGroupClaimLeavesTheAccounts) {
  StandardStay();
  const long bxid = PresettleAndSettle("5001");
  ASSERT_GT(bxid, 0);
  std::string request = RefundRequest(bxid, "FP5001");
  request.replace(request.find("cardid=\"K1\""), 11, std::string("cardid=\"") + kFamily + "\"");
  Answer refunded = Refund(request);
  ASSERT_EQ(refunded.code, "1") << refunded.msg;
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = '5001' AND GLZF = 1"), 2);
  EXPECT_EQ(Amount("SELECT QTFYZE FROM NB_JTZH WHERE ICKH = ?", {kFamily}), Decimal());
  EXPECT_EQ(Amount("SELECT QTBXJE FROM NB_JTZH WHERE ICKH = ?", {kFamily}), Decimal());
  ExpectAccountTotalsMatchClaims();
}

// Quota mode: a claim of type 2, added to the inpatient totals and taken
// off them by its refund.
TEST_P(CaseGroupSettlementTest, QuotaClaimCountsInTheAccounts) {
  SetMode(1);
  StandardStay();
  const long bxid = PresettleAndSettle("5001");
  ASSERT_GT(bxid, 0);
  EXPECT_EQ(Count("SELECT BXLX FROM NB_BXJL WHERE BXID = ?", {bxid}), 2);
  ExpectAccountTotalsMatchClaims();
  EXPECT_EQ(Amount("SELECT ZYBXJE FROM NB_GRZH WHERE GRBH = ?", {kPerson}), Dec("2460"));
  ASSERT_EQ(RefundClaim(CaseGroupRefundRequest(bxid, "FP5001")).code, "1");
  ExpectAccountTotalsMatchClaims();
  ExpectClaimsWhole();
  EXPECT_EQ(Amount("SELECT ZYBXJE FROM NB_GRZH WHERE GRBH = ?", {kPerson}), Dec("100"));
}

TEST_P(CaseGroupSettlementTest, SettlementRefusalsInTheirOrder) {
  StandardStay();
  ASSERT_EQ(Presettle(PresettleRequest(PresettleFields())).code, "1");
  Exec("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB) VALUES ('H2', '第二医院', '1')");
  // A claim of H1 with invoice FPX and inpatient number ZY5001.
  Exec(
      "INSERT INTO NB_BXJL (BXID, DJLSH, ZHND, BXZT, BXFS, BXLX) VALUES (900, '4000', 2024, 4, 2, "
      "2)");
  Exec("INSERT INTO NB_BXJL2 (BXID, FPXH, YLHM, ZYH, JGMC) VALUES (900, 1, 'FPX', 'ZY5001', 'H1')");
  struct Case {
    const char* what;
    Fields changes;
    std::vector<std::string> setup, undo;
    std::string msg;
  };
  const Case cases[] = {
      {"another hospital's stay",
       {{"yybh", "H2"}, {"fphm", ""}},
       {},
       {},
       "诊疗信息数据中无此对应的登记流水号"},
      {"settled stay",
       {{"fphm", ""}},
       {"UPDATE NB_ZYZLINFO SET DJZT = 3 WHERE DJLSH = '5001'"},
       {"UPDATE NB_ZYZLINFO SET DJZT = 0 WHERE DJLSH = '5001'"},
       "补偿流水号为5001补偿单已成功结算"},
      // The window of the invoice's year is its last day only.
      {"invoice date outside",
       {{"fprq", "2024-03-05"}, {"zyh", ""}},
       {"UPDATE CS_JCSJ SET QSSJ = JZSJ WHERE ND = 2024"},
       {"DELETE FROM CS_JCSJ"},
       "不在发票日期内(不允许发票)"},
      {"no inpatient number", {{"zyh", ""}, {"fphm", ""}}, {}, {}, "传入参数中住院号不能为空"},
      {"no invoice number", {{"fphm", ""}}, {}, {}, "传入参数中发票号不能为空"},
      {"invoice settled before", {{"fphm", "FPX"}}, {}, {}, "已存在发票号码,住院号码相同的报销单"},
      {"no unsettled lines",
       {},
       {"UPDATE NB_ZYZLXMMX SET BXID = 77 WHERE DJLSH = '5001'"},
       {"UPDATE NB_ZYZLXMMX SET BXID = NULL WHERE DJLSH = '5001' AND JZXH < 7"},
       "当前结算的记录没有对应的费用明细，请确认已上传费用或未重复结算"},
      // The last pre-settlement was an ordinary one.
      {"no case-group pre-settlement",
       {},
       {"UPDATE NB_BXJL_YJS SET TBCLB = 4 WHERE DJLSH = '5001'"},
       {"UPDATE NB_BXJL_YJS SET TBCLB = 9 WHERE DJLSH = '5001'"},
       "登记流水号为5001的住院登记没有单病种预结算记录，请先进行单病种预结算"},
      // A line uploaded after the pre-settlement: not settled on the old
      // computation.
      {"lines changed since the pre-settlement",
       {},
       {"INSERT INTO NB_ZYZLXMMX (DJLSH, JZXH, FYXH, XMLX, ZJE, SHJE) "
        "VALUES ('5001', 50, 'D2', 1, 10, 10)"},
       {"DELETE FROM NB_ZYZLXMMX WHERE JZXH = 50"},
       "预结算后费用明细有变化，请重新进行预结算"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& sql : c.setup) Exec(sql);
    Answer a = SettleStay(CaseGroupSettleRequest("5001", "FP5001", c.changes));
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, c.msg);
    EXPECT_EQ(a.bxid, "-1");
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = '5001'"), 0);
    for (const std::string& sql : c.undo) Exec(sql);
  }
  Answer settled = SettleStay(CaseGroupSettleRequest("5001", "FP5001"));
  EXPECT_EQ(settled.code, "1") << settled.msg;
}

// The refund cancels only the claim its invoice names, and that claim once.
TEST_P(CaseGroupSettlementTest, RefundRefusalsInTheirOrder) {
  StandardStay("5001");
  StandardStay("5002");
  const long first = PresettleAndSettle("5001");
  const long second = PresettleAndSettle("5002");
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  struct Case {
    const char* what;
    long bxid;
    std::string invoice;
    std::string msg;
  };
  const Case cases[] = {
      {"no invoice number", first, "", "发票号码不能为空"},
      {"unknown invoice", first, "FP9", "不存在发票号码为FP9的报销单"},
      // The second claim's invoice does not cancel the first claim.
      {"another claim's invoice", first, "FP5002", "不存在发票号码为FP5002的报销单"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = RefundClaim(CaseGroupRefundRequest(c.bxid, c.invoice));
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, c.msg);
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE GLZF = 1"), 0);
  }
  // The hospital must be the claim's: another one, or none, owns nothing.
  for (const char* hospital : {"yybh=\"H2\"", "yybh=\"\"", ""}) {
    SCOPED_TRACE(hospital);
    std::string request = CaseGroupRefundRequest(first, "FP5001");
    const size_t at = request.find("yybh=\"");
    request.replace(at, request.find('"', at + 6) + 1 - at, hospital);
    EXPECT_EQ(RefundClaim(request).msg, "不存在发票号码为FP5001的报销单");
  }
  // With the approval switch on, an inpatient claim needs the office's mark.
  SetParameter("ZFYJSYYBCD", "1");
  EXPECT_EQ(RefundClaim(CaseGroupRefundRequest(first, "FP5001")).msg,
            "该补偿单需要合管办审核同意才能作废处理，请联系合管办对该补偿单进行作废审核！");
  Exec("UPDATE NB_BXJL SET PZ = '允许作废' WHERE BXID = ?", {first});
  EXPECT_EQ(RefundClaim(CaseGroupRefundRequest(first, "FP5001")).code, "1");
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE GLZF = 1"), 2);
}

// The catalog: in case-group mode the groups of the hospital's class and of
// class "0"; in quota mode every group.
TEST_P(CaseGroupPresettlementTest, CatalogOfTheHospitalsClass) {
  Exec(
      "INSERT INTO GY_JBBM_DRGS (CODE, ICD10, NAME, PYDM, JGLB, MZFS, BCJEFD) "
      "VALUES (105, 'K40', '疝', 'SHAN', '0', 0, 12.5)");
  const std::string request = PresettleRequest({{"operator", "op1"}, {"yybh", kHospital}});
  struct Case {
    int mode;
    std::vector<std::string> codes;
  };
  const Case cases[] = {{2, {"101", "102", "105"}}, {1, {"101", "101", "102", "103", "105"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SetMode(c.mode);
    std::string in = request;
    std::string out;
    EXPECT_EQ(service().f_getjbcode_drgs(in, out), 1);
    Answer a = ParseAnswer(out);
    ASSERT_EQ(a.code, "1") << a.msg;
    EXPECT_EQ(a.msg, "执行成功");
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(out).ok());
    std::vector<std::string> codes;
    for (XmlNode row = doc.SelectSingleNode("//xmldata/result/row"); !row.is_null();
         row = row.next_sibling()) {
      codes.push_back(row.child_element("CODE").GetAttribute("data").value_or(""));
      EXPECT_FALSE(row.child_element("BCJEFD").is_null());
    }
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, c.codes);
  }
  // No row: the query named.
  Exec("DELETE FROM GY_JBBM_DRGS");
  std::string in = request;
  std::string out;
  service().f_getjbcode_drgs(in, out);
  EXPECT_EQ(ParseAnswer(out).msg,
            "数据窗口中无数据行！SELECT CODE,ICD10,NAME,PYDM,JGLB,MZFS,BCJEFD  FROM GY_JBBM_drgs");
}

ZANQ_INSTANTIATE_DB_TEST(CaseGroupPresettlementTest);
ZANQ_INSTANTIATE_DB_TEST(CaseGroupSettlementTest);

}  // namespace
}  // namespace zanq::testing::claims
