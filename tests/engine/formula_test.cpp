/*
 * Checks how a formula text and a factor set become a decimal: the replacement of "@code"
 * placeholders, the rounding, the value 0 for a formula that gives none, and the parsed templates
 * that bind factor values without rewriting the text. FactorSet builds the rows in memory, so no
 * database is needed. The template cases work out the plain text substitution first and hold every
 * other route to it, in value and in failure. The template cache belongs to the thread and
 * outlives a single test, so a test that looks at its size empties it first.
 */
#include "engine/formula.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/text_helpers.h"
#include "engine/formula_template.h"
#include "schema/stored_queries.h"

namespace zanq {
namespace {

// The text must be a valid decimal, as the parse result is dereferenced unchecked.
Decimal D(const char* text) { return *Decimal::Parse(text); }

// One row of the factor set: the code as it follows "@" in a formula, its value as text, and the
// flag that the filter "xskz = 1" selects on.
struct Factor {
  const char* xgys;
  // Without a value the row gets a null Value, which is not the same input as an empty text.
  std::optional<const char*> ysz;
  int xskz = 0;
};

// A factor set as the pre-settlement holds it, built in memory.
DataSet FactorSet(const std::vector<Factor>& factors) {
  Result<DataSet> set = CreateDataSet("d_fybx_bcfasj");
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value and so compile only in
  // functions returning void.
  EXPECT_TRUE(set.ok()) << set.error();
  DataSet out = std::move(set).value();
  for (const Factor& f : factors) {
    // The order of the vector has to become the row order, because the substitution cases differ
    // only by which factor comes first.
    long row = out.InsertRow();
    EXPECT_TRUE(out.SetItem(row, "xgys", Value(f.xgys)).ok());
    EXPECT_TRUE(out.SetItem(row, "ysz", f.ysz ? Value(*f.ysz) : Value()).ok());
    EXPECT_TRUE(out.SetItem(row, "xskz", Value(f.xskz)).ok());
  }
  return out;
}

// Each factor in turn is replaced throughout the text as the earlier ones left it. With a = "@b*2"
// before b = "3", "@a" becomes "@b*2" and then "3*2"; with b first, nothing is left to replace the
// "@b" that a brings in.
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
  ASSERT_TRUE(set.SetFilter("xskz = 1").ok());
  ASSERT_TRUE(set.Filter().ok());
  ASSERT_EQ(set.RowCount(), 1);
  // The formula names a factor that the filter hid.
  EXPECT_EQ(gf_get_jsgsje(set, "if(@nl > 65, 0.8, 0.5)"), D("0.8"));
  // The evaluation does not put the filter back: both rows stay visible, and a caller that still
  // needs the selection must set it again.
  EXPECT_EQ(set.RowCount(), 2);
  EXPECT_EQ(set.filter_text(), "");
}

// Both functions get the same formula and differ only in the sign: zjbz 2 negates the value, while
// 1 and 7 keep it. For example "@base_rate * 100" is 0.5 * 100 = 50, and -50 when subtracted. A
// null, blank or failing formula gives 0 from both.
TEST(FormulaFunctionsTest, ValuesAndRounding) {
  struct Case {
    const char* what;
    std::optional<const char*> formula;
    int zjbz;
    const char* jsgsje;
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
    // Built anew for each case, since evaluating may change the set's filter.
    DataSet set = FactorSet({{"ljbx", "300.00"}, {"base_rate", "0.5"}, {"xb", "1"}});
    std::optional<std::string_view> formula;
    if (c.formula) formula = *c.formula;
    EXPECT_EQ(gf_get_jsgsje(set, formula), D(c.jsgsje));
    EXPECT_EQ(gf_get_tsbcbd(set, formula, c.zjbz), D(c.tsbcbd));
  }
}

// The same quotient shows the places of each use: six for band ratios and caps, four for other
// formulas. The number text keeps the trailing zero of 1234567.50.
TEST(FormulaFunctionsTest, PlacesByUse) {
  DataSet set = FactorSet({});
  EXPECT_EQ(evaluate_formula(set, "2 / 3", kBandRatioPlaces), D("0.666667"));
  EXPECT_EQ(evaluate_formula(set, "2 / 3", kCapPlaces), D("0.666667"));
  EXPECT_EQ(evaluate_formula(set, "2 / 3", kFormulaPlaces), D("0.6667"));
  EXPECT_EQ(formula_number_text(D("1234567.50")), "1234567.50");
  EXPECT_EQ(formula_number_text(D("-0.5")), "-0.5");
}

// The value and failure the text route gives: amounts, factors and amounts
// replaced as text, then the substituted text evaluated.
struct TextRoute {
  Decimal value;
  std::optional<std::string> failure;
};

// The reference route. The order of the three steps matters: an amount in `before` can rewrite the
// beginning of a longer factor code ("@basex" becomes "10x"), while one in `after` meets only the
// placeholders the factors left.
TextRoute EvaluateAsText(DataSet& set, const std::string& formula, const FormulaAmounts& amounts) {
  // Opened before the evaluation, so that it is in place to record a failure, and read before it
  // closes.
  FormulaFailureScope scope;
  std::string text = formula;
  for (const FormulaAmount& a : amounts.before)
    text = f_replace(text, "@" + std::string(a.code), a.text);
  text = *substitute_factors(set, text);
  for (const FormulaAmount& a : amounts.after)
    text = f_replace(text, "@" + std::string(a.code), a.text);
  TextRoute out{evaluate_substituted_formula(text, kFormulaPlaces, nullptr, "T.F"), std::nullopt};
  out.failure = scope.failure();
  return out;
}

// Binding is allowed only where it equals the text result. With a = "1+2", "@a * 3" is 1+2*3 = 7
// as text, but a bound 3 would give 9; "1@a + 1" with a = "5" is 15 + 1 = 16, as the digits join.
// In such cases the template must decline, and evaluate_formula must still give the text result.
TEST(FormulaTemplateTest, BindsOnlyWhatSubstitutionGivesTheSameWay) {
  struct Case {
    const char* what;
    std::vector<Factor> factors;
    const char* formula;
    bool bound;         // the parsed text is used, no substitution
    const char* value;  // either way
    std::vector<FormulaAmount> before = {}, after = {};
  };
  const Case cases[] = {
      {"numbers bound to every placeholder",
       {{"nl", "70"}, {"ljbx", "300.00"}, {"bl", "0.8000"}},
       "if(@nl > 65, (1200 - @ljbx) * @bl, (1200 - @ljbx) * 0.5)",
       true,
       "720"},
      {"no placeholder", {}, "2 / 3", true, "0.6667"},
      {"first of two rows with one code", {{"a", "1"}, {"a", "2"}}, "@a * 10", true, "10"},
      {"longer code first", {{"nlz", "9"}, {"nl", "6"}}, "@nlz + @nl", true, "15"},
      // The shorter code rewrites the beginning of the longer placeholder.
      {"shorter code first", {{"nl", "6"}, {"nlz", "9"}}, "@nlz + @nl", false, "0"},
      {"code in Chinese", {{"年龄", "70"}}, "if(@年龄 > 60, 2, 1)", true, "2"},
      // A value that is an expression joins the formula's precedence.
      {"expression as value", {{"a", "1+2"}}, "@a * 3", false, "7"},
      {"negative value", {{"a", "-3"}}, "@a ^ 2", false, "9"},
      {"value with blanks", {{"a", " 70"}}, "@a + 1", false, "71"},
      {"value that holds a placeholder", {{"a", "@b*2"}, {"b", "3"}}, "@a", false, "6"},
      {"null value", {{"a", std::nullopt}}, "2 @a", false, "2"},
      // Inside a quoted text the placeholder is part of the text.
      {"placeholder in a quoted text", {{"xb", "1"}}, "if(~'@xb~' = ~'1~', 5, 6)", false, "5"},
      {"number run into the value", {{"a", "1"}}, "@a.5 * 2", false, "3"},
      {"two placeholders run together", {{"a", "1"}, {"b", "2"}}, "@a@b + 1", false, "13"},
      {"digit before the placeholder", {{"a", "5"}}, "1@a + 1", false, "16"},
      {"unknown placeholder", {{"a", "1"}}, "@a + @zz", false, "0"},
      // "@a+5" appears only once "@b" is replaced, and then takes the lot.
      {"code across a replaced placeholder",
       {{"b", "5"}, {"a+5", "9"}, {"a", "1"}},
       "@a+@b",
       false,
       "9"},
      {"code with a sign that never matches", {{"x-1", "9"}, {"a", "1"}}, "@a+2", true, "3"},
      {"amounts before the factors",
       {{"bl", "0.5"}},
       "@base * @bl + @shje",
       true,
       "25",
       {{"base", "10"}, {"shje", "20"}}},
      {"amount rewrites a longer factor code",
       {{"basex", "3"}},
       "@basex + 1",
       false,
       "0",
       {{"base", "10"}}},
      {"amount after the factors",
       {{"bl", "0.5"}},
       "@bxje * @bl",
       true,
       "50",
       {},
       {{"bxje", "100"}}},
      {"factor before an amount with its code",
       {{"bxje", "1"}},
       "@bxje * 2",
       true,
       "2",
       {},
       {{"bxje", "100"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FormulaAmounts amounts{c.before, c.after};
    DataSet set = FactorSet(c.factors);
    const TextRoute expected = EvaluateAsText(set, c.formula, amounts);
    EXPECT_EQ(expected.value, D(c.value));

    std::unique_ptr<FormulaTemplate> parsed = FormulaTemplate::Make(c.formula, nullptr);
    // No template at all and a template that declines these values both count as not bound.
    const std::optional<Decimal> bound = parsed ? parsed->Evaluate(amounts, set) : std::nullopt;
    EXPECT_EQ(bound.has_value(), c.bound);
    if (bound) {
      // Rounded here because the text route's value already has the formula places: 2 / 3 compares
      // as 0.6667.
      EXPECT_EQ(bound->Round(kFormulaPlaces), expected.value);
    }

    // Through the thread's cache, twice: the second time the text is known.
    for (int time = 0; time < 2; ++time) {
      // A new scope for each pass, so that a failure of the first cannot pass for one of the
      // second.
      FormulaFailureScope scope;
      EXPECT_EQ(evaluate_formula(set, c.formula, kFormulaPlaces, nullptr, "T.F", amounts),
                expected.value);
      // A repeated formula must report its failure again, not just its value 0. Both routes are
      // given the same "T.F", so the failures compare whole.
      EXPECT_EQ(scope.failure(), expected.failure);
    }
  }
}

TEST(FormulaTemplateTest, FunctionsOfARegistryAreNotKept) {
  FunctionRegistry registry;
  ASSERT_TRUE(registry
                  .Register("twice", 1, 1,
                            [](std::span<const Value> args) -> Result<Value> {
                              // The argument must convert to an integer, as it is dereferenced
                              // unchecked; here 4 gives 8, and the formula 9.
                              return Value(*args[0].as_integer() * 2);
                            })
                  .ok());
  // A registered function belongs to the session its registry was made
  // for: such a formula is parsed for every evaluation.
  EXPECT_EQ(FormulaTemplate::Make("twice(@a) + 1", &registry), nullptr);
  // What counts is the function used, not that a registry is passed: abs is not registered here,
  // so its template may be kept.
  EXPECT_NE(FormulaTemplate::Make("abs(@a) + 1", &registry), nullptr);
  DataSet set = FactorSet({{"a", "4"}});
  EXPECT_EQ(evaluate_formula(set, "twice(@a) + 1", kFormulaPlaces, &registry), D("9"));
}

TEST(FormulaTemplateTest, TheCacheStaysBounded) {
  FormulaTemplateCache& cache = FormulaTemplateCache::ForThread();
  // Formulas of earlier tests on this thread would otherwise count towards the size.
  cache.Clear();
  DataSet set = FactorSet({{"a", "1"}});
  // The bound is inclusive, which makes one more distinct formula than the cache may hold.
  for (size_t i = 0; i <= FormulaTemplateCache::kMaxFormulas; ++i) {
    const std::string formula = "@a + " + std::to_string(i);
    ASSERT_EQ(evaluate_formula(set, formula, kFormulaPlaces),
              Decimal(static_cast<long long>(i + 1)));
  }
  // Only the size is fixed, between one and the limit; which formulas stay is left open.
  EXPECT_LE(cache.size(), FormulaTemplateCache::kMaxFormulas);
  EXPECT_GE(cache.size(), 1u);
}

}  // namespace
}  // namespace zanq
