// The policy what-if on the demo year: the stored amounts reproduce with no
// change, hand-worked changes give the hand-worked differences, a change
// file may write only the policy tables, and nothing is ever kept.

#include "insight/policy_simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/server_time.h"
#include "demo/demo_data.h"
#include "demo/demo_lifecycle.h"
#include "schema/tables.h"
#include "support/service_fixture.h"

namespace zanq {
namespace {

using insight::CheckChangeFile;
using insight::ClaimOutcome;
using insight::SimulateYear;
using insight::SimulationOptions;
using insight::SimulationResult;

// The fixture settles the demo claims through the service, then opens a second session on which
// the simulations run. Simulate passes a change text through CheckChangeFile and hands the
// resulting statements to SimulateYear, which returns for each claim the amount paid before and
// after. The tests read the database through check(), not through the simulating session, so what
// they compare is what another connection sees. The check of change texts is tested at the end
// without any database.
class PolicySimulationTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // asked for here before the database is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // Seeding and SimulationOptions use this same year; with different ones the simulated year
    // would not be the seeded one.
    year_ = gf_server_date(check()).year();
    Result<int> rows = demo::SeedDemoData(check(), year_);
    ASSERT_TRUE(rows.ok()) << rows.error();
    // Both demo claims settled, not refunded.
    demo::DemoReport report = demo::RunDemoLifecycle(service(), check(), /*refund=*/false);
    ASSERT_TRUE(report.ok());
    session_ = db().Connect();
    ASSERT_TRUE(session_->connected()) << session_->SQLErrText;
  }

  Result<SimulationResult> Simulate(const std::string& change_file) {
    SimulationOptions options;
    options.year = year_;
    Result<std::vector<std::string>> changes = CheckChangeFile(change_file);
    // A refused text returns here, before the session is used, so a test sees the refusal as the
    // error of the simulation.
    if (!changes.ok()) return changes.status();
    options.changes = *changes;
    return SimulateYear(*session_, options);
  }

  // Every row of every table, as sorted text, for the row-for-row check.
  std::vector<std::string> AllRows() {
    std::vector<std::string> rows;
    for (const schema::TableDef& table : schema::Tables()) {
      // LOG_BAKE stays out of the comparison, so rows written there do not fail it.
      if (table.name == "LOG_BAKE") continue;
      Result<RowSet> set = check().Query("SELECT * FROM " + std::string(table.name));
      EXPECT_TRUE(set.ok()) << table.name << ": " << (set.ok() ? "" : set.error());
      if (!set.ok()) continue;
      for (const auto& row : set->rows) {
        std::string line = std::string(table.name);
        // NULL gets its own word, so a change between NULL and an empty text shows up as a
        // difference.
        for (const Value& v : row) line += "|" + (v.is_null() ? "NULL" : v.as_text());
        rows.push_back(line);
      }
    }
    // A SELECT without ORDER BY promises no row order; sorting makes two readings of the same rows
    // equal. Duplicate rows stay, so a changed count shows too.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::string FileBytes() {
    // Without an SQLite path both readings are empty and compare equal, which leaves the proof to
    // AllRows.
    if (db().sqlite_path().empty()) return "";
    std::ifstream in(db().sqlite_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The reference points into r, so r has to outlive it. ADD_FAILURE does not leave the function,
  // hence the fallback to the first claim, which needs a list that is not empty.
  const ClaimOutcome& Claim(const SimulationResult& r, int bxlx) {
    for (const ClaimOutcome& c : r.claims) {
      if (c.bxlx == bxlx) return c;
    }
    ADD_FAILURE() << "no claim of type " << bxlx;
    return r.claims.front();
  }

  int year_ = 0;
  std::unique_ptr<Transaction> session_;
};

TEST_P(PolicySimulationTest, WithoutChangeEveryDemoClaimReproducesItsStoredAmount) {
  Result<SimulationResult> r = Simulate("");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->claims.size(), 2u);
  for (const ClaimOutcome& c : r->claims) {
    SCOPED_TRACE("claim " + std::to_string(c.bxid));
    EXPECT_EQ(c.failure, "");
    // Without this, a claim paid 0.00 both before and after would count as reproduced.
    EXPECT_TRUE(c.paid_before.Sign() > 0) << c.paid_before.ToString();
    EXPECT_EQ(c.paid_after.ToString(2), c.paid_before.ToString(2));
    EXPECT_FALSE(c.after.empty());
  }
  // The inpatient claim's stored payout is the demo's.
  EXPECT_EQ(
      Claim(*r, 2).paid_before.ToString(2),
      Scalar("SELECT BXJE FROM NB_BXJL WHERE BXLX = 2 AND BXZT = 4").as_decimal()->ToString(2));
}

TEST_P(PolicySimulationTest, NothingIsKeptOnTheDatabase) {
  // Both readings have to be taken before the simulation, as they are the state it must leave
  // behind.
  const std::vector<std::string> rows = AllRows();
  const std::string bytes = FileBytes();
  // A change that alters every computation, and statements the engine
  // commits on its own (lines, category totals, parameter defaults).
  Result<SimulationResult> r = Simulate(
      "UPDATE CS_BCQFX_FDLJ SET QFXJSGS = '0' WHERE ZCCSBH = 3;\n"
      "DELETE FROM CS_BCXE;\n"
      "INSERT INTO CS_BCBL (ND, ZCCSBH, CSFABH, JEXX, JESX, BXBL, YXBJ)"
      " VALUES (2000, 9, 'x', 0, 1, 0.5, 1);");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->claims.size(), 2u);
  // Proof that the change reached the computation: if it had no effect, the unchanged rows below
  // would show little.
  EXPECT_NE(Claim(*r, 2).difference().ToString(2), "0.00");
  EXPECT_EQ(AllRows(), rows);
  // Comparing to a bool keeps a failure from printing two whole database files.
  EXPECT_EQ(FileBytes() == bytes, true) << "the SQLite file changed";
  // And a second run sees the database as it was.
  Result<SimulationResult> again = Simulate("");
  ASSERT_TRUE(again.ok()) << again.error();
  for (const ClaimOutcome& c : again->claims) EXPECT_TRUE(c.difference().IsZero());
}

