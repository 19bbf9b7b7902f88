// n_account::computefylj_bybcxm and compute_bcxm_lj: the per-category limits
// of policy 1.

#include "engine/category_limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_context.h"
#include "engine/engine_db_fixture.h"
#include "settlement/n_account.h"

namespace zanq {
namespace {

using testing::claims::ClaimRow;
using testing::claims::CostLine;
using testing::claims::kYear;
using testing::claims::LimitRow;

constexpr char kDjlsh[] = "1001";

// A settled claim's per-category total (NB_BXJL_SFXM).
struct SettledCategory {
  // Person, year, claim type and state come from this claim and decide whether the total counts;
  // the category row itself holds only the claim's BXID, the category and the amount.
  ClaimRow claim;
  std::string category;
  std::string bcshje;
};

class CategoryLimitsTest : public testing::claims::EngineDbTest {
 protected:
  void SetUp() override {
    EngineDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // n_account works on the thread's session.
    Transaction& sqlca = AppContext::ForThisThread().sqlca();
    db().FillSession(sqlca);
    sqlca.Connect();
    ASSERT_EQ(sqlca.SQLCode, 0) << sqlca.SQLErrText;

    AddPerson("P1", "C1");
    // The 2010 row serves the case that computes a year for which no scheme is stored.
    AddPerson("P1", "C1", 2010);
    // Policy 1 chooses its scheme by a factor whose statement reads the
    // person number back through the card number the computation looks up.
    AddFactors({{.policy = 1,
                 .xgys = "RYLB",
                 .yslx = 2,
                 .value = "SELECT GRBH FROM NB_GRZH WHERE ICKH = '@ickh' AND ZHND = @zhnd"}});
    // The factor RYLB comes out as P1 for the person of these tests, so scheme A applies and
    // scheme B does not. Limits given to B thus show whether rows of a scheme that does not apply
    // are left out.
    AddSchemes({{.policy = 1, .csfabh = "A", .csfaljbd = "RYLB:P1;"},
                {.policy = 1, .csfabh = "B", .csfaljbd = "RYLB:P2;"}});
  }

  void TearDown() override {
    // TearDown runs even when SetUp returned early, and then there may be no context for this
    // thread to clean up.
    if (AppContext::ExistsForThisThread()) {
      Transaction& sqlca = AppContext::ForThisThread().sqlca();
      if (sqlca.connected()) sqlca.Disconnect();
      // The context belongs to the thread, and the next test runs on the same one. Ending it here
      // keeps this test's session from carrying over.
      AppContext::EndForThisThread();
    }
    EngineDbTest::TearDown();
  }

  void Settle(const std::vector<SettledCategory>& settled) {
    for (const SettledCategory& s : settled) {
      AddClaims({s.claim});
      Exec("INSERT INTO NB_BXJL_SFXM (BXID, SFXM, BCSHJE) VALUES (?, ?, ?)",
           {s.claim.bxid, s.category, Dec(s.bcshje)});
    }
  }

