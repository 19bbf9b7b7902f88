/*
 * Turns an amount into compensation using a scheme's deductible row and its ratio bands.
 * gf_get_bckqfx and gf_get_faljkbcje each read the same row, evaluate one of its two formulas and
 * hand back a flag through a reference parameter. The caller passes both values and both flags to
 * banded_compensation, which uses the flags to choose the amounts that go through gf_getbcje. That
 * function works in passes: it limits the amount, finds the band holding it, settles each ratio,
 * then sums the band amounts while filling the breakdown.
 */
#include "engine/bands.h"

#include <optional>
#include <vector>

#include "common/text_helpers.h"
#include "engine/compensation_functions.h"
#include "engine/formula.h"
#include "engine/limit_rules.h"
#include "schema/stored_queries.h"

namespace zanq {
namespace {

// The scheme's row of CS_BCQFX_FDLJ, read as a single-row select reads it:
// `found` when at least one row matches; the values stay NULL when there is
// not exactly one (several rows cannot be read into one set of variables).
struct DeductibleRow {
  bool found = false;
  std::optional<int64_t> ljqfx;  // NULL already read as 0
  std::optional<int64_t> scfx;
  std::optional<std::string> qfxjsgs;
  std::optional<int64_t> fdljbl;
  std::optional<std::string> bcfwjeljgs;
};

// A failed query gives the same result as no row: `found` stays false, and both callers return 0
// with their flag untouched.
DeductibleRow ReadDeductibleRow(Transaction& session, int policy, int year,
                                const std::string& scheme) {
  DeductibleRow row;
  Result<RowSet> rows = session.Query(
      "SELECT COALESCE(LJQFX, 0), SCFX, QFXJSGS, FDLJBL, BCFWJELJGS FROM CS_BCQFX_FDLJ"
      " WHERE ZHND = ? AND ZCCSBH = ? AND CSFABH = ?",
      {Value(year), Value(policy), Value(scheme)});
  if (!rows.ok() || rows->rows.empty()) return row;
  row.found = true;
  if (rows->rows.size() != 1 || rows->rows[0].size() != 5) return row;
  const std::vector<Value>& r = rows->rows[0];
  row.ljqfx = r[0].as_integer();
  row.scfx = r[1].as_integer();
  if (!r[2].is_null()) row.qfxjsgs = r[2].as_text();
  row.fdljbl = r[3].as_integer();
  // NULL must stay apart from empty text here: with FDLJBL 1, gf_get_faljkbcje returns -1 for NULL
  // but 0 for an empty formula.
  if (!r[4].is_null()) row.bcfwjeljgs = r[4].as_text();
  return row;
}

// A band bound in a band's name: the plain number without trailing zeros
// ("1000", "1000.01").
std::string BoundText(const std::optional<Decimal>& value) {
  return value ? value->Normalized().ToString() : std::string();
}

std::string DeductibleSource(int year, long policy, const std::string& scheme,
                             std::string_view column) {
  return formula_source(
      "CS_BCQFX_FDLJ",
      {{"ZHND", std::to_string(year)}, {"ZCCSBH", std::to_string(policy)}, {"CSFABH", scheme}},
      column);
}

}  // namespace

Decimal gf_get_bckqfx(Transaction& session, int ai_zxbh, DataSet& ads_xgys, int ai_zhnd,
                      const std::string& as_fabh, int& ai_ljqfs,
                      const FunctionRegistry* functions) {
  const DeductibleRow row = ReadDeductibleRow(session, ai_zxbh, ai_zhnd, as_fabh);
  if (!row.found) return Decimal();
  // Set before the SCFX test, so a scheme without a deductible line still reports its placement
  // flag.
  ai_ljqfs = static_cast<int>(row.ljqfx.value_or(0));
  if (!row.scfx || *row.scfx == 0) return Decimal();
  if (!row.qfxjsgs || row.qfxjsgs->empty()) return Decimal();
  FormulaFunctions formula_functions(session, functions);
  return evaluate_formula(ads_xgys, *row.qfxjsgs, kFormulaPlaces, formula_functions.get(),
                          DeductibleSource(ai_zhnd, ai_zxbh, as_fabh, "QFXJSGS"));
}

Decimal gf_get_faljkbcje(Transaction& session, int ai_zxbh, DataSet& ads_xgys, int ai_zhnd,
                         const std::string& as_fabh, int& ai_fdlj,
                         const FunctionRegistry* functions) {
  const DeductibleRow row = ReadDeductibleRow(session, ai_zxbh, ai_zhnd, as_fabh);
  if (!row.found) return Decimal();
  // Comparing an empty optional with 1 is false, so a NULL FDLJBL falls through to the next test.
  // On this path ai_fdlj keeps the caller's value.
  if (!row.bcfwjeljgs && row.fdljbl == 1) return Decimal(-1);
  if (!row.fdljbl || *row.fdljbl == 0) {
    ai_fdlj = 0;
    return Decimal();
  }
  // The flag goes up even when the formula is empty, so banded_compensation then takes an
  // accumulation branch with L = 0.
  ai_fdlj = 1;
  if (!row.bcfwjeljgs || row.bcfwjeljgs->empty()) return Decimal();
  FormulaFunctions formula_functions(session, functions);
  return evaluate_formula(ads_xgys, *row.bcfwjeljgs, kFormulaPlaces, formula_functions.get(),
                          DeductibleSource(ai_zhnd, ai_zxbh, as_fabh, "BCFWJELJGS"));
}

Decimal gf_getbcje(Transaction& session, const Decimal& adc_kbje, long ai_zxbh,
                   const std::string& as_fabh, int ai_zhnd, DataSet& ads_xgys,
                   s_fybx_fdje_bc& as_fybx_fdje_bc, const FunctionRegistry* functions) {
  Decimal x = adc_kbje;
  // A zero amount needs no query and leaves the breakdown empty, as happens for B(L) when L is 0.
  if (x.IsZero()) return Decimal();

  Result<DataSet> bands = CreateDataSet("d_fybx_bcbl_new");
  if (!bands.ok()) return Decimal();
  bands->Bind(&session);
  const long count = bands->Retrieve({Value(ai_zhnd), Value(ai_zxbh), Value(as_fabh)});
  if (count <= 0) return Decimal();

  // The highest upper bound among all the scheme's bands, valid or not.
  std::optional<Decimal> top;
  session.SelectInto("SELECT MAX(JESX) FROM CS_BCBL WHERE ND = ? AND ZCCSBH = ? AND CSFABH = ?",
                     {Value(ai_zhnd), Value(ai_zxbh), Value(as_fabh)}, {&top});
  // With a top bound of 10000, an amount of 12000 is computed as 10000. Without a bound the amount
  // stays as it is.
  if (session.SQLCode == 0 && top && x > *top) x = *top;

  // The bands as read; the band that holds the amount is the first, in
  // ascending order of upper bound, whose bounds enclose it.
  std::vector<RatioBand> rows(static_cast<size_t>(count));
  for (long r = 1; r <= count; ++r) {
    RatioBand& band = rows[static_cast<size_t>(r - 1)];
    band.lower = bands->GetItemDecimal(r, "jexx");
    band.upper = bands->GetItemDecimal(r, "jesx");
  }
  // Positions count from 1 as in the data set, so 0 can mean that no band holds the amount.
  const long holding = holding_band(rows, x);
  if (holding == 0) return Decimal();

  // The ratios up to the holding band: the stored one, or its formula's.
  FormulaFunctions formula_functions(session, functions);
  // Taken after the limit above, so "@shje" in a formula is the limited amount, not the caller's.
  const std::string x_text = formula_number_text(x);
  // Bands above the holding one earn nothing, so their formulas are not evaluated.
  for (long r = 1; r <= holding; ++r) {
    RatioBand& band = rows[static_cast<size_t>(r - 1)];
    const std::optional<Decimal> ratio = bands->GetItemDecimal(r, "bxbl");
    // The test is on the stored ratio and comes before the formula: a band with a formula but a
    // stored ratio of 0 is skipped too.
    if (!ratio || ratio->Sign() <= 0) {
      band.skipped = true;
      continue;
    }
    band.ratio = *ratio;
    const std::optional<std::string> formula = bands->GetItemString(r, "jsgs");
    if (formula && !formula->empty()) {
      // The stored ratio and the amount go in before the factors.
      const FormulaAmount amounts[] = {{"base", formula_number_text(*ratio)}, {"shje", x_text}};
      band.ratio = evaluate_formula(ads_xgys, *formula, kBandRatioPlaces, formula_functions.get(),
                                    formula_source("CS_BCBL",
                                                   {{"ND", std::to_string(ai_zhnd)},
                                                    {"ZCCSBH", std::to_string(ai_zxbh)},
                                                    {"CSFABH", as_fabh},
                                                    {"JESX", BoundText(band.upper)}},
                                                   "JSGS"),
                                    {.before = amounts, .after = {}});
    }
  }

  Decimal total;
  for (long r = 1; r <= holding; ++r) {
    const RatioBand& band = rows[static_cast<size_t>(r - 1)];
    if (band.skipped) continue;
    // Take bands 0 to 1000 at 0.5 and 1000 to 5000 at 0.6. An amount of 3000 is held by band 2:
    // band 1 earns 1000 x 0.5 = 500, band 2 earns (3000 - 1000) x 0.6 = 1200, and the total is
    // 1700.
    const Decimal amount = band_amount(rows, r, holding, x);
    total += amount;
    // Elements go in at the band's own position, not at a running count. Position j therefore
    // means the same band in both breakdowns, which lets write_band_lines subtract one from the
    // other.
    BandElement(as_fybx_fdje_bc.fdjemc, r) = BoundText(band.lower) + " - " + BoundText(band.upper);
    BandElement(as_fybx_fdje_bc.bcje, r) = amount;
    BandElement(as_fybx_fdje_bc.bcbl, r) = band.ratio;
    BandElement(as_fybx_fdje_bc.fdje, r) = band_width(rows, r, holding, x);
  }
  return total;
}

BandedCompensation banded_compensation(Transaction& session, int ai_zxbh,
                                       const std::string& as_fabh, int ai_zhnd, DataSet& ads_xgys,
                                       const Decimal& k, const Decimal& q, const Decimal& l,
                                       int accumulation_flag, int placement_flag,
                                       const FunctionRegistry* functions) {
  BandedCompensation out;
  FormulaFunctions formula_functions(session, functions);
  auto bands = [&](const Decimal& amount, s_fybx_fdje_bc& breakdown) {
    return gf_getbcje(session, amount, ai_zxbh, as_fabh, ai_zhnd, ads_xgys, breakdown,
                      formula_functions.get());
  };
  // With K 3000, Q 500, L 2000 and bands of 0.5 up to 1000 and 0.6 up to 5000, this gives B(5000)
  // - B(2500) = 2900 - 1400 = 1500.
  if (accumulation_flag == 1 && placement_flag == 1) {
    out.c = bands(l + k, out.all) - bands(l + q, out.lj);
  } else if (accumulation_flag == 1) {
    out.c = bands(l + k - q, out.all) - bands(l, out.lj);
  } else if (placement_flag == 1) {
    // Here the deductible uses up the lowest band: with the same numbers, B(3000) - B(500) = 1700
    // - 250 = 1450.
    out.c = bands(k, out.all) - bands(q, out.lj);
  } else {
    // The deductible comes off the top instead: B(2500) = 1400. `lj` stays empty, so nothing is
    // subtracted from the band lines later.
    out.c = bands(k - q, out.all);
  }
  return out;
}

}  // namespace zanq