TEST_P(PolicySimulationTest, HandWorkedDeductibleAndBandChanges) {
  Result<SimulationResult> base = Simulate("");
  ASSERT_TRUE(base.ok()) << base.error();
  const Decimal inpatient_compensable =
      *Scalar("SELECT XZSHJE FROM NB_BXJL WHERE BXLX = 2 AND BXZT = 4").as_decimal();
  // The county hospital's stay: deductible 300, then 70% below 5000. A
  // deductible of 200 pays 70% of 100 more.
  ASSERT_TRUE(inpatient_compensable < *Decimal::Parse("5200"));
  // With compensable amount C, (C - 200) x 0.7 less (C - 300) x 0.7 is 70.00 whatever C is, as
  // long as both remainders stay in the first band. The limit of 5200 ensures that at the top:
  // 5200 - 200 = 5000.
  Result<SimulationResult> deductible =
      Simulate("UPDATE CS_BCQFX_FDLJ SET QFXJSGS = '200' WHERE ZCCSBH = 3 AND CSFABH = '302'");
  ASSERT_TRUE(deductible.ok()) << deductible.error();
  EXPECT_EQ(Claim(*deductible, 2).difference().ToString(2), "70.00");
  // The WHERE clause names one inpatient scheme, so the outpatient claim must not move.
  EXPECT_EQ(Claim(*deductible, 1).difference().ToString(2), "0.00");
  // The band of 70% at 60% instead: 10% of (compensable - 300) less.
  Result<SimulationResult> band =
      Simulate("UPDATE CS_BCBL SET BXBL = 0.6 WHERE ZCCSBH = 3 AND CSFABH = '302' AND JEXX = 0");
  ASSERT_TRUE(band.ok()) << band.error();
  // For a compensable amount of 1864.50, 1564.50 x 0.7 = 1095.15 becomes 1564.50 x 0.6 = 938.70,
  // so the expected text is -156.45. The minus sign is applied after the rounding.
  const Decimal expected =
      -((inpatient_compensable - Decimal(300)) * *Decimal::Parse("0.1")).Round(2);
  EXPECT_EQ(Claim(*band, 2).difference().ToString(2), expected.ToString(2));
  const std::string report =
      insight::FormatReport(*band, {year_, {"x"}, "", {}, {}, nullptr}, "text");
  // The text looked for includes the minus sign, so the report has to show the direction of the
  // change as well as its size.
  EXPECT_NE(report.find(expected.ToString(2)), std::string::npos) << report;
}

TEST(PolicyChangeFileTest, OnlyWritesToThePolicyTablesAreAccepted) {
  struct Case {
    const char* text;
    const char* refusal;  // part of the message; nullptr when accepted
  };
  // The table being written decides, not the names that occur in a statement: a policy table may
  // be the source of a SELECT, while its name inside a quoted text does not make a write to
  // NB_BXJL acceptable. One bad statement refuses the whole text, and the message counts
  // statements from 1.
  const Case cases[] = {
      {"UPDATE CS_BCBL SET BXBL = 0.6 WHERE ND = 2026; -- a remark\n DELETE FROM CS_BCXE;",
       nullptr},
      {"INSERT INTO CS_BCQFX_FDLJ (ZHND, ZCCSBH, CSFABH) SELECT ND, ZCCSBH, CSFABH FROM CS_BCBL",
       nullptr},
      {"UPDATE NB_SFMXZFBL SET XE = 300 WHERE XMXH = '03'", nullptr},
      {"UPDATE NB_BXJL SET BXJE = 0", "NB_BXJL不是补偿政策表"},
      {"UPDATE CS_BCBL SET BXBL = 1; DELETE FROM NB_GRZH", "第2条语句"},
      {"INSERT INTO NB_BXJL (BXID) SELECT 1 WHERE 'CS_BCBL' = 'CS_BCBL'", "NB_BXJL"},
      {"DELETE FROM SS_BCFATS_YSJK", "SS_BCFATS_YSJK"},
      {"COMMIT", "事务控制"},
      {"BEGIN; UPDATE CS_BCBL SET BXBL = 1", "事务控制"},
      {"SAVEPOINT a", "事务控制"},
      {"DROP TABLE CS_BCBL", "只允许"},
      {"CREATE TABLE X (A INT)", "只允许"},
      {"PRAGMA writable_schema = 1", "只允许"},
      {"ATTACH DATABASE 'x.db' AS x", "只允许"},
      {"SELECT * FROM CS_BCBL", "只允许"},
      {"UPDATE CS_BCBL SET", "第1条语句"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::vector<std::string>> r = CheckChangeFile(c.text);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      // Has to be fatal, because the next line reads the error of a result that would hold none.
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().find(c.refusal), std::string::npos) << r.error();
    }
  }
  Result<std::vector<std::string>> two = CheckChangeFile(cases[0].text);
  ASSERT_TRUE(two.ok());
  // Neither the remark nor the final semicolon counts as a statement of its own.
  EXPECT_EQ(two->size(), 2u);
}

// TEST_P bodies run only once their suite is instantiated; the change-text test is a plain TEST
// and needs no such line.
ZANQ_INSTANTIATE_DB_TEST(PolicySimulationTest);

}  // namespace
}  // namespace zanq
