// Reading case-group claims back: the breakdown a case-group
// pre-settlement keeps (lines 18 to 27) is recomputed from the group's
// price and the case-group policy, before and after settlement, and a
// stay priced by quota is explained as a claim of the case-group policy.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "insight/claim_explanation.h"
#include "insight/settlement_slip.h"
#include "settlement/case_group_fixture.h"

namespace zanq::testing::claims {
namespace {

class CaseGroupExplanationTest : public CaseGroupTest {
 protected:
  insight::ClaimExplanation Explain(const insight::ClaimKey& key) {
    Result<insight::ClaimExplanation> e = insight::ExplainClaim(check(), key);
    EXPECT_TRUE(e.ok()) << e.error();
    return e.ok() ? *e : insight::ClaimExplanation();
  }
};

// The standard stay (cost 3100, group cost 2500, uncovered items 200)
// priced as the case-group computation prices it.
TEST_P(CaseGroupExplanationTest, TheBreakdownIsRecomputedFromTheGroupsPrice) {
  struct Case {
    const char* what;
    const char* price;
    const char* complication;
    const char* fund;           // 80 % of the price
    const char* counted;        // the group cost, at most the price
    const char* group_patient;  // counted - 80 % of it
    const char* patient;        // that plus 200, at most the complication's 400
    const char* gain;           // fund + patient - 3100
  };
  const Case cases[] = {
      {"price above the group cost", "4000", "", "3200", "2500", "500", "700", "800"},
      {"price below the group cost", "2000", "", "1600", "2000", "400", "600", "-900"},
      {"patient share capped by the complication", "4000", kComplication, "3200", "2500", "500",
       "400", "500"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string djlsh = std::to_string(5001 + n++);
    StandardStay(djlsh);
    SetGroupPrice(c.price);
    ASSERT_EQ(Presettle(PresettleRequest(PresettleFields(djlsh, {{"bfzdm", c.complication}}))).code,
              "1");
    const Answer settled = SettleStay(CaseGroupSettleRequest(djlsh, "FP" + djlsh));
    ASSERT_EQ(settled.code, "1") << settled.msg;
    const int64_t bxid = std::stol(settled.bxid.value_or("0"));

    for (const insight::ClaimKey& key :
         {insight::ClaimKey{std::nullopt, djlsh}, insight::ClaimKey{bxid, std::nullopt}}) {
      SCOPED_TRACE(key.bxid ? "settled" : "pre-settled");
      const insight::ClaimExplanation e = Explain(key);
      const insight::Recomputation& r = e.recomputed;
      ASSERT_TRUE(r.done) << r.failure;
      EXPECT_TRUE(r.case_group);
      EXPECT_EQ(r.policy, 5);
      const insight::CaseGroupFigures& g = r.group;
      EXPECT_EQ(g.differences, std::vector<std::string>());
      EXPECT_TRUE(r.agrees);
      EXPECT_EQ(g.group, 101);
      EXPECT_EQ(g.price_row, "the group's own row");
      EXPECT_EQ(g.price.ToString(2), Decimal::Parse(c.price)->ToString(2));
      EXPECT_EQ(g.fund_share.ToString(2), Decimal::Parse(c.fund)->ToString(2));
      EXPECT_EQ(g.counted.ToString(2), Decimal::Parse(c.counted)->ToString(2));
      EXPECT_EQ(g.group_patient_share.ToString(2), Decimal::Parse(c.group_patient)->ToString(2));
      EXPECT_EQ(g.patient_share.ToString(2), Decimal::Parse(c.patient)->ToString(2));
      EXPECT_EQ(g.hospital_gain.ToString(2), Decimal::Parse(c.gain)->ToString(2));
      // The fund, the patient and the hospital's gain account for the cost.
      EXPECT_EQ((e.paid + g.patient_share - e.assistance).ToString(2),
                (e.total + g.hospital_gain).ToString(2));
      // The fund's share step by step: one band at 0.8, no stored line.
      ASSERT_EQ(r.chosen.bands.size(), 1u);
      EXPECT_EQ(r.chosen.bands[0].paid.ToString(2), g.fund_share.ToString(2));
      EXPECT_FALSE(r.chosen.bands[0].stored);
      EXPECT_FALSE(r.assistance.on);
    }
  }

  // A stored breakdown the group's price does not give is named.
  Exec("UPDATE NB_BXJL_QT SET JE = JE + 10 WHERE JECODE = 21");
  Exec("UPDATE GY_JBBM_DRGS SET BZJG = 3900 WHERE CODE = 101 AND JGLB = '1'");
  const Value bxid = Scalar("SELECT MIN(BXID) FROM NB_BXJL");
  const insight::ClaimExplanation changed = Explain({bxid.as_integer(), std::nullopt});
  EXPECT_FALSE(changed.recomputed.agrees);
  const std::vector<std::string> expected = {
      "line 18: 4000.00 is no price of group 101 at institution class 1",
      "line 21, the patient's share of the group: stored 510.00, recomputed 500.00"};
  EXPECT_EQ(changed.recomputed.group.differences, expected);
  EXPECT_NE(insight::ExplanationText(changed).find("DIFFERS: line 18"), std::string::npos);
}

// The assistance of a case-group claim is that of its last pricing: of the
// group cost 2500 when it is below the price, so on 80 % of it.
TEST_P(CaseGroupExplanationTest, AssistanceComesFromTheLastPricing) {
  SetParameter("HZYLSSYLJZ", "1");
  Exec("INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (7, 'F5')");
  Exec("INSERT INTO NB_BCFAZCCSBHB (ZCCSBH, ZCJSGS) VALUES (7, '@bxje * 0.1')");
  Exec("INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH) VALUES (7, ?, '1')", {kYear});
  Exec(
      "INSERT INTO CS_BCBL (ND, ZCCSBH, CSFABH, JEXX, JESX, BXBL, YXBJ) "
      "VALUES (?, 7, '1', 0, 1000000, 0.5, 1)",
      {kYear});
  StandardStay();
  const long bxid = PresettleAndSettle("5001");
  ASSERT_GT(bxid, 0);
  const insight::ClaimExplanation e = Explain({bxid, std::nullopt});
  const insight::AddedCompensation& a = e.recomputed.assistance;
  EXPECT_TRUE(a.on);
  EXPECT_EQ(a.before.ToString(2), "2000.00");
  EXPECT_EQ(a.base.ToString(2), "200.00");
  EXPECT_FALSE(a.base_stored);
  EXPECT_EQ(a.amount.ToString(2), "100.00");
  EXPECT_EQ(e.assistance.ToString(2), "100.00");
  EXPECT_EQ(e.paid.ToString(2), "3300.00");
  EXPECT_TRUE(a.agrees);
  EXPECT_TRUE(e.recomputed.agrees) << insight::ExplanationText(e);
  // The slip says how the group priced the stay.
  const std::string html = insight::SettlementSlipHtml(e);
  for (const char* shown :
       {"<li>单病种（病种 101）核定价格 4000.00 元，列入病种核算 2500.00 元</li>",
        "<li>核定价格 0 - 1000000 元段：4000.00 × 0.8 = 3200.00 元</li>",
        "<li>按病种结算：病人个人支付 600.00 元，医院盈亏 800.00 元</li>",
        "<li>医疗救助：可救助金额 200.00 元，救助 100.00 元</li>"}) {
    EXPECT_NE(html.find(shown), std::string::npos) << shown << "\n" << html;
  }
}

// A stay priced by quota is the case-group policy's ordinary claim.
TEST_P(CaseGroupExplanationTest, AStayPricedByQuotaIsAClaimOfTheCaseGroupPolicy) {
  SetMode(1);
  StandardStay();
  const long bxid = PresettleAndSettle("5001");
  ASSERT_GT(bxid, 0);
  const insight::ClaimExplanation e = Explain({bxid, std::nullopt});
  EXPECT_EQ(e.bxlx, 2);
  EXPECT_FALSE(e.recomputed.case_group);
  EXPECT_EQ(e.recomputed.policy, 5);
  ASSERT_TRUE(e.recomputed.done) << e.recomputed.failure;
  EXPECT_TRUE(e.recomputed.agrees);
  EXPECT_EQ(e.recomputed.chosen.compensation.ToString(2), e.scheme_paid.ToString(2));
}

ZANQ_INSTANTIATE_DB_TEST(CaseGroupExplanationTest);

}  // namespace
}  // namespace zanq::testing::claims
