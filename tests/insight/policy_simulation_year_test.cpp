// The policy what-if over a year in which a person's claims depend on each
// other: a generated year reproduces every stored amount with no change,
// and a change on a person's first claim moves the second by the amounts
// worked by hand (the account rows' year totals are replayed in order).

#include <gtest/gtest.h>

#include "common/server_time.h"
#include "demo/demo_data.h"
#include "insight/policy_simulation.h"
#include "insight/simulation_year.h"
#include "support/service_fixture.h"

namespace zanq {
namespace {

using insight::CheckChangeFile;
using insight::ClaimOutcome;
using insight::SimulateYear;
using insight::SimulationOptions;
using insight::SimulationResult;

class SimulationYearTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    today_ = gf_server_date(check()).Date();
    year_ = today_.year();
    Result<int> rows = demo::SeedDemoData(check(), year_);
    ASSERT_TRUE(rows.ok()) << rows.error();
    session_ = db().Connect();
    ASSERT_TRUE(session_->connected()) << session_->SQLErrText;
  }

  Result<SimulationResult> Simulate(const std::string& change_file) {
    options_ = SimulationOptions();
    options_.year = year_;
    Result<std::vector<std::string>> changes = CheckChangeFile(change_file);
    if (!changes.ok()) return changes.status();
    options_.changes = *changes;
    return SimulateYear(*session_, options_);
  }

  int year_ = 0;
  DateTime today_;
  SimulationOptions options_;
  std::unique_ptr<Transaction> session_;
};

TEST_P(SimulationYearTest, GeneratedYearReproducesEveryStoredAmount) {
  ASSERT_TRUE(testing::AddYearPolicy(check(), year_, "120", "6000", true).ok());
  const std::vector<demo::VisitPlan> visits = testing::GenerateVisits(20270103, 36, today_);
  Status settled = testing::SettleVisits(service(), check(), visits);
  ASSERT_TRUE(settled.ok()) << settled.message();

  // What the year exercises, from the claims as settled: year caps reached,
  // per-category limits, a person's later claims on top of earlier ones,
  // the deductible placed in the bands.
  auto count = [&](const std::string& sql) { return Scalar(sql).as_integer().value_or(0); };
  EXPECT_EQ(count("SELECT COUNT(*) FROM NB_BXJL WHERE BXZT = 4"), 36);
  EXPECT_GT(count("SELECT COUNT(*) FROM NB_BXJL WHERE YDFDX = '1' AND BXLX = 1"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM NB_BXJL_SFXM WHERE BCSHJE < SHJE"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM NB_BXJL a WHERE BXLX = 1 AND BXJE = 0 AND EXISTS"
                  " (SELECT 1 FROM NB_BXJL b WHERE b.GRBH = a.GRBH AND b.BXLX = 1"
                  " AND b.BXID < a.BXID) AND XZSHJE > 0"),
            0)
      << "no outpatient claim found the year cap used up";
  EXPECT_GT(count("SELECT COUNT(*) FROM NB_BXJL a JOIN NB_BXJL2 i ON i.BXID = a.BXID"
                  " WHERE a.BXLX = 2 AND i.JGLB = '2' AND EXISTS (SELECT 1 FROM NB_BXJL b"
                  " WHERE b.GRBH = a.GRBH AND b.BXLX = 2 AND b.BXID < a.BXID)"),
            0)
      << "no second inpatient claim of a person at the county hospital";
  EXPECT_GT(count("SELECT COUNT(*) FROM NB_BXJL a JOIN NB_BXJL2 i ON i.BXID = a.BXID"
                  " WHERE a.BXLX = 2 AND i.JGLB = '1' AND a.XZSHJE > 100"),
            0)
      << "no township stay above its deductible";

  Result<SimulationResult> r = Simulate("");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->claims.size(), 36u);
  for (const ClaimOutcome& c : r->claims) {
    SCOPED_TRACE("claim " + std::to_string(c.bxid) + " of " + c.grbh);
    EXPECT_EQ(c.failure, "");
    EXPECT_EQ(c.paid_after, c.paid_before)
        << c.paid_after.ToString() << " against " << c.paid_before.ToString();
  }
  const std::string report = insight::FormatReport(*r, options_, "text");
  EXPECT_NE(report.find("未能复现的补偿记录\n(无)"), std::string::npos) << report;

  // The policy changed since the claims were settled: the 70% band of the
  // county stays is now 60%. Every county stay no longer reproduces, and
  // each is listed with its difference.
  Exec("UPDATE CS_BCBL SET BXBL = 0.6 WHERE ZCCSBH = 3 AND CSFABH = '302' AND JEXX = 0");
  Result<SimulationResult> changed = Simulate("");
  ASSERT_TRUE(changed.ok()) << changed.error();
  const std::string listed = insight::FormatReport(*changed, options_, "text");
  int differing = 0;
  for (const ClaimOutcome& c : changed->claims) {
    if (c.difference().IsZero()) continue;
    ++differing;
    EXPECT_NE(listed.find("BXID " + std::to_string(c.bxid) + " "), std::string::npos)
        << "claim " << c.bxid << " not listed:\n"
        << listed;
    EXPECT_NE(listed.find("差额 " + c.difference().ToString(2)), std::string::npos) << listed;
  }
  EXPECT_GT(differing, 0);
}