  // The registration's per-category totals as "SFXM SHJE/BCSHJE/ZJE", by
  // category.
  std::vector<std::string> Totals(const std::string& djlsh) {
    Result<RowSet> rows = session().Query(
        "SELECT SFXM, SHJE, BCSHJE, ZJE FROM NB_BXJL_SFXM_YJS WHERE DJLSH = ? ORDER BY SFXM",
        {djlsh});
    // ASSERT can't be used in a function that returns a value, so a failed query is recorded as a
    // failure and an empty list goes back.
    EXPECT_TRUE(rows.ok()) << rows.error();
    std::vector<std::string> out;
    if (!rows.ok()) return out;
    for (const std::vector<Value>& r : rows->rows) {
      auto amount = [](const Value& v) {
        // A NULL amount is spelled out so that it can't pass for a 0.
        return v.as_decimal() ? v.as_decimal()->Normalized().ToString() : std::string("null");
      };
      out.push_back(r[0].as_text() + " " + amount(r[1]) + "/" + amount(r[2]) + "/" + amount(r[3]));
    }
    return out;
  }
};

// The usual two lines total 2000 + 1000 = 3000 in SHJE and 3200 in ZJE. A per-claim limit (XETYPE
// 2) looks at the 3000 alone: (3000 - 2000) * 0.5 = 500. A year limit (XETYPE 1) first adds the
// 1500 already settled: (1500 + 3000 - 2000) * 0.5 = 1250. The excess is returned, and BCSHJE is
// SHJE less that excess.
TEST_P(CategoryLimitsTest, ExcessOverTheLimitsOfEveryCategory) {
  // A year's settled inpatient total of category 01 of 1500, and totals that
  // must not count: another year, outpatient, still being written, another
  // person.
  const std::vector<SettledCategory> settled = {
      {{.bxid = 100, .bxlx = 2}, "01", "1500"},
      {{.bxid = 101, .zhnd = 2008, .bxlx = 2}, "01", "900"},
      {{.bxid = 102, .bxlx = 1}, "01", "800"},
      {{.bxid = 103, .bxlx = 2, .bxzt = 97}, "01", "700"},
      {{.bxid = 104, .grbh = "P2", .bxlx = 2}, "01", "600"},
      {{.bxid = 105, .bxlx = 2}, "02", "500"},
  };
  struct Case {
    const char* what;
    int year;
    std::vector<LimitRow> limits;
    std::vector<CostLine> lines;
    const char* excess;
    std::vector<std::string> totals;
  };
  const std::vector<CostLine> category_01 = {
      {.djlsh = kDjlsh, .jzxh = 1, .fygb = "01", .zje = "2100", .shje = "2000"},
      {.djlsh = kDjlsh, .jzxh = 2, .fygb = "01", .zje = "1100", .shje = "1000"},
  };
  // With 1500 settled and a year limit of 1000 the excess would be 3500; it is cut to the
  // category's own 3000, so BCSHJE ends at 0 and not below. With no ratio, or a ratio of 0, the
  // whole excess is taken: 4500 - 2000 = 2500, which leaves 500. Among several fitting rows the
  // lowest ZFBL decides: the row at 0.1 gives 3000 - 2500 = 500, where the one at 0.2 would give
  // 2000.
  const Case cases[] = {
      {"per-claim limit 2000 at ratio 0.5 on 3000: excess 500, compensable 2500",
       kYear,
       {{.category = "01", .csfabh = "A", .xetype = 2, .xe = "2000", .xebl = "0.5"}},
       category_01,
       "500",
       {"01 3000/2500/3200"}},
      {"year limit 2000 at 0.5 with 1500 settled: excess 1250, compensable 1750",
       kYear,
       {{.category = "01", .csfabh = "A", .xetype = 1, .xe = "2000", .xebl = "0.5"}},
       category_01,
       "1250",
       {"01 3000/1750/3200"}},
      {"year limit not reached by this year's total",
       kYear,
       {{.category = "01", .csfabh = "A", .xetype = 1, .xe = "5000", .xebl = "0.5"}},
       category_01,
       "0",
       {"01 3000/3000/3200"}},
      {"year already past its limit of 1000: the excess is the category's own 3000, no more",
       kYear,
       {{.category = "01", .csfabh = "A", .xetype = 1, .xe = "1000"}},
       category_01,
       "3000",
       {"01 3000/0/3200"}},
      {"per-claim limit without a ratio: the whole excess",
       kYear,
       {{.category = "01", .csfabh = "A", .xetype = 2, .xe = "2000"}},
       category_01,
       "1000",
       {"01 3000/2000/3200"}},
      {"year limit without a ratio: compensable up to the limit",
       kYear,
       {{.category = "01", .csfabh = "A", .xetype = 1, .xe = "2000", .xebl = "0"}},
       category_01,
       "2500",
       {"01 3000/500/3200"}},
      {"only the other scheme limits the category: nothing taken off",
       kYear,
       {{.category = "01", .csfabh = "B", .xetype = 2, .xe = "100"}},
       category_01,
       "0",
       {"01 3000/3000/3200"}},
      {"the applying scheme's row of lowest ZFBL is the limit; B's lower one is ignored",
       kYear,
       {{.category = "01", .csfabh = "A", .zfbl = "0.2", .xetype = 2, .xe = "1000"},
        {.category = "01", .csfabh = "A", .zfbl = "0.1", .xetype = 2, .xe = "2500"},
        {.category = "01", .csfabh = "B", .zfbl = "0.05", .xetype = 2, .xe = "10"}},
       category_01,
       "500",
       {"01 3000/2500/3200"}},
      {"no scheme for the year: every scheme's rows, lowest ZFBL first",
       2010,
       {{.category = "01", .csfabh = "A", .zfbl = "0.2", .xetype = 2, .xe = "1000"},
        {.category = "01", .csfabh = "B", .zfbl = "0.1", .xetype = 2, .xe = "2900"}},
       category_01,
       "100",
       {"01 3000/2900/3200"}},
      {"a kind-0 category after one with an excess adds nothing",
       kYear,
       {{.category = "01", .csfabh = "A", .xetype = 2, .xe = "2000", .xebl = "0.5"},
        {.category = "02", .csfabh = "A", .xetype = 0, .xe = "10"}},
       {category_01[0],
        category_01[1],
        {.djlsh = kDjlsh, .jzxh = 3, .fygb = "02", .zje = "400", .shje = "300"}},
       "500",
       {"01 3000/2500/3200", "02 300/300/400"}},
      {"an unknown limit kind limits nothing",
       kYear,
       {{.category = "01", .csfabh = "A", .xetype = 7, .xe = "10"}},
       category_01,
       "0",
       {"01 3000/3000/3200"}},
      {"settled lines and other registrations' lines are not counted",
       kYear,
       {{.category = "01", .csfabh = "A", .xetype = 2, .xe = "2000", .xebl = "0.5"}},
       {category_01[0],
        {.djlsh = kDjlsh, .jzxh = 2, .fygb = "01", .zje = "1100", .shje = "1000", .bxid = 55},
        {.djlsh = "1002", .jzxh = 1, .fygb = "01", .zje = "5000", .shje = "5000"}},
       "0",
       {"01 2000/2000/2100"}},
  };
  // The settled claims are stored once for all cases. The loop replaces just the limits and the
  // cost lines, so each year limit starts from the same 1500.
  Settle(settled);
  n_account account;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DELETE FROM NB_SFMXZFBL");
    Exec("DELETE FROM NB_ZYZLXMMX");
    AddLimits(c.limits);
    AddCostLines(c.lines);
    // The same registration every time: each run replaces the last one's
    // totals.
    EXPECT_EQ(account.computefylj_bybcxm(c.year, kDjlsh, "2", "", "P1"), Dec(c.excess));
    EXPECT_EQ(Totals(kDjlsh), c.totals);
  }
}

// Totals of an earlier run must not outlive a run that finds nothing to total. The delete goes by
// registration, so the row of 1002 keeps its amounts.
TEST_P(CategoryLimitsTest, RegistrationWithoutInpatientLinesClearsItsOldTotals) {
  Exec("INSERT INTO NB_BXJL_SFXM_YJS (DJLSH, SFXM, SHJE, BCSHJE, ZJE) VALUES (?, ?, 1, 1, 1)",
       {kDjlsh, "01"});
  Exec("INSERT INTO NB_BXJL_SFXM_YJS (DJLSH, SFXM, SHJE, BCSHJE, ZJE) VALUES (?, ?, 1, 1, 1)",
       {"1002", "01"});
  n_account account;
  EXPECT_EQ(account.computefylj_bybcxm(kYear, kDjlsh, "1", "", "P1"), Decimal());
  EXPECT_TRUE(Totals(kDjlsh).empty());
  EXPECT_EQ(Totals("1002"), std::vector<std::string>{"01 1/1/1"}) << "another registration's";
}

TEST_P(CategoryLimitsTest, PolicyWithoutFactorsStillLimits) {
  Exec("DELETE FROM NB_BCFAZCCSSJ");
  AddLimits({{.category = "01", .csfabh = "B", .xetype = 2, .xe = "1000"}});
  AddCostLines({{.djlsh = kDjlsh, .jzxh = 1, .fygb = "01", .zje = "1500", .shje = "1500"}});
  // Without selection factors both schemes pass, so B's row applies.
  n_account account;
  // 1500 against B's limit of 1000 leaves 500. With the factor still in place B would not apply,
  // and the result would be 0.
  EXPECT_EQ(account.computefylj_bybcxm(kYear, kDjlsh, "2", "", "P1"), Dec("500"));
  EXPECT_EQ(Totals(kDjlsh), std::vector<std::string>{"01 1500/1000/1500"});
}

// Guards against running a statement per cost line. The lines alternate between categories 02 and
// 01, so both runs have the same two categories and must need the same number of statements. The
// test compares the runs and fixes no number, so a change that adds a statement per category still
// passes.
TEST_P(CategoryLimitsTest, StatementsGrowWithTheCategoriesNotWithTheLines) {
  AddLimits({{.category = "01", .csfabh = "A", .xetype = 1, .xe = "10"},
             {.category = "02", .csfabh = "A", .xetype = 2, .xe = "10"}});
  Transaction& sqlca = AppContext::ForThisThread().sqlca();
  int statements = 0;
  sqlca.set_statement_hook([&statements](std::string_view) {
    ++statements;
    return Status::Ok();
  });
  n_account account;
  std::vector<int> counts;
  int jzxh = 0;
  for (int lines : {2, 200}) {
    Exec("DELETE FROM NB_ZYZLXMMX");
    std::vector<CostLine> cost;
    for (int i = 0; i < lines; ++i) {
      cost.push_back(
          {.djlsh = kDjlsh, .jzxh = ++jzxh, .fygb = i % 2 ? "01" : "02", .zje = "1", .shje = "1"});
    }
    AddCostLines(cost);
    // Reset directly before the call, so that statements run while preparing the data are not
    // counted.
    statements = 0;
    account.computefylj_bybcxm(kYear, kDjlsh, "2", "", "P1");
    counts.push_back(statements);
  }
  // The hook refers to the local counter, while sqlca lives on until TearDown, so it has to be
  // removed before this function ends.
  sqlca.set_statement_hook(nullptr);
  EXPECT_EQ(counts[0], counts[1]) << "statements for 2 lines and for 200 lines";
  // Each category has 100 lines of 1 against a limit of 10, which leaves 10. No claim is settled
  // in this test, so the year limit of 01 works out like the per-claim limit of 02.
  EXPECT_EQ(Totals(kDjlsh), (std::vector<std::string>{"01 100/10/100", "02 100/10/100"}));
}

// The total runs over all settled claims of the person, year, type and category: 1500 + 250.5 =
// 1750.5. The claims of 2008 and in BXZT 97 stay out, and a category without claims gives 0.
TEST_P(CategoryLimitsTest, YearTotalOfACategory) {
  Settle({{{.bxid = 100, .bxlx = 2}, "01", "1500"},
          {{.bxid = 106, .bxlx = 2}, "01", "250.5"},
          {{.bxid = 101, .zhnd = 2008, .bxlx = 2}, "01", "900"},
          {{.bxid = 102, .bxlx = 1}, "01", "800"},
          {{.bxid = 103, .bxlx = 2, .bxzt = 97}, "01", "700"}});
  n_account account;
  EXPECT_EQ(account.compute_bcxm_lj("P1", kYear, 2, "01"), Dec("1750.5"));
  EXPECT_EQ(account.compute_bcxm_lj("P1", kYear, 1, "01"), Dec("800"));
  EXPECT_EQ(account.compute_bcxm_lj("P1", kYear, 2, "02"), Decimal());
  // The quotes and the OR are part of the person number being looked up, so no claim matches and
  // the total is 0.
  EXPECT_EQ(account.compute_bcxm_lj("P1' OR '1'='1", kYear, 2, "01"), Decimal());
}

// A successful run first sets the totals to keep: (1500 + 3000 - 2000) * 0.5 = 1250 for category
// 01 plus 300 - 100 = 200 for 02, together 1450. Then one statement at a time is made to fail. The
// old totals have to survive even when the delete and the first insert have already gone through,
// so the replacement must be all or nothing.
TEST_P(CategoryLimitsTest, AFailedReadOrWriteFailsTheComputationAndKeepsTheOldTotals) {
  Settle({{{.bxid = 100, .bxlx = 2}, "01", "1500"}});
  AddLimits({{.category = "01", .csfabh = "A", .xetype = 1, .xe = "2000", .xebl = "0.5"},
             {.category = "02", .csfabh = "A", .xetype = 2, .xe = "100"}});
  AddCostLines({{.djlsh = kDjlsh, .jzxh = 1, .fygb = "01", .zje = "3200", .shje = "3000"},
                {.djlsh = kDjlsh, .jzxh = 2, .fygb = "02", .zje = "400", .shje = "300"}});
  Transaction& sqlca = AppContext::ForThisThread().sqlca();
  std::string error;
  ASSERT_EQ(category_limit_excess(sqlca, kYear, kDjlsh, "2", "P1", &error), Dec("1450")) << error;
  const std::vector<std::string> before = {"01 3000/1750/3200", "02 300/100/400"};
  ASSERT_EQ(Totals(kDjlsh), before);
  // New lines that a successful computation would total differently.
  AddCostLines({{.djlsh = kDjlsh, .jzxh = 3, .fygb = "02", .zje = "10", .shje = "10"}});

  struct Case {
    const char* what;
    const char* statement;  // the statement that fails: the first one holding this text
    int occurrence;         // ... at this occurrence
    const char* message;    // the start of the reason
  };
  const Case cases[] = {
      {"the category totals cannot be read", "NB_ZYZLXMMX", 1, "读取费用分类合计失败:"},
      {"a category's limit cannot be read", "NB_SFMXZFBL", 2, "读取分类限额失败:"},
      {"the year so far cannot be read", "SUM(NB_BXJL_SFXM.BCSHJE)", 1, "读取分类年度累计失败:"},
      {"the old totals cannot be deleted", "DELETE FROM NB_BXJL_SFXM_YJS", 1,
       "写入NB_BXJL_SFXM_YJS失败:"},
      {"the second category's total cannot be written", "INSERT INTO NB_BXJL_SFXM_YJS", 2,
       "写入NB_BXJL_SFXM_YJS失败:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int seen = 0;
    sqlca.set_statement_hook([&](std::string_view sql) {
      // The short circuit raises seen only for statements that hold the text. With occurrence 2
      // the first match goes through and the second fails.
      if (sql.find(c.statement) == std::string_view::npos || ++seen != c.occurrence) {
        return Status::Ok();
      }
      return Status::Error("injected failure");
    });
    error.clear();
    // nullopt marks the failure; a 0 would read as no excess over the limits.
    EXPECT_EQ(category_limit_excess(sqlca, kYear, kDjlsh, "2", "P1", &error), std::nullopt);
    // Removed within the loop, because the hook refers to seen, which ends with this pass.
    sqlca.set_statement_hook(nullptr);
    // rfind with position 0 is a prefix test: the message has to open with the step that failed,
    // and the next check looks for the database's own reason in it.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    EXPECT_NE(error.find("injected failure"), std::string::npos) << error;
    EXPECT_EQ(Totals(kDjlsh), before);
  }
}

ZANQ_INSTANTIATE_DB_TEST(CategoryLimitsTest);

}  // namespace
}  // namespace zanq
