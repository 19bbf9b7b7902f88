// The policy what-if over a year in which a person's claims depend on each
// other: a generated year reproduces every stored amount with no change,
// and a change on a person's first claim moves the second by the amounts
// worked by hand (the account rows' year totals are replayed in order).

#include <gtest/gtest.h>

#include "common/server_time.h"
#include "demo/demo_data.h"
#include "insight/policy_simulation.h"
#include "insight/simulation_year.h"
#include "settlement/claim_accounts.h"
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

// A stay priced by its case group's price (claim type 4) is not computed
// again: it is listed with the reason, and comes back at its turn with its
// stored amounts, so the stay after it still sees the 1095.15 it paid and
// stays at its cap.
TEST_P(SimulationYearTest, ACaseGroupClaimIsListedAndKeepsItsStoredAmount) {
  ASSERT_TRUE(testing::AddYearPolicy(check(), year_, "", "2000", false).ok());
  Status settled = testing::SettleVisits(
      service(), check(), {testing::CountyStay(today_, "C-1"), testing::CountyStay(today_, "C-2")});
  ASSERT_TRUE(settled.ok()) << settled.message();
  Exec("UPDATE NB_BXJL SET BXLX = 4, TBCLB = 9 WHERE BXID = (SELECT MIN(BXID) FROM NB_BXJL)");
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

// A registration holds lines besides a claim's own: on a stay settled
// twice (an interim settlement) the other claim's, and lines uploaded after
// the last settlement that no claim settled. Three county stays of 1095.15
// each (no year cap reached): the first two made one registration settled
// twice, as an interim settlement leaves it (each claim's lines marked with
// its id), and a copy of the stay's lines uploaded after it on that
// registration and on the third's. With no change every claim reproduces:
// each is computed from its own lines only, and the lines are as they were.
TEST_P(SimulationYearTest, AClaimIsComputedFromItsOwnLinesOnly) {
  ASSERT_TRUE(testing::AddYearPolicy(check(), year_, "", "6000", false).ok());
  Status settled =
      testing::SettleVisits(service(), check(),
                            {testing::CountyStay(today_, "L-1"), testing::CountyStay(today_, "L-2"),
                             testing::CountyStay(today_, "L-3")});
  ASSERT_TRUE(settled.ok()) << settled.message();
  Result<RowSet> claims = check().Query("SELECT BXID, DJLSH FROM NB_BXJL ORDER BY BXID");
  ASSERT_TRUE(claims.ok() && claims->rows.size() == 3);
  const std::string first = claims->rows[0][1].as_text();
  const std::string second = claims->rows[1][1].as_text();
  const std::string third = claims->rows[2][1].as_text();
  Exec("UPDATE NB_ZYZLXMMX SET DJLSH = ?, JZXH = JZXH + 100 WHERE DJLSH = ?", {first, second});
  Exec("UPDATE NB_BXJL SET DJLSH = ? WHERE DJLSH = ?", {first, second});
  const std::string columns =
      "CFLSH, FYXH, XMLX, FYGB, FYMC, YPGG, YPJX, XMDJ, DJXE, ZFBL, XMSL, ZJE, SHJE, YYXMBH,"
      " INAME, JZSJ, FS, YSDM, SCSJ";
  for (const std::string& djlsh : {first, third}) {
    Exec("INSERT INTO NB_ZYZLXMMX (DJLSH, JZXH, BXID, " + columns + ") SELECT DJLSH, JZXH + 200," +
             " NULL, " + columns + " FROM NB_ZYZLXMMX WHERE DJLSH = ? AND JZXH < 100",
         {djlsh});
  }
  auto lines = [&] {
    Result<RowSet> rows =
        check().Query("SELECT DJLSH, JZXH, BXID, ZJE FROM NB_ZYZLXMMX ORDER BY DJLSH, JZXH");
    EXPECT_TRUE(rows.ok());
    std::vector<std::string> out;
    for (const auto& row : rows.ok() ? rows->rows : std::vector<std::vector<Value>>()) {
      std::string line;
      for (const Value& v : row) line += (v.is_null() ? "NULL" : v.as_text()) + "|";
      out.push_back(line);
    }
    return out;
  };
  const std::vector<std::string> before = lines();

  Result<SimulationResult> r = Simulate("");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->claims.size(), 3u);
  for (const ClaimOutcome& c : r->claims) {
    SCOPED_TRACE("claim " + std::to_string(c.bxid));
    EXPECT_EQ(c.failure, "");
    EXPECT_EQ(c.paid_before.ToString(2), "1095.15");
    EXPECT_EQ(c.paid_after.ToString(2), "1095.15");
    // The new computation's category totals hold the claim's charges.
    Decimal charges;
    for (const auto& [category, amounts] : c.after) charges += amounts.charges;
    EXPECT_EQ(charges.ToString(2), c.charges.ToString(2));
  }
  EXPECT_EQ(lines(), before);
}

