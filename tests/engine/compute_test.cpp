/*
 * Checks how u_compute turns formula text into a Decimal. The table test first asks of_verify
 * whether a text installs, then has of_compute evaluate the same text, so a refused formula can be
 * told from one that installs without a numeric value. Two further tests reuse one object to see
 * what a failure leaves behind, and the last passes in a FunctionRegistry to make an extra
 * function callable.
 */
#include "engine/compute.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zanq {
namespace {

// The text must be a valid decimal, because the parsed optional is dereferenced unchecked.
Decimal D(const char* text) { return *Decimal::Parse(text); }

TEST(UComputeTest, FormulaValues) {
  struct Case {
    const char* what;
    std::optional<const char*> formula;
    bool installs;
    const char* value;
  };
  const Case cases[] = {
      {"arithmetic with parentheses", "(1200 - 100) * 0.5", true, "550"},
      {"blanks around are trimmed", "   2 + 3   ", true, "5"},
      {"division gives a decimal", "1 / 4", true, "0.25"},
      {"conditional", "if(3000 > 2000, 2000, 3000)", true, "2000"},
      {"logical operators", "if(1 > 0 and not (2 < 1) or 0, 7, 8)", true, "7"},
      {"comparison as a number", "5 >= 5", true, "1"},
      {"negative substituted value", "1000 - -50", true, "1050"},
      // Null, empty and blank formulas are not installed and give 0.
      {"null", std::nullopt, false, "0"},
      {"empty", "", false, "0"},
      {"only blanks", "     ", false, "0"},
      // A quote ends the modify text, so the formula cannot be installed.
      {"single quote", "if('a' = 'a', 1, 2)", false, "0"},
      // The modify text's escape stands for a quote.
      {"escaped quote", "if(~'a~' = ~'a~', 1, 2)", true, "1"},
      {"trailing tilde", "1 + 1~", false, "0"},
      {"syntax error", "(1 + 2", false, "0"},
      {"unreplaced placeholder", "@base * 2", false, "0"},
      // Installed, but without a numeric value.
      {"division by zero", "1 / 0", true, "0"},
      {"text value", "\"abc\"", true, "0"},
      {"null column", "col_1 + 1", true, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object per case keeps an expression installed by one row from influencing the next.
    u_compute compute;
    std::optional<std::string_view> formula;
    // A null case leaves the optional unset, which keeps it distinct from the empty text.
    if (c.formula) formula = *c.formula;
    EXPECT_EQ(compute.of_verify(formula), c.installs) << compute.error();
    // The value alone cannot separate the cases: "(1 + 2" and "1 / 0" both give 0, but only the
    // second installs.
    EXPECT_EQ(compute.of_compute(formula), D(c.value));
  }
}

TEST(UComputeTest, SyntaxErrorGivesTheParsersText) {
  u_compute compute;
  EXPECT_FALSE(compute.of_verify("(1 + 2"));
  EXPECT_NE(compute.error().find("position"), std::string::npos) << compute.error();
  EXPECT_TRUE(compute.of_verify("1 + 2"));
  EXPECT_EQ(compute.error(), "");
}

TEST(UComputeTest, FailedInstallationKeepsNothingForTheNextValue) {
  u_compute compute;
  EXPECT_EQ(compute.of_compute("2 * 21"), Decimal(42));
  // The earlier expression stays installed but is not what gets computed.
  EXPECT_EQ(compute.of_compute("2 *"), Decimal(0));
  EXPECT_EQ(compute.of_compute("2 * 21"), Decimal(42));
}

TEST(UComputeTest, RegisteredFunctionsAreCallable) {
  FunctionRegistry functions;
  ASSERT_TRUE(functions
                  .Register("f_double", 1, 1,
                            [](std::span<const Value> args) -> Result<Value> {
                              return Value(*args[0].as_decimal() * Decimal(2));
                            })
                  .ok());
  // The registry is passed by pointer and declared first, so it outlives the object using it.
  u_compute compute(&functions);
  // 1.5 doubled is 3, plus 1 gives 4; without the registry the same text gives 0.
  EXPECT_EQ(compute.of_compute("f_double(1.5) + 1"), D("4"));
  u_compute without;
  EXPECT_EQ(without.of_compute("f_double(1.5) + 1"), Decimal(0));
}

}  // namespace
}  // namespace zanq
