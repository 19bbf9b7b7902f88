// A stay the case-group service pre-settled in quota mode is the ordinary
// computation under the case-group policy (5): the what-if computes it
// again under that policy, reproduces it without a change, and moves it
// with a change of policy 5.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "insight/policy_simulation.h"
#include "settlement/case_group_fixture.h"

namespace zanq {
namespace {

using insight::SimulationOptions;
using insight::SimulationResult;

class QuotaSimulationTest : public testing::claims::CaseGroupTest {
 protected:
  Result<SimulationResult> Simulate(const std::string& change_file) {
    std::unique_ptr<Transaction> session = db().Connect();
    SimulationOptions options;
    options.year = 2024;
    Result<std::vector<std::string>> changes = insight::CheckChangeFile(change_file);
    if (!changes.ok()) return changes.status();
    options.changes = *changes;
    return insight::SimulateYear(*session, options);
  }
};

TEST_P(QuotaSimulationTest, AQuotaStayIsComputedAgainUnderTheCaseGroupPolicy) {
  SetMode(1);
  StandardStay();
  const long bxid = PresettleAndSettle("5001");
  ASSERT_GT(bxid, 0);

  Result<SimulationResult> same = Simulate("");
  ASSERT_TRUE(same.ok()) << same.error();
  ASSERT_EQ(same->claims.size(), 1u);
  const insight::ClaimOutcome& c = same->claims[0];
  EXPECT_EQ(c.bxid, bxid);
  EXPECT_EQ(c.policy, 5);
  EXPECT_EQ(c.not_replayed, "");
  EXPECT_EQ(c.failure, "");
  // 80 % of the compensable 2950.
  EXPECT_EQ(c.paid_before.ToString(2), "2360.00");
  EXPECT_EQ(c.paid_after.ToString(2), "2360.00");

  Result<SimulationResult> half =
      Simulate("UPDATE CS_BCBL SET BXBL = 0.5 WHERE ZCCSBH = 5 AND CSFABH = '1'");
  ASSERT_TRUE(half.ok()) << half.error();
  ASSERT_EQ(half->claims.size(), 1u);
  EXPECT_EQ(half->claims[0].failure, "");
  EXPECT_EQ(half->claims[0].paid_after.ToString(2), "1475.00");
  EXPECT_EQ(Amount("SELECT BXJE FROM NB_BXJL WHERE BXID = ?", {bxid}), Decimal(2360));
}

ZANQ_INSTANTIATE_DB_TEST(QuotaSimulationTest);

}  // namespace
}  // namespace zanq
