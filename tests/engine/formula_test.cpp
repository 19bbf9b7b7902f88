/*
 * Checks how a formula text becomes a number: placeholders are replaced from a factor set, the
 * resulting text is evaluated, and the value is rounded to the places its use calls for. FactorSet
 * builds the rows in memory, and tables of cases run the substitution alone and then the functions
 * built on it. Substitution goes factor by factor, so the order in which a case lists its factors
 * is part of its input.
 */
#include "engine/formula.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "schema/stored_queries.h"

namespace zanq {
namespace {

// The parse result is dereferenced unchecked, so the text must be a valid decimal.
Decimal D(const char* text) { return *Decimal::Parse(text); }

struct Factor {
  const char* xgys;
  std::optional<const char*> ysz;
  int xskz = 0;
};

// A factor set as the pre-settlement holds it, built in memory.
DataSet FactorSet(const std::vector<Factor>& factors) {
  Result<DataSet> set = CreateDataSet("d_fybx_bcfasj");
  EXPECT_TRUE(set.ok()) << set.error();
  DataSet out = std::move(set).value();
  for (const Factor& f : factors) {
    long row = out.InsertRow();
    EXPECT_TRUE(out.SetItem(row, "xgys", Value(f.xgys)).ok());
    // An unset ysz is stored as NULL and not as an empty text, which the null value case depends
    // on.
    EXPECT_TRUE(out.SetItem(row, "ysz", f.ysz ? Value(*f.ysz) : Value()).ok());
    EXPECT_TRUE(out.SetItem(row, "xskz", Value(f.xskz)).ok());
  }
  return out;
}

TEST(FactorSubstitutionTest, OrderOfTheFactorSetDecides) {
  struct Case {
    const char* what;
    std::vector<Factor> factors;
    const char* formula;
    const char* text;
  };
  const Case cases[] = {
      {"every occurrence", {{"nl", "60"}}, "@nl + @nl", "60 + 60"},
      {"null value gives an empty text", {{"nl", std::nullopt}}, "1@nl", "1"},
      // The shorter code first rewrites the longer placeholder's beginning.
      {"shorter code first", {{"nl", "6"}, {"nlz", "9"}}, "@nlz + @nl", "6z + 6"},
      {"longer code first", {{"nlz", "9"}, {"nl", "6"}}, "@nlz + @nl", "9 + 6"},
      // A value holding its own placeholder is inserted once.
      {"own placeholder in value", {{"a", "@a+1"}}, "@a", "@a+1"},
      // A value holding a later factor's placeholder is substituted in turn.
      {"later placeholder in value", {{"a", "@b*2"}, {"b", "3"}}, "@a", "3*2"},
      // An earlier factor's placeholder brought in later stays.
      {"earlier placeholder in value", {{"b", "3"}, {"a", "@b*2"}}, "@a", "@b*2"},
      {"unknown code stays", {{"a", "1"}}, "@a + @zz", "1 + @zz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataSet set = FactorSet(c.factors);
    EXPECT_EQ(substitute_factors(set, c.formula), std::optional<std::string>(c.text));
  }
}

TEST(FactorSubstitutionTest, ClearsTheSelectionFilter) {
  DataSet set = FactorSet({{"xb", "1", 1}, {"nl", "70", 0}});
  // Only xb passes this filter, so nl, which the formula below needs, is out of reach until the
  // filter is cleared.
  ASSERT_TRUE(set.SetFilter("xskz = 1").ok());
  ASSERT_TRUE(set.Filter().ok());
  ASSERT_EQ(set.RowCount(), 1);
  // The formula names a factor that the filter hid.
  EXPECT_EQ(gf_get_jsgsje(set, "if(@nl > 65, 0.8, 0.5)"), D("0.8"));
  // Both rows are visible again in the caller's own set, so a caller that still needs the
  // selection after evaluating a formula has to set its filter again.
  EXPECT_EQ(set.RowCount(), 2);
  EXPECT_EQ(set.filter_text(), "");
}

TEST(FormulaFunctionsTest, ValuesAndRounding) {
  struct Case {
    const char* what;
    std::optional<const char*> formula;
    int zjbz;
    const char* jsgsje;
    // Differs from jsgsje just where zjbz is 2 and the value is not 0: -3 becomes 3 and 50 becomes
    // -50.
    const char* tsbcbd;
  };
  const Case cases[] = {
      {"four places", "1.23456", 1, "1.2346", "1.2346"},
      // Half-way values go away from zero, either sign.
      {"half up", "0.00005", 1, "0.0001", "0.0001"},
      {"half down", "-0.00005", 1, "-0.0001", "-0.0001"},
      {"subtract reverses the sign", "-3", 2, "-3", "3"},
      {"subtract a positive value", "@base_rate * 100", 2, "50", "-50"},
      {"other kinds keep the sign", "-3", 7, "-3", "-3"},
      {"factors substituted", "(1200 - @ljbx) * 0.5", 1, "450", "450"},
      {"null formula", std::nullopt, 2, "0", "0"},
      {"blanks", "   ", 1, "0", "0"},
      {"quote in formula", "if(@xb = '1', 1, 2)", 1, "0", "0"},
      {"missing factor", "@nosuch + 1", 1, "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataSet set = FactorSet({{"ljbx", "300.00"}, {"base_rate", "0.5"}, {"xb", "1"}});
    std::optional<std::string_view> formula;
    // A null formula leaves the optional unset, so both functions receive null and not an empty
    // text.
    if (c.formula) formula = *c.formula;
    EXPECT_EQ(gf_get_jsgsje(set, formula), D(c.jsgsje));
    EXPECT_EQ(gf_get_tsbcbd(set, formula, c.zjbz), D(c.tsbcbd));
  }
}

TEST(FormulaFunctionsTest, PlacesByUse) {
  // These formulas hold no placeholder, so an empty set is enough.
  DataSet set = FactorSet({});
  EXPECT_EQ(evaluate_formula(set, "2 / 3", kBandRatioPlaces), D("0.666667"));
  EXPECT_EQ(evaluate_formula(set, "2 / 3", kCapPlaces), D("0.666667"));
  EXPECT_EQ(evaluate_formula(set, "2 / 3", kFormulaPlaces), D("0.6667"));
  // The scale of the value is kept: 1234567.50 is not shortened to 1234567.5, and no exponent or
  // digit grouping appears.
  EXPECT_EQ(formula_number_text(D("1234567.50")), "1234567.50");
  EXPECT_EQ(formula_number_text(D("-0.5")), "-0.5");
}

}  // namespace
}  // namespace zanq