// 李秀兰 stays twice at the county hospital; the year cap of 2000 on her
// inpatient compensation is read from her account row. Each stay's
// compensable amount is 1864.50 (eligible 1899.50, less half of the
// examinations' 70 above their 250 limit).
//   stored:      first 0.7 x (1864.50 - 300) = 1095.15;
//                second capped at 2000 - 1095.15 = 904.85
//   deductible 200: first 0.7 x 1664.50 = 1165.15 (+70.00);
//                second capped at 2000 - 1165.15 = 834.85 (-70.00)
//   band at 60%: first 0.6 x 1564.50 = 938.70 (-156.45);
//                second 938.70, under the cap of 1061.30 (+33.85)
TEST_P(SimulationYearTest, APersonsFirstClaimMovesHerSecondByTheHandWorkedAmounts) {
  ASSERT_TRUE(testing::AddYearPolicy(check(), year_, "", "2000", false).ok());
  Status settled = testing::SettleVisits(
      service(), check(), {testing::CountyStay(today_, "H-1"), testing::CountyStay(today_, "H-2")});
  ASSERT_TRUE(settled.ok()) << settled.message();
  Result<RowSet> stored = check().Query("SELECT BXJE FROM NB_BXJL WHERE BXZT = 4 ORDER BY BXID");
  ASSERT_TRUE(stored.ok() && stored->rows.size() == 2);
  ASSERT_EQ(stored->rows[0][0].as_decimal()->ToString(2), "1095.15");
  ASSERT_EQ(stored->rows[1][0].as_decimal()->ToString(2), "904.85");

  struct Case {
    const char* change;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      // No change: both reproduce; the first does not see the second.
      {"", "0.00", "0.00"},
      {"UPDATE CS_BCQFX_FDLJ SET QFXJSGS = '200' WHERE ZCCSBH = 3 AND CSFABH = '302'", "70.00",
       "-70.00"},
      {"UPDATE CS_BCBL SET BXBL = 0.6 WHERE ZCCSBH = 3 AND CSFABH = '302' AND JEXX = 0", "-156.45",
       "33.85"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Result<SimulationResult> r = Simulate(c.change);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->claims.size(), 2u);
    EXPECT_EQ(r->claims[0].failure, "");
    EXPECT_EQ(r->claims[1].failure, "");
    EXPECT_EQ(r->claims[0].difference().ToString(2), c.first);
    EXPECT_EQ(r->claims[1].difference().ToString(2), c.second);
  }
  // And the account row is as the two settlements left it.
  EXPECT_EQ(Scalar("SELECT ZYBXJE FROM NB_GRZH WHERE GRBH = ? AND ZHND = ?", {demo::kMother, year_})
                .as_decimal()
                ->ToString(2),
            "2000.00");
}

// The same two stays: the report says why each changes, from the claim's
// explanation as settled and the new computation's figures, in every
// format.
TEST_P(SimulationYearTest, TheClaimsThatChangeMostSayWhy) {
  ASSERT_TRUE(testing::AddYearPolicy(check(), year_, "", "2000", false).ok());
  Status settled = testing::SettleVisits(
      service(), check(), {testing::CountyStay(today_, "W-1"), testing::CountyStay(today_, "W-2")});
  ASSERT_TRUE(settled.ok()) << settled.message();
  Result<SimulationResult> r =
      Simulate("UPDATE CS_BCQFX_FDLJ SET QFXJSGS = '200' WHERE ZCCSBH = 3 AND CSFABH = '302'");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->claims.size(), 2u);
  EXPECT_EQ(r->claims[0].why, "起付线 300.00 → 200.00; 0 - 5000 段 1095.15 → 1165.15");
  EXPECT_EQ(r->claims[1].why,
            "起付线 300.00 → 200.00; 0 - 5000 段 1095.15 → 1165.15; 封顶后补偿 904.85 → 834.85");
  for (const char* format : {"text", "csv", "html"}) {
    SCOPED_TRACE(format);
    const std::string report = insight::FormatReport(*r, options_, format);
    EXPECT_NE(report.find("封顶后补偿 904.85 → 834.85"), std::string::npos) << report;
    EXPECT_NE(report.find("起付线 300.00 → 200.00"), std::string::npos) << report;
  }
}

// A stay priced by its case group (its header marked so by the case-group
// pre-settlement) is not computed again: it is listed with the reason, and
// comes back at its turn with its stored amounts, so the stay after it
// still sees the 1095.15 it paid and stays at its cap.
TEST_P(SimulationYearTest, ACaseGroupClaimIsListedAndKeepsItsStoredAmount) {
  ASSERT_TRUE(testing::AddYearPolicy(check(), year_, "", "2000", false).ok());
  Status settled = testing::SettleVisits(
      service(), check(), {testing::CountyStay(today_, "C-1"), testing::CountyStay(today_, "C-2")});
  ASSERT_TRUE(settled.ok()) << settled.message();
  Exec("UPDATE NB_BXJL SET TBCLB = 9 WHERE BXID = (SELECT MIN(BXID) FROM NB_BXJL)");
  Result<SimulationResult> r =
      Simulate("UPDATE CS_BCQFX_FDLJ SET QFXJSGS = '200' WHERE ZCCSBH = 3 AND CSFABH = '302'");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->claims.size(), 2u);
  EXPECT_NE(r->claims[0].not_replayed.find("病种"), std::string::npos);
  EXPECT_EQ(r->claims[0].difference().ToString(2), "0.00");
  EXPECT_EQ(r->claims[1].not_replayed, "");
  EXPECT_EQ(r->claims[1].difference().ToString(2), "0.00");
  const std::string text = insight::FormatReport(*r, options_, "text");
  EXPECT_NE(text.find("未重算的补偿记录 (按原补偿计入)\nBXID " + std::to_string(r->claims[0].bxid)),
            std::string::npos)
      << text;
  EXPECT_NE(insight::FormatReport(*r, options_, "csv")
                .find("not_replayed," + std::to_string(r->claims[0].bxid) + ","),
            std::string::npos);
}

ZANQ_INSTANTIATE_DB_TEST(SimulationYearTest);

}  // namespace
}  // namespace zanq
