/*
 * Checks how a claim's compensation is computed, from the parts up: bands, deductible and
 * accumulated amount, caps and the line writer are tested alone, then gf_getfybc is tested with
 * those steps combined for a policy. A test stores configuration rows, builds the factor data set,
 * calls the function and compares the returned amount, the output flags or record, and the stored
 * lines. Table-driven tests reuse one database, so each round first deletes the rows of the round
 * before. Amounts are compared as exact decimals, which makes rounding part of the expected
 * result.
 */
#include "engine/compensation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/bands.h"
#include "engine/caps.h"
#include "engine/compensation_functions.h"
#include "engine/fixture.h"
#include "engine/scheme_selection.h"

namespace zanq {
namespace {

using testing::AdjustmentRow;
using testing::BandRow;
using testing::CapRow;
using testing::DeductibleRow;
using testing::FactorRow;
using testing::SchemeRow;
using testing::SpecialLine;

class CompensationTest : public testing::CompensationDbTest {
 protected:
  // The two bands most cases use: [0, 1000] at 0.5, [1000, 5000] at 0.6.
  static std::vector<BandRow> TwoBands() {
    // Written B(x) in the cases below, these bands give B(800) = 400, B(1000) = 500, B(3000) = 500
    // + 2000 * 0.6 = 1700 and B(5000) = 500 + 4000 * 0.6 = 2900. Many expected results are
    // differences of such values, so changing a bound or ratio here shifts them in several tests.
    return {{.jexx = "0", .jesx = "1000", .bxbl = "0.5"},
            {.jexx = "1000", .jesx = "5000", .bxbl = "0.6"}};
  }
};

// --- Bands ----------------------------------------------------------------

TEST_P(CompensationTest, BandedCompensationAndItsBreakdown) {
  struct Case {
    const char* what = {};
    std::vector<BandRow> bands = {};
    const char* amount = {};
    const char* total = {};
    std::vector<std::string> names = {};  // by position; "" = skipped
    std::vector<std::string> amounts = {};
  };
  // A bound of 1000.01 still yields 2000 * 0.6 = 1200, not 1199.994. The formula with @shje sees
  // the whole 3000, not the 1000 inside its band, and so picks 0.7. For 1 / 3 the ratio 0.333333
  // gives 33.3333, rounded to 33.33. An amount that no band holds earns 0 altogether: 1500 in the
  // gap does not even get the first band's 500. The last case is the same: the invalid band lifts
  // the top to 8000, so 3000 is not cut to 1000 and lands in no valid band.
  const Case cases[] = {
      {"two bands, the amount in the second",
       TwoBands(),
       "3000",
       "1700",
       {"0 - 1000", "1000 - 5000"},
       {"500", "1200"}},
      {"a lower bound of 1000.01 measures the band from 1000",
       {{.jexx = "0", .jesx = "1000", .bxbl = "0.5"},
        {.jexx = "1000.01", .jesx = "5000", .bxbl = "0.6"}},
       "3000",
       "1700",
       {"0 - 1000", "1000.01 - 5000"},
       {"500", "1200"}},
      {"above the highest bound counts as that bound",
       TwoBands(),
       "6000",
       "2900",
       {"0 - 1000", "1000 - 5000"},
       {"500", "2400"}},
      {"on a boundary the lower band holds the amount",
       TwoBands(),
       "1000",
       "500",
       {"0 - 1000"},
       {"500"}},
      {"a band at 0 is skipped but keeps its position",
       {{.jexx = "0", .jesx = "1000", .bxbl = "0"},
        {.jexx = "1000", .jesx = "5000", .bxbl = "0.6"}},
       "3000",
       "1200",
       {"", "1000 - 5000"},
       {"0", "1200"}},
      {"a band without a ratio is skipped, even with a formula",
       {{.jexx = "0", .jesx = "1000", .jsgs = "0.9"},
        {.jexx = "1000", .jesx = "5000", .bxbl = "0.6"}},
       "3000",
       "1200",
       {"", "1000 - 5000"},
       {"0", "1200"}},
      {"a band formula with @base replaces the ratio",
       {{.jexx = "0", .jesx = "1000", .bxbl = "0.5", .jsgs = "@base + 0.1"},
        {.jexx = "1000", .jesx = "5000", .bxbl = "0.6"}},
       "3000",
       "1800",
       {"0 - 1000", "1000 - 5000"},
       {"600", "1200"}},
      {"a band formula with @shje sees the amount placed in the bands",
       {{.jexx = "0", .jesx = "1000", .bxbl = "0.5", .jsgs = "if(@shje > 2000, 0.7, 0.5)"},
        {.jexx = "1000", .jesx = "5000", .bxbl = "0.6"}},
       "3000",
       "1900",
       {"0 - 1000", "1000 - 5000"},
       {"700", "1200"}},
      {"a band ratio from a formula keeps 6 places, the amount 2",
       {{.jexx = "0", .jesx = "1000", .bxbl = "0.5", .jsgs = "1 / 3"}},
       "100",
       "33.33",
       {"0 - 1000"},
       {"33.33"}},
      {"the factor's value in a band formula",
       {{.jexx = "0", .jesx = "1000", .bxbl = "0.5", .jsgs = "@F2 * 0.3"}},
       "100",
       "60",
       {"0 - 1000"},
       {"60"}},
      {"no band holds an amount in a gap",
       {{.jexx = "0", .jesx = "1000", .bxbl = "0.5"},
        {.jexx = "2000", .jesx = "5000", .bxbl = "0.6"}},
       "1500",
       "0",
       {},
       {}},
      {"the amount 0", TwoBands(), "0", "0", {}, {}},
      {"an invalid band is not applied but raises the top",
       {{.jexx = "0", .jesx = "1000", .bxbl = "0.5"},
        {.jexx = "1000", .jesx = "8000", .bxbl = "0.6", .yxbj = 0}},
       "3000",
       "0",
       {},
       {}},
  };
  // Gives @F2 the value 2, so the formula @F2 * 0.3 makes a ratio of 0.6 and 100 earns 60. It
  // stays outside the loop because the rounds delete only the bands.
  AddFactor({.xgys = "F2", .statement = "2"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DELETE FROM CS_BCBL");
    AddBands(c.bands);
    DataSet factors = Factors();
    s_fybx_fdje_bc breakdown;
    const Decimal total =
        gf_getbcje(session(), Dec(c.amount), 2, "1", testing::kFixtureYear, factors, breakdown);
    EXPECT_EQ(total, Dec(c.total)) << total.ToString();
    // Whole vectors are compared, so their length counts too. A skipped band below the amount
    // holds its place with an empty name and 0, while a band above the amount has no entry: 1000
    // on the boundary lists one band, not two.
    EXPECT_EQ(breakdown.fdjemc, c.names);
    std::vector<Decimal> amounts = {};
    for (const std::string& a : c.amounts) amounts.push_back(Dec(a));
    EXPECT_EQ(breakdown.bcje, amounts);
  }
}

// --- Deductible line and accumulated amount --------------------------------

TEST_P(CompensationTest, DeductibleLineAndAccumulatedAmount) {
  struct Case {
    const char* what = {};
    std::optional<DeductibleRow> row = std::nullopt;
    const char* deductible = {};
    int placement = {};  // -7: left untouched
    const char* accumulated = {};
    int accumulation = {};
  };
  // Only SCFX 0 and NULL suppress the deductible; 2 evaluates the formula just as 1 does. The
  // placement flag is read from the row in either case. Rounding to 4 places turns 2 * 50.123456 =
  // 100.246912 into 100.2469. For the accumulation a NULL formula and an empty one differ: NULL
  // returns -1 and leaves the flag alone, while an empty one returns 0 and sets the flag to 1.
  // Negative deductibles pass through here; gf_getfybc is the one that turns them into an error.
  const Case cases[] = {
      {"no row: 0, flags untouched", std::nullopt, "0", -7, "0", -7},
      {"a deductible formula and the placement flag", DeductibleRow{.qfxjsgs = "100", .ljqfx = 1},
       "100", 1, "0", 0},
      {"the formula's factors, 4 places", DeductibleRow{.qfxjsgs = "@F2 * 50.123456"}, "100.2469",
       0, "0", 0},
      {"SCFX 1 without formula: 0", DeductibleRow{}, "0", 0, "0", 0},
      {"SCFX 0: no deductible, the flag still read",
       DeductibleRow{.scfx = 0, .qfxjsgs = "100", .ljqfx = 1}, "0", 1, "0", 0},
      {"SCFX NULL: no deductible", DeductibleRow{.scfx = std::nullopt, .qfxjsgs = "100"}, "0", 0,
       "0", 0},
      {"SCFX 2 still evaluates the formula", DeductibleRow{.scfx = 2, .qfxjsgs = "80"}, "80", 0,
       "0", 0},
      {"an empty formula: 0", DeductibleRow{.qfxjsgs = ""}, "0", 0, "0", 0},
      {"a negative formula is returned as it is", DeductibleRow{.qfxjsgs = "0 - 5"}, "-5", 0, "0",
       0},
      {"accumulation with its formula", DeductibleRow{.fdljbl = 1, .bcfwjeljgs = "4000"}, "0", 0,
       "4000", 1},
      {"accumulation switched on without formula: -1", DeductibleRow{.fdljbl = 1}, "0", 0, "-1",
       -7},
      {"accumulation with an empty formula: 0, flag on",
       DeductibleRow{.fdljbl = 1, .bcfwjeljgs = ""}, "0", 0, "0", 1},
      {"accumulation off with a formula", DeductibleRow{.fdljbl = 0, .bcfwjeljgs = "4000"}, "0", 0,
       "0", 0},
  };
  AddFactor({.xgys = "F2", .statement = "2"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DELETE FROM CS_BCQFX_FDLJ");
    if (c.row) AddDeductible(*c.row);
    DataSet factors = Factors();
    // The start value -7 is neither 0 nor 1, so a flag the function did not write can be told from
    // one it set to 0.
    int placement = -7;
    int accumulation = -7;
    EXPECT_EQ(gf_get_bckqfx(session(), 2, factors, testing::kFixtureYear, "1", placement),
              Dec(c.deductible));
    EXPECT_EQ(placement, c.placement);
    EXPECT_EQ(gf_get_faljkbcje(session(), 2, factors, testing::kFixtureYear, "1", accumulation),
              Dec(c.accumulated));
    EXPECT_EQ(accumulation, c.accumulation);
  }
}

// --- Caps --------------------------------------------------------------------

TEST_P(CompensationTest, CapsApplyInTheirOrder) {
  struct Case {
    const char* what = {};
    std::vector<CapRow> caps = {};
    const char* result = {};
    int flag = {};  // -7: untouched
  };
  // The flag tells what happened last to the amount: a cap that lowers it or a fixed amount sets
  // 1, a floor that raises it sets 0, and a row that changes nothing leaves it as it was. In the
  // first two-row case 3000 is cut to 2000 and lifted to 2500, hence 0, whichever row was stored
  // first. In a formula @base is the row's own zyfdje, so 2000 * 0.5 = 1000, and @bxje is the
  // current compensation, so 3000 / 7 = 428.571429.
  const Case cases[] = {
      {"no caps", {}, "3000", -7},
      {"a cap of 2000 then a floor of 2500",
       {{.xetype = 1, .zyfdje = "2000"}, {.xetype = 2, .zyfdje = "2500"}},
       "2500",
       0},
      {"a floor of 2500 stored before a cap of 2000: caps apply before floors",
       {{.xetype = 2, .zyfdje = "2500"}, {.xetype = 1, .zyfdje = "2000"}},
       "2500",
       0},
      {"a cap above the compensation changes nothing",
       {{.xetype = 1, .zyfdje = "5000"}},
       "3000",
       -7},
      {"a fixed amount", {{.xetype = 3, .zyfdje = "800"}}, "800", 1},
      {"a row without kind applies last and ends nothing before it",
       {{.xetype = 1, .zyfdje = "2000"}, {.zyfdje = "100"}, {.xetype = 3, .zyfdje = "50"}},
       "50",
       1},
      {"rows without amount or with a negative one are skipped",
       {{.xetype = 1}, {.xetype = 1, .zyfdje = "-1"}, {.xetype = 1, .zyfdje = "2500"}},
       "2500",
       1},
      {"a cap formula with @base",
       {{.xetype = 1, .zyfdje = "2000", .jsgs = "@base * 0.5"}},
       "1000",
       1},
      {"a cap formula with @bxje, 6 places",
       {{.xetype = 3, .zyfdje = "0", .jsgs = "@bxje / 7"}},
       "428.571429",
       1},
      {"an unknown kind does nothing", {{.xetype = 9, .zyfdje = "1"}}, "3000", -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DELETE FROM CS_BCXE");
    AddCaps(c.caps);
    DataSet factors = Factors();
    int flag = -7;
    // The amount goes in and comes out through this variable, so each case has to start again from
    // 3000.
    Decimal bxje = Dec("3000");
    gf_getfdxe(session(), 2, factors, testing::kFixtureYear, "1", flag, bxje);
    EXPECT_EQ(bxje, Dec(c.result)) << bxje.ToString();
    EXPECT_EQ(flag, c.flag);
  }
}

// --- Special-amount lines ------------------------------------------------------

TEST_P(CompensationTest, SpecialAmountLineWriter) {
  // Registration and code are passed as optionals because a NULL in either is one of the refusals
  // tested here.
  const std::optional<std::string> djlsh = std::string(testing::kFixtureDjlsh);
  // Refused without writing anything.
  EXPECT_FALSE(gf_bxjl_qttsfy(session(), djlsh, Dec("0"), 1, "x", 1, 2));
  EXPECT_FALSE(gf_bxjl_qttsfy(session(), djlsh, Dec("-1"), 1, "x", 1, 2));
  EXPECT_FALSE(gf_bxjl_qttsfy(session(), std::nullopt, Dec("5"), 1, "x", 1, 2));
  EXPECT_FALSE(gf_bxjl_qttsfy(session(), djlsh, Dec("5"), std::nullopt, "x", 1, 2));
  EXPECT_TRUE(Lines().empty());

  // A line per registration, code and policy; a second write replaces it.
  EXPECT_TRUE(gf_bxjl_qttsfy(session(), djlsh, Dec("5"), 1, "a", 1, 2));
  EXPECT_TRUE(gf_bxjl_qttsfy(session(), djlsh, Dec("6"), 1, "b", 1, 2));
  EXPECT_TRUE(gf_bxjl_qttsfy(session(), djlsh, Dec("7"), 1, "c", 1, 7));
  EXPECT_TRUE(gf_bxjl_qttsfy(session(), djlsh, Dec("8.1234"), 2, "d", 1, 2));
  // "b" has replaced "a" since registration, code and policy are all equal, while the same code
  // under policy 7 is a line of its own. Lines come back ordered by policy and then code, and the
  // amount keeps 4 places.
  EXPECT_EQ(Lines(),
            (std::vector<SpecialLine>{
                {1, "b", Dec("6"), 2}, {2, "d", Dec("8.1234"), 2}, {1, "c", Dec("7"), 7}}));

  // A failing insert rolls the replacement back: the old line stays.
  session().set_statement_hook([](std::string_view sql) {
    // Only the insert fails, so the removal of the old line has already gone through and has to be
    // undone for the line to survive.
    return sql.starts_with("INSERT") ? Status::Error("refused") : Status::Ok();
  });
  EXPECT_FALSE(gf_bxjl_qttsfy(session(), djlsh, Dec("9"), 1, "e", 1, 2));
  session().set_statement_hook(nullptr);
  // The failure must also end the transaction; were it left open, later statements on this session
  // would become part of it.
  EXPECT_TRUE(session().AutoCommit());
  EXPECT_EQ(Lines().size(), 3u);
  EXPECT_EQ(Lines()[0], (SpecialLine{1, "b", Dec("6"), 2}));

  // zfpb 2 removes every line of the registration, and is true without any.
  EXPECT_TRUE(gf_bxjl_qttsfy(session(), djlsh, Dec("0"), std::nullopt, "", 2, 0));
  // The call passed policy 0, amount 0 and no code, yet the lines of policies 2 and 7 are gone.
  // With zfpb 2 only the registration matters, and the checks that refuse such values for zfpb 1
  // do not apply.
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(gf_bxjl_qttsfy(session(), djlsh, Dec("0"), std::nullopt, "", 2, 0));
}

// --- The compensation of a policy ------------------------------------------------

struct SchemeCase {
  // The cases fill these fields by position, so a field inserted or moved here shifts the values
  // in every case of the table.
  const char* what = {};
  const char* kbje = {};
  std::vector<DeductibleRow> deductible = {};
  std::vector<AdjustmentRow> adjustments = {};
  std::vector<CapRow> caps = {};
  std::vector<BandRow> bands = {};                 // empty: the two bands
  std::optional<SchemeRow> scheme = std::nullopt;  // empty: a plain scheme "1"
  const char* result = {};
  std::vector<SpecialLine> lines = {};
  const char* bz = {};
  // Defaults from here on are what a plain computation leaves in the record; a case gives them
  // only where it differs.
  const char* zfdje = "0";
  bool fdbj = false;
  // bxje_ff is the compensation of the standard amount and sfje_bc is what it exceeds the result
  // by: B(4000) - B(3000) = 2300 - 1700 = 600.
  const char* bxje_ff = "0";
  const char* sfje_bc = "0";
};

TEST_P(CompensationTest, OneSchemeComputation) {
  const char* kBz1700 = "本次合作医疗补偿(1700.00)元;";
  // K is the compensable amount, Q the deductible and L the accumulated amount. Placed in the
  // bands, Q = 800 costs what the lowest bands would pay for it: 1700 - 400 = 1300. Taken off
  // first, it costs the top ratio: B(2200) = 1220. With L = 4000 and K = 2000, B(6000) stops at
  // 2900, and 2900 - 2300 = 600. With L = 1000 and Q = 500 placed, B(3000) - B(1500) = 1700 - 800
  // = 900. With L = 500 and Q taken off, B(2000) - B(500) = 1100 - 250 = 850.
  const SchemeCase cases[] = {
      {"bands only",
       "3000",
       {},
       {},
       {},
       {},
       {},
       "1700",
       {{1, "0 - 1000", Dec("500"), 2}, {2, "1000 - 5000", Dec("1200"), 2}},
       kBz1700},
      {"deductible taken off first: B(2200)",
       "3000",
       {{.qfxjsgs = "800"}},
       {},
       {},
       {},
       {},
       "1220",
       {{1, "0 - 1000", Dec("500"), 2}, {2, "1000 - 5000", Dec("720"), 2}},
       "本次合作医疗补偿(1220.00)元;",
       "800"},
      {"deductible in the lowest bands: B(3000) - B(800)",
       "3000",
       {{.qfxjsgs = "800", .ljqfx = 1}},
       {},
       {},
       {},
       {},
       "1300",
       {{1, "0 - 1000", Dec("100"), 2}, {2, "1000 - 5000", Dec("1200"), 2}},
       "本次合作医疗补偿(1300.00)元;",
       "800"},
      {"accumulated 4000: B(6000) - B(4000), band 1 earns nothing",
       "2000",
       {{.scfx = 0, .fdljbl = 1, .bcfwjeljgs = "4000"}},
       {},
       {},
       {},
       {},
       "600",
       {{2, "1000 - 5000", Dec("600"), 2}},
       "本次合作医疗补偿(600.00)元;"},
      {"accumulated with the deductible placed: B(L + K) - B(L + Q)",
       "2000",
       {{.qfxjsgs = "500", .ljqfx = 1, .fdljbl = 1, .bcfwjeljgs = "1000"}},
       {},
       {},
       {},
       {},
       "900",
       {{2, "1000 - 5000", Dec("900"), 2}},
       "本次合作医疗补偿(900.00)元;",
       "500"},
      {"accumulated with the deductible taken off: B(L + K - Q) - B(L)",
       "2000",
       {{.qfxjsgs = "500", .fdljbl = 1, .bcfwjeljgs = "500"}},
       {},
       {},
       {},
       {},
       "850",
       {{1, "0 - 1000", Dec("250"), 2}, {2, "1000 - 5000", Dec("600"), 2}},
       "本次合作医疗补偿(850.00)元;",
       "500"},
      {"a deductible above the amount: nothing to compensate",
       "300",
       {{.qfxjsgs = "500"}},
       {},
       {},
       {},
       {},
       "0",
       {},
       ""},
      {"a compensation adjustment of -50 writes no line",
       "3000",
       {},
       {{.zjbz = 2, .jsgs = "50", .jecode = 60, .jemc = "扣减"}},
       {},
       {},
       {},
       "1650",
       {{1, "0 - 1000", Dec("500"), 2}, {2, "1000 - 5000", Dec("1200"), 2}},
       "本次合作医疗补偿(1650.00)元;"},
      {"a positive compensation adjustment is written as its line",
       "3000",
       {},
       {{.jsgs = "30", .jecode = 60, .jemc = "加补"}},
       {},
       {},
       {},
       "1730",
       {{1, "0 - 1000", Dec("500"), 2},
        {2, "1000 - 5000", Dec("1200"), 2},
        {60, "加补", Dec("30"), 2}},
       "本次合作医疗补偿(1730.00)元;"},
      {"compensable-amount adjustments change K",
       "2000",
       {},
       {{.kbcorbc = 1, .jsgs = "1500", .orderby = 1},
        {.kbcorbc = 1, .zjbz = 2, .jsgs = "500", .orderby = 2}},
       {},
       {},
       {},
       "1700",
       {{1, "0 - 1000", Dec("500"), 2}, {2, "1000 - 5000", Dec("1200"), 2}},
       kBz1700},
      {"a cap marks the compensation",
       "3000",
       {},
       {},
       {{.xetype = 1, .zyfdje = "1000"}},
       {},
       {},
       "1000",
       {{1, "0 - 1000", Dec("500"), 2}, {2, "1000 - 5000", Dec("1200"), 2}},
       "本次合作医疗补偿(1000.00)元;",
       "0",
       true},
      {"the standard amount's compensation gives the hospital's part",
       "3000",
       {},
       {},
       {},
       {},
       SchemeRow{.jsgs_bzshje = "4000", .sfqy_bzshje = 1},
       "1700",
       {{1, "0 - 1000", Dec("500"), 2}, {2, "1000 - 5000", Dec("1200"), 2}},
       "本次合作医疗补偿(1700.00)元;其中医院补偿600元;",
       "0",
       false,
       "2300",
       "600"},
      {"the standard amount is capped by a flag of its own",
       "3000",
       {},
       {},
       {{.xetype = 1, .zyfdje = "2000"}},
       {},
       SchemeRow{.jsgs_bzshje = "4000", .sfqy_bzshje = 1},
       "1700",
       {{1, "0 - 1000", Dec("500"), 2}, {2, "1000 - 5000", Dec("1200"), 2}},
       "本次合作医疗补偿(1700.00)元;其中医院补偿300元;",
       "0",
       false,
       "2000",
       "300"},
      {"a standard amount switched off is not computed",
       "3000",
       {},
       {},
       {},
       {},
       SchemeRow{.jsgs_bzshje = "4000", .sfqy_bzshje = 0},
       "1700",
       {{1, "0 - 1000", Dec("500"), 2}, {2, "1000 - 5000", Dec("1200"), 2}},
       kBz1700},
  };
  for (const SchemeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Leftovers would not just add noise: a second scheme would compete with the one under test,
    // extra bands or caps would change its amount, and old lines would show up in the comparison.
    for (const char* table : {"NB_BCFASJDETAIL", "NB_BCFAXGYSB", "NB_BCFAZCCSSJ", "CS_BCBL",
                              "CS_BCXE", "CS_BCQFX_FDLJ", "NB_TSBCLCKZ", "NB_BXJL_QT_YJS"}) {
      Exec(std::string("DELETE FROM ") + table);
    }
    AddFactor({});
    AddScheme(c.scheme.value_or(SchemeRow{}));
    AddBands(c.bands.empty() ? TwoBands() : c.bands);
    for (const DeductibleRow& d : c.deductible) AddDeductible(d);
    AddAdjustments(c.adjustments);
    AddCaps(c.caps);
    DataSet factors = Factors();
    // A new record for each case, because the checks below read fields that the computation sets
    // only in some cases.
    s_hospital_fyjs record = Record();
    const Decimal result = gf_getfybc(session(), Dec(c.kbje), record, 2, 2, factors);
    EXPECT_EQ(result, Dec(c.result)) << result.ToString() << " " << record.as_out;
    EXPECT_EQ(record.bxje, Dec(c.result));
    EXPECT_EQ(record.xzjj, Dec(c.result));
    EXPECT_EQ(record.bz, c.bz);
    // The deductible is recorded only when something is left to compensate: 500 against an amount
    // of 300 leaves 0 here, along with an empty bz and no lines.
    EXPECT_EQ(record.zfdje, Dec(c.zfdje));
    // Only a cap that lowers the actual compensation sets this. With a cap of 2000 the standard
    // amount falls from 2300 to 2000, but 1700 is untouched, so the mark stays false and the
    // hospital's part becomes 2000 - 1700 = 300.
    EXPECT_EQ(record.fdbj, c.fdbj);
    EXPECT_EQ(record.bxje_ff, Dec(c.bxje_ff));
    EXPECT_EQ(record.sfje_bc, Dec(c.sfje_bc));
    // Lines show what the bands and positive adjustments earned, not the final amount. They still
    // add up to 1700 when a cap cuts the result to 1000 or an adjustment of -50 makes it 1650, and
    // a band that earns 0 has no line.
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(record.as_out, "");
  }
}

TEST_P(CompensationTest, TheBestSchemeWins) {
  // Scheme "A" gives 1200 (deductible 1000 placed in the bands: 1700 - 500),
  // scheme "B" 1500 (a cap of 1500); both apply.
  AddFactor({});
  AddScheme({.csfabh = "A"});
  AddScheme({.csfabh = "B"});
  for (const char* s : {"A", "B"}) {
    AddBands({{.jexx = "0", .jesx = "1000", .bxbl = "0.5", .csfabh = s},
              {.jexx = "1000", .jesx = "5000", .bxbl = "0.6", .csfabh = s}});
  }
  AddDeductible({.csfabh = "A", .qfxjsgs = "1000", .ljqfx = 1});
  // The cap works on the adjusted amount: scheme B reaches 1700 + 0.02 and is cut to 1500.
  // Adjusting after the cap would give 1500.02.
  AddCaps({{.xetype = 1, .zyfdje = "1500", .csfabh = "B"}});
  // Both schemes write an adjustment line with code 60: the later one stays.
  AddAdjustments({{.jsgs = "0.01", .jecode = 60, .jemc = "A", .csfabh = "A"},
                  {.jsgs = "0.02", .jecode = 60, .jemc = "B", .csfabh = "B"},
                  {.jsgs = "0.03", .jecode = 61, .jemc = "A", .csfabh = "A"}});
  DataSet factors = Factors();
  s_hospital_fyjs record = Record();
  EXPECT_EQ(gf_getfybc(session(), Dec("3000"), record, 2, 2, factors), Dec("1500"));
  EXPECT_EQ(record.bz, "本次合作医疗补偿(1500.00)元;");
  EXPECT_TRUE(record.fdbj);
  EXPECT_EQ(record.zfdje, Dec("0"));  // scheme B has no deductible
  // Both schemes write to the same registration and policy, so the stored lines are a union, and
  // code 61 of scheme A remains although B wins. The 500 for band 1 comes from B: in A the
  // deductible uses up that band, 500 - 500 = 0, and no line is written.
  EXPECT_EQ(Lines(), (std::vector<SpecialLine>{{1, "0 - 1000", Dec("500"), 2},
                                               {2, "1000 - 5000", Dec("1200"), 2},
                                               {60, "B", Dec("0.02"), 2},
                                               {61, "A", Dec("0.03"), 2}}));
}

TEST_P(CompensationTest, PoliciesOutsideTheOrdinaryPath) {
  AddFactor({.policy = 7, .xgys = "F7"});
  AddFactor({.policy = 9, .xgys = "F9"});
  // Both policies get the same configuration, so the different results come from the policy alone.
  // For assistance 320 - 100 = 220 at 0.5 gives 110, and the adjustment of 10 makes it 120, while
  // the band line keeps 110.
  for (int policy : {7, 9}) {
    AddScheme({.policy = policy});
    AddBands({{.jexx = "0", .jesx = "10000", .bxbl = "0.5", .policy = policy}});
    AddDeductible({.policy = policy, .qfxjsgs = "100"});
    AddAdjustments({{.jsgs = "10", .jecode = 60, .jemc = "adj", .policy = policy}});
  }
  // Assistance: deductible and bands, the adjustment without a line, no zfdje.
  DataSet assistance = Factors(7);
  s_hospital_fyjs record = Record();
  EXPECT_EQ(gf_getfybc(session(), Dec("320"), record, 7, 2, assistance), Dec("120"));
  EXPECT_EQ(record.zfdje, Dec("0"));
  EXPECT_EQ(record.bz, "本次合作医疗补偿(120.00)元;");
  EXPECT_EQ(Lines(), (std::vector<SpecialLine>{{1, "0 - 10000", Dec("110"), 7}}));

  // Another policy selects a scheme but compensates nothing; only its caps
  // could set an amount.
  DataSet other = Factors(9);
  // Starting over clears the bz text of the assistance run, which would otherwise hide whether
  // this policy writes one.
  record = Record();
  EXPECT_EQ(gf_getfybc(session(), Dec("320"), record, 9, 2, other), Dec("0"));
  EXPECT_EQ(record.bz, "");
  // Kind 3 sets a fixed amount whatever came before, so it can turn 0 into 25 where a kind 1 cap
  // could only lower.
  AddCaps({{.xetype = 3, .zyfdje = "25", .policy = 9}});
  EXPECT_EQ(gf_getfybc(session(), Dec("320"), record, 9, 2, other), Dec("25"));
  // The single line is the one from policy 7; the two runs for policy 9 stored none.
  EXPECT_EQ(Lines().size(), 1u);
}

TEST_P(CompensationTest, FailuresAndTheirMessages) {
  struct Case {
    const char* what = {};
    int policy = {};
    bool scheme = {};
    std::optional<DeductibleRow> deductible = std::nullopt;
    std::vector<AdjustmentRow> adjustments = {};
    std::vector<BandRow> bands = {};
    const char* as_out = {};
    // A failure does not take back lines written before it, so a case lists what has to remain.
    std::vector<SpecialLine> lines_left = {};
  };
  // The adjustment without orderby runs before the one with orderby 2, so the line of 7 is stored
  // before the missing code stops the run. In the last case L + K = 6000 is above 4500, so the
  // bands earn 1000 and 4000 * 0.4 = 1600; for L = 4000 they earn 500 and 3000 * 0.6 = 1800. The
  // differences are 500 and -200: the first is written, and the second is refused because the line
  // writer takes only positive amounts.
  const Case cases[] = {
      {"no scheme for the year", 2, false, std::nullopt, {}, {}, kNoSchemeMessage, {}},
      {"a negative deductible",
       2,
       true,
       DeductibleRow{.qfxjsgs = "-1"},
       {},
       {},
       kDeductibleErrorMessage,
       {}},
      {"accumulation without formula",
       2,
       true,
       DeductibleRow{.fdljbl = 1},
       {},
       {},
       kAccumulationErrorMessage,
       {}},
      {"assistance: a negative deductible",
       7,
       true,
       DeductibleRow{.policy = 7, .qfxjsgs = "-1"},
       {},
       {},
       kAssistanceDeductibleErrorMessage,
       {}},
      {"assistance: accumulation without formula",
       7,
       true,
       DeductibleRow{.policy = 7, .fdljbl = 1},
       {},
       {},
       kAssistanceAccumulationErrorMessage,
       {}},
      {"an adjustment line without code fails without a message",
       2,
       true,
       std::nullopt,
       {{.jsgs = "5", .jemc = "nocode", .orderby = 2}, {.jsgs = "7", .jecode = 60, .jemc = "ok"}},
       {},
       "",
       {{60, "ok", Dec("7"), 2}}},
      {"a band whose second computation earned more: its line is refused",
       2,
       true,
       DeductibleRow{.scfx = 0, .fdljbl = 1, .bcfwjeljgs = "4000"},
       {},
       {{.jexx = "0", .jesx = "1000", .bxbl = "0.5", .jsgs = "if(@shje > 4500, 1, 0.5)"},
        {.jexx = "1000", .jesx = "5000", .bxbl = "0.6", .jsgs = "if(@shje > 4500, 0.4, 0.6)"}},
       kBandLineErrorMessage,
       {{1, "0 - 1000", Dec("500"), 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* table : {"NB_BCFASJDETAIL", "NB_BCFAXGYSB", "NB_BCFAZCCSSJ", "CS_BCBL",
                              "CS_BCQFX_FDLJ", "NB_TSBCLCKZ", "NB_BXJL_QT_YJS"}) {
      Exec(std::string("DELETE FROM ") + table);
    }
    AddFactor({.policy = c.policy});
    if (c.scheme) AddScheme({.policy = c.policy});
    // A copy, because the case is const and the policy has to be set on each band. Only the bands
    // are adapted here; a deductible for policy 7 names its policy in the case itself.
    std::vector<BandRow> bands = c.bands.empty() ? TwoBands() : c.bands;
    for (BandRow& b : bands) b.policy = c.policy;
    AddBands(bands);
    if (c.deductible) AddDeductible(*c.deductible);
    AddAdjustments(c.adjustments);
    DataSet factors = Factors(c.policy);
    s_hospital_fyjs record = Record();
    // The return value is -1 for every failure, so only as_out tells them apart, and for the
    // adjustment without code it stays empty.
    EXPECT_EQ(gf_getfybc(session(), Dec("2000"), record, c.policy, 2, factors), Dec("-1"));
    EXPECT_EQ(record.as_out, c.as_out);
    EXPECT_EQ(Lines(), c.lines_left);
  }

  // No scheme that applies to the claim.
  for (const char* table : {"NB_BCFASJDETAIL", "NB_BCFAXGYSB", "NB_BCFAZCCSSJ"}) {
    Exec(std::string("DELETE FROM ") + table);
  }
  // The factor's value is 1 while the schemes ask for SEX 2 and SEX 3, so schemes exist for the
  // year but none fits. This must give a different message from having no scheme at all.
  AddFactor({.xgys = "SEX", .statement = "1", .xskz = 1});
  AddScheme({.csfabh = "A", .csfaljbd = "SEX:2;"});
  AddScheme({.csfabh = "B", .csfaljbd = "SEX:3;"});
  DataSet factors = Factors();
  s_hospital_fyjs record = Record();
  EXPECT_EQ(gf_getfybc(session(), Dec("2000"), record, 2, 2, factors), Dec("-1"));
  EXPECT_EQ(record.as_out, kNoMatchingSchemeMessage);
}

// --- Functions offered to formulas ---------------------------------------------

TEST_P(CompensationTest, FormulasCallTheComponentsFunctionsByName) {
  // Data for the two functions named in the formula: type 3 maps to account type 2, worth 2 * 100
  // = 200, and the earlier claim contributes 40, so the deductible is 200 - 40 = 160.
  Exec("INSERT INTO NB_HJLXDZ (HJLX, ZHLX) VALUES (?, ?)", {3, 2});
  AddEarlierClaims({{.bxid = 1, .bxlx = 2, .yqjj = "40"}});
  Exec("UPDATE NB_BXJL SET ICKH = ?", {testing::kFixtureCard});
  AddFactor({});
  AddScheme({});
  AddBands(TwoBands());
  // A deductible of 100 per account type, less the year's inpatient
  // assistance of the person.
  AddDeductible({.qfxjsgs = "gf_getzhlx_bytype(3) * 100 - f_getzybxje(2009, \"P1\", \"C1\")"});
  DataSet factors = Factors();
  s_hospital_fyjs record = Record();
  // 1160 - 160 = 1000 fills the first band exactly and earns 500. If the assistance lookup found
  // nothing, the deductible would be 200 and the result 960 * 0.5 = 480; without the type mapping
  // it would be -40 and the call would fail.
  EXPECT_EQ(gf_getfybc(session(), Dec("1160"), record, 2, 2, factors), Dec("500"));
  EXPECT_EQ(record.zfdje, Dec("160"));
}

// GoogleTest runs TEST_P bodies only for an instantiated suite, so a new fixture class in this
// file needs a line like this one.
ZANQ_INSTANTIATE_DB_TEST(CompensationTest);

}  // namespace
}  // namespace zanq
