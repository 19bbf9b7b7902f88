// The case-group pre-settlement, settlement and refund: amounts worked by
// hand in both modes, the refusals in their order, the lines a computation
// leaves, and the accounts a case-group claim leaves untouched.

#include <gtest/gtest.h>

#include "core/n_qelm_dll.h"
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
       "列入按病种核算部分金额:2500"},
      // g 2500 is capped at 2000: the patient pays 2000 - 1600 + 200 = 600;
      // the hospital loses 1600 + 600 - 3100 = -900.
      {"price below the group cost",
       "2000",
       "",
       {"2000", "2500", "1600", "400", "-900", "400", "100", "300", "150", "150"},
       "合作医疗基金支付:1600.00,病人个人支付:600.00,医院盈利：-900.00;病种单价：2000.00,"
       "列入按病种核算部分金额:2500"},
      // The complication's cap 400 is below the patient share 700.
      {"patient share capped by the complication",
       "4000",
       kComplication,
       {"4000", "2500", "3200", "500", "500", "400", "100", "300", "150", "150"},
       "合作医疗基金支付:3200.00,病人个人支付:400.00,医院盈利：500.00;病种单价：4000.00,"
       "列入按病种核算部分金额:2500"},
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

ZANQ_INSTANTIATE_DB_TEST(CaseGroupPresettlementTest);

}  // namespace
}  // namespace zanq::testing::claims