// A case-group mode claim (type 4) counts in no account row, so the replay
// takes it out of none. 李秀兰's county stay is capped at 1000 less her
// inpatient compensation and her family's "other" compensation so far: it
// paid 1000.00. Her second stay is made by hand a case-group mode claim
// paying 500.00, as case-group settlement leaves one (in no account row).
// Taken out of the family's "other" totals, it would raise the first
// stay's cap to 1500 (1095.15, +95.15).
TEST_P(SimulationYearTest, ACaseGroupModeClaimIsTakenOutOfNoAccountRow) {
  ASSERT_TRUE(testing::AddYearPolicy(check(), year_, "", "1000", false).ok());
  const std::string others =
      "SELECT COALESCE(QTBXJE, 0) FROM NB_JTZH"
      " WHERE ICKH = '@ickh' AND ZHND = @zhnd";
  Exec(
      "INSERT INTO NB_BCFAXGYSB (XGYS, YSLX, XGYS_QZSQL1, XGYS_QZSQL2, XSKZ)"
      " VALUES ('QTLJBX', 2, ?, ?, 0)",
      {others, others});
  Exec("INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (3, 'QTLJBX')");
  Exec(
      "UPDATE CS_BCXE SET JSGS = 'min(@base, max(0, 1000 - @ZYLJBX - @QTLJBX))'"
      " WHERE ZHND = ? AND ZCCSBH = 3",
      {year_});
  Status settled = testing::SettleVisits(
      service(), check(), {testing::CountyStay(today_, "K-1"), testing::CountyStay(today_, "K-2")});
  ASSERT_TRUE(settled.ok()) << settled.message();
  Result<RowSet> second = check().Query(
      "SELECT BXID, ICKH, GRBH, ZJJE, XZSHJE, BXJE, YQJJ, SJZYTS FROM NB_BXJL"
      " WHERE BXID = (SELECT MAX(BXID) FROM NB_BXJL)");
  ASSERT_TRUE(second.ok() && second->rows.size() == 1);
  const std::vector<Value>& row = second->rows[0];
  settlement_detail::ClaimAmounts amounts;
  amounts.fyze = *row[3].as_decimal();
  amounts.xzshje = *row[4].as_decimal();
  amounts.bxje = *row[5].as_decimal();
  amounts.yqjj = row[6].as_decimal().value_or(Decimal());
  amounts.days = settlement_detail::StoredDays(
      row[7].is_null() ? std::nullopt : std::optional<std::string>(row[7].as_text()));
  ASSERT_EQ(settlement_detail::ApplyClaimToAccounts(check(), amounts, 2, -1, year_,
                                                    row[1].as_text(), row[2].as_text(), nullptr),
            0);
  Exec("UPDATE NB_BXJL SET BXLX = 4, BXJE = 500 WHERE BXID = ?", {row[0]});

  Result<SimulationResult> r = Simulate("");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->claims.size(), 2u);
  EXPECT_EQ(r->claims[0].failure, "");
  EXPECT_EQ(r->claims[0].paid_before.ToString(2), "1000.00");
  EXPECT_EQ(r->claims[0].difference().ToString(2), "0.00");
  EXPECT_NE(r->claims[1].not_replayed, "");
  EXPECT_EQ(r->claims[1].difference().ToString(2), "0.00");
}

ZANQ_INSTANTIATE_DB_TEST(SimulationYearTest);

}  // namespace
}  // namespace zanq
