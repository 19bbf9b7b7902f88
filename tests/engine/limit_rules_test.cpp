/*
 * Checks the calculations that limit a compensation, on plain values and without a database. One
 * splits a category's amount into excess and compensable part, one applies cap, floor and fixed
 * rows to a compensation, and one finds the ratio band holding an amount and what each band up to
 * it earns. The last two need a fixed sequence: cap rows are ordered before they are applied, and
 * the holding band is found before the bands are computed.
 */
#include "engine/limit_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zanq {
namespace {

Decimal D(const char* text) { return *Decimal::Parse(text); }

// The ratio is the share of the overrun that stays compensable. With 3000 claimed, 1500 settled
// and a limit of 2000 at 0.5, 500 is left and 2500 is over; half of that, 1250, is excess, and 500
// + 1250 = 1750 is compensable.
TEST(CategoryLimitTest, ExcessAndCompensableByKind) {
  struct Case {
    const char* what;
    int64_t kind;
    const char* s;
    const char* y;
    const char* x;
    const char* r;
    const char* excess;
    // In each case this and the excess add up to the claimed amount s.
    const char* compensable;
  };
  const Case cases[] = {
      // The per-claim limit: 3000 over a limit of 2000 at 0.5.
      {"per claim, over at a ratio", kCategoryClaimLimit, "3000", "0", "2000", "0.5", "500",
       "2500"},
      {"per claim, under the limit", kCategoryClaimLimit, "1500", "0", "2000", "0.5", "0", "1500"},
      {"per claim, no ratio: all of the excess", kCategoryClaimLimit, "3000", "0", "2000", "0",
       "1000", "2000"},
      // The year limit with 1500 already settled: 500 of the limit is left.
      {"per year, over at a ratio", kCategoryYearLimit, "3000", "1500", "2000", "0.5", "1250",
       "1750"},
      {"per year, within what is left", kCategoryYearLimit, "400", "1500", "2000", "0.5", "0",
       "400"},
      {"per year, no ratio: up to what is left", kCategoryYearLimit, "3000", "1500", "2000", "0",
       "2500", "500"},
      // A year already past its limit: the excess is at most the amount.
      {"per year, year already past, no ratio", kCategoryYearLimit, "1000", "3000", "1000", "0",
       "1000", "0"},
      {"per year, year already past, at a ratio", kCategoryYearLimit, "1000", "3000", "1000", "0.4",
       "600", "400"},
      {"per year, exactly at the limit", kCategoryYearLimit, "1000", "2000", "2000", "0", "1000",
       "0"},
      {"no limit", kCategoryNoLimit, "3000", "0", "10", "0", "0", "3000"},
      {"an unknown kind limits nothing", 7, "3000", "0", "10", "0", "0", "3000"},
      {"a negative ratio counts as none", kCategoryClaimLimit, "3000", "0", "2000", "-1", "1000",
       "2000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CategoryLimitResult got = category_limit(c.kind, D(c.s), D(c.y), D(c.x), D(c.r));
    EXPECT_EQ(got.excess, D(c.excess)) << got.excess.ToString();
    EXPECT_EQ(got.compensable, D(c.compensable)) << got.compensable.ToString();
  }
}

TEST(CapRulesTest, RowsApplyByKindWhateverTheirStoredOrder) {
  struct Case {
    const char* what;
    std::vector<CapRow> rows;
    const char* result;
    int flag;  // -7: untouched
  };
  const Case cases[] = {
      {"a cap then a floor: the floor wins",
       {{.kind = kCapUpper, .amount = D("2000")}, {.kind = kCapFloor, .amount = D("2500")}},
       "2500",
       0},
      {"a floor stored before a cap still applies after it",
       {{.kind = kCapFloor, .amount = D("2500")}, {.kind = kCapUpper, .amount = D("2000")}},
       "2500",
       0},
      {"a fixed amount applies last",
       {{.kind = kCapFixed, .amount = D("800")}, {.kind = kCapUpper, .amount = D("100")}},
       "800",
       1},
      {"two caps: the lower one decides in either order",
       {{.kind = kCapUpper, .amount = D("2500")}, {.kind = kCapUpper, .amount = D("2000")}},
       "2000",
       1},
      {"a row without kind comes last and undoes nothing",
       {{.amount = D("100")}, {.kind = kCapUpper, .amount = D("2000")}},
       "2000",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CapRow> rows = c.rows;
    // Ordering comes first because each row works on what the previous one left. From 3000, a cap
    // of 2000 followed by a floor of 2500 gives 2500; the other way round it would end at 2000.
    order_cap_rows(rows);
    Decimal compensation = D("3000");
    // A start value that no rule sets, so a flag that was never written can be told from 0 and 1.
    int flag = -7;
    for (const CapRow& row : rows) {
      // Rows without a kind are ordered last, so the loop can stop at the first one without
      // missing a rule.
      if (!row.kind) break;
      apply_cap(*row.kind, *row.amount, compensation, flag);
    }
    EXPECT_EQ(compensation, D(c.result)) << compensation.ToString();
    EXPECT_EQ(flag, c.flag);
  }
}

// Bands below the holding one earn their full width, and the holding one earns up to the amount.
// For 6000 that is 1000 * 0.5 = 500, 4000 * 0.6 = 2400 and 1000 * 0.7 = 700.
TEST(RatioBandTest, HoldingBandAndWhatEachBandEarns) {
  // [0, 1000] at 0.5, [1000.01, 5000] at 0.6, [5000, 8000] at 0.7.
  const std::vector<RatioBand> bands = {
      {.lower = D("0"), .upper = D("1000"), .ratio = D("0.5")},
      {.lower = D("1000.01"), .upper = D("5000"), .ratio = D("0.6")},
      {.lower = D("5000"), .upper = D("8000"), .ratio = D("0.7")}};
  struct Case {
    const char* what;
    const char* amount;
    // Band numbers count from 1, so 0 is free to mean that no band holds the amount.
    long holding;
    std::vector<const char*> earned;  // by band, up to the holding one
  };
  const Case cases[] = {
      {"inside the first band", "600", 1, {"300"}},
      {"on a boundary: the lower band holds it", "1000", 1, {"500"}},
      // The second band is measured from the whole part of 1000.01.
      {"inside the second band", "1100", 2, {"500", "60"}},
      {"a hundredth into the second band", "1000.01", 2, {"500", "0.01"}},
      {"the third band", "6000", 3, {"500", "2400", "700"}},
      {"below every band", "-1", 0, {}},
      {"above every band", "9000", 0, {}},
      // Widths are rounded to cents, then each band's amount.
      {"rounding of the band's amount", "1000.015", 2, {"500", "0.01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long holding = holding_band(bands, D(c.amount));
    EXPECT_EQ(holding, c.holding);
    // Has to stop the test on a mismatch, because the loop below indexes earned by band number.
    ASSERT_EQ(static_cast<size_t>(holding), c.earned.size());
    for (long r = 1; r <= holding; ++r) {
      // For 1000.015 the width in band 2 is 0.015, rounded to 0.02; times 0.6 this is 0.012, which
      // rounds to 0.01.
      EXPECT_EQ(band_amount(bands, r, holding, D(c.amount)), D(c.earned[r - 1])) << "band " << r;
    }
  }
}

}  // namespace
}  // namespace zanq
