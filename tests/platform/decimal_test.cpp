#include "platform/text/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace zanq {
namespace {

Decimal D(std::string_view s) {
  auto d = Decimal::Parse(s);
  EXPECT_TRUE(d.has_value()) << "cannot parse " << s;
  return d.value_or(Decimal());
}

TEST(DecimalParse, AcceptsTheDocumentedForms) {
  struct Case {
    const char* text;
    const char* printed;
  } cases[] = {
      {"123", "123"},
      {"-0.50", "-0.50"},           // keeps its scale
      {"+7", "7"},                  // explicit plus
      {".5", "0.5"},                // no integer digits
      {"5.", "5"},                  // no fraction digits
      {"1e3", "1000"},              // exponent
      {"1.5E-3", "0.0015"},         // negative exponent widens the scale
      {"2.50e+1", "25.0"},          // exponent keeps the remaining fraction
      {"  12.3  ", "12.3"},         // surrounding blanks
      {"\t-4\r\n", "-4"},           // any blank characters
      {"-0", "0"},                  // no negative zero
      {"-0.000", "0.000"},          // zero keeps its scale, loses its sign
      {"0e999999999999", "0"},      // a huge exponent on zero is still zero
      {"000123.4500", "123.4500"},  // leading zeros do not count
      {"9999999999999999999999999999999999", "9999999999999999999999999999999999"},  // 34 digits
      {"0.0000000000000000000000000000000001", "0.0000000000000000000000000000000001"},
      // More digits than the precision: rounded half away from zero.
      {"1.23456789012345678901234567890123456", "1.234567890123456789012345678901235"},
      {"-1.23456789012345678901234567890123449", "-1.234567890123456789012345678901234"},
      // Beyond the largest scale: rounded at 34 places.
      {"0.00000000000000000000000000000000005", "0.0000000000000000000000000000000001"},
      {"0.00000000000000000000000000000000004", "0.0000000000000000000000000000000000"},
      // Rounding carries into a new digit: scale shrinks.
      {"9.9999999999999999999999999999999999", "10.00000000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = Decimal::Parse(c.text);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->ToString(), c.printed);
  }
}

TEST(DecimalParse, RejectsJunkEmptyAndOverflow) {
  const char* cases[] = {
      "",                                        // empty
      "   ",                                     // blanks only
      ".",                                       // no digits
      "-",                                       // sign only
      "+-1",                                     // two signs
      "1.2.3",                                   // two points
      "1,000",                                   // grouping
      "12a",                                     // trailing junk
      "1 2",                                     // inner blank
      "0x10",                                    // hex
      "1e",                                      // exponent without digits
      "1e+",                                     // exponent sign without digits
      "e5",                                      // exponent without mantissa
      "inf",                                     // not a number
      "nan",                                     // not a number
      "- 1",                                     // blank after sign
      "10000000000000000000000000000000000",     // 35 integer digits
      "1e34",                                    // 10^34 needs 35 digits
      "99999999999999999999999999999999995e-1",  // rounds up to 35 digits
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Decimal::Parse(text).has_value());
  }
}

TEST(DecimalRound, HalfAwayFromZeroTruncateAndFloor) {
  struct Case {
    const char* value;
    int places;
    const char* round;
    const char* truncate;
  } cases[] = {
      {"2.345", 2, "2.35", "2.34"},     // half goes up
      {"-2.345", 2, "-2.35", "-2.34"},  // and away from zero when negative
      {"2.344999", 2, "2.34", "2.34"},  // below half goes down
      {"0.5", 0, "1", "0"},             // half of the unit
      {"-0.5", 0, "-1", "0"},           // negative half; truncation gives 0, not -0
      {"-0.4", 0, "0", "0"},            // rounds to zero without a sign
      {"1.5", 3, "1.500", "1.500"},     // pads to the places
      {"1250", -2, "1300", "1200"},     // hundreds
      {"-1250", -2, "-1300", "-1200"},  // negative hundreds
      {"1249.99", -2, "1200", "1200"},  // fraction below the half
      {"49", -2, "0", "0"},             // everything rounded away
      {"50", -2, "100", "0"},           // half of a hundred
      {"0.12345", 40, "0.1234500000000000000000000000000000",
       "0.1234500000000000000000000000000000"},  // capped at 34
      {"12.5", -5, "0", "0"},                    // far beyond the digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " places " + std::to_string(c.places));
    Decimal v = D(c.value);
    EXPECT_EQ(v.Round(c.places).ToString(), c.round);
    EXPECT_EQ(v.Truncate(c.places).ToString(), c.truncate);
    EXPECT_EQ(v.ToString(c.places), c.round);
  }
  struct FloorCase {
    const char* value;
    const char* floor;
  } floors[] = {{"2.7", "2"},     {"-2.7", "-3"}, {"-2", "-2"},
                {"-2.000", "-2"}, {"0.1", "0"},   {"-0.1", "-1"}};
  for (const auto& c : floors) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(D(c.value).Floor().ToString(), c.floor);
  }
}

TEST(DecimalArithmetic, ExactWhenItFitsRoundedWhenNot) {
  struct Case {
    const char* a;
    char op;
    const char* b;
    const char* result;
  } cases[] = {
      {"0.1", '+', "0.2", "0.3"},     // the classic binary trap
      {"1.50", '+', "2.5", "4.00"},   // scale is the larger one
      {"1", '-', "1.00", "0.00"},     // zero without a sign
      {"-3.25", '+', "1", "-2.25"},   // mixed signs
      {"2", '-', "5.5", "-3.5"},      // sign flips
      {"1.25", '*', "0.8", "1.000"},  // scales add up
      {"-7", '*', "0.15", "-1.05"},   // negative product
      {"-2", '*', "-2", "4"},         // two negatives
      {"0", '*', "-5", "0"},          // no negative zero
      // 28+ significant digits, exact.
      {"1234567890123456789.012345678", '+', "0.000000000000111",
       "1234567890123456789.012345678000111"},
      {"9999999999999999999999999999.99", '+', "0.01", "10000000000000000000000000000.00"},
      {"123456789012345678", '*', "1000000000000000", "123456789012345678000000000000000"},
      {"0.0000000000000001", '-', "1000000000000000", "-999999999999999.9999999999999999"},
      // The exact result needs 35+ digits: rounded half away to 34.
      {"9999999999999999999999999999999999", '+', "0.5", "9999999999999999999999999999999999"},
      {"1.111111111111111111111111111111111", '*', "1.111111111111111111111111111111111",
       "1.234567901234567901234567901234568"},
      {"0.00000000000000000001", '*', "0.00000000000000000001",
       "0.0000000000000000000000000000000000"},
      {"0.0000000000000000005", '*', "0.0000000000000005", "0.0000000000000000000000000000000003"},
      {"-0.0000000000000000005", '*', "0.0000000000000005",
       "-0.0000000000000000000000000000000003"},
      // Alignment beyond 128 bits: 34 digits plus 34 places.
      {"1000000000000000000000000000000", '+', "0.0000000000000000000000000000000001",
       "1000000000000000000000000000000.000"},
      {"-1000000000000000000000000000000", '+', "0.0000000000000000000000000000000001",
       "-1000000000000000000000000000000.000"},  // 30 nines, then carry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.op + " " + c.b);
    Decimal a = D(c.a), b = D(c.b);
    Decimal r = c.op == '+' ? a + b : c.op == '-' ? a - b : a * b;
    EXPECT_EQ(r.ToString(), c.result);
  }
}

TEST(DecimalArithmetic, OverflowSaturates) {
  Decimal big = D("9999999999999999999999999999999999");
  EXPECT_EQ((big + big).ToString(), big.ToString());
  EXPECT_EQ((-big * big).ToString(), (-big).ToString());
}

TEST(DecimalDivide, RoundsTheQuotientTo34SignificantDigits) {
  struct Case {
    const char* a;
    const char* b;
    const char* quotient;
  } cases[] = {
      {"1", "4", "0.25"},                                        // exact, normalized
      {"10", "4", "2.5"},                                        // exact
      {"1", "3", "0.3333333333333333333333333333333333"},        // 34 digits
      {"2", "3", "0.6666666666666666666666666666666667"},        // last digit rounded up
      {"-2", "3", "-0.6666666666666666666666666666666667"},      // away from zero
      {"-6", "-3", "2"},                                         // two negatives
      {"100", "0.01", "10000"},                                  // divisor below one
      {"0.000", "7", "0"},                                       // zero numerator
      {"1000", "3", "333.3333333333333333333333333333333"},      // integer digits take precision
      {"1", "7000000", "0.0000001428571428571428571428571429"},  // scale capped at 34
      {"1", "3000000000000000000000000000000000",
       "0.0000000000000000000000000000000003"},  // rounded at the last place
      {"12345678901234567890", "0.0000000001", "123456789012345678900000000000"},
      {"1", "0.3333333333333333333333333333333333", "3.000000000000000000000000000000000"},
      {"9999999999999999999999999999999999", "3", "3333333333333333333333333333333333"},
      {"0.9999999999999999999999999999999999", "0.3", "3.333333333333333333333333333333333"},
      // Wide divisor (beyond 64 bits) with a wide numerator.
      {"1234567890123456789012345678901234", "98765432109876543210.98765",
       "12499999886093.75000142382867187125"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    auto q = D(c.a).Divide(D(c.b));
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->Normalized(), D(c.quotient));
    if (D(c.quotient).Normalized().ToString() == D(c.quotient).ToString()) {
      EXPECT_EQ(q->ToString(), c.quotient);
    }
  }
  EXPECT_FALSE(Decimal(1).Divide(Decimal()).has_value());
  EXPECT_FALSE(Decimal(1).Divide(D("0.00")).has_value());
  EXPECT_EQ((Decimal(10) / Decimal(4)).ToString(), "2.5");
}

TEST(DecimalCompare, ByValueAcrossScales) {
  EXPECT_EQ(D("1.50"), D("1.5"));
  EXPECT_EQ(D("-0.00"), Decimal());
  EXPECT_LT(D("-2"), D("-1.99"));
  EXPECT_LT(D("0.0000000000000000000000000000000001"), D("0.000000000000000000000000000000001"));
  EXPECT_GT(D("1000000000000000000000000000000000"), D("999999999999999999999999999999.9999"));
  EXPECT_LT(D("-1000000000000000000000000000000000"), D("-999999999999999999999999999999.9999"));
  EXPECT_NE(D("1.000000000000000000000000000000001"), Decimal(1));
  EXPECT_TRUE((D("3.0") <=> D("3")) == std::strong_ordering::equal);
}

TEST(DecimalConvert, DoublesAndIntegers) {
  struct DoubleCase {
    double v;
    const char* text;
  } doubles[] = {
      {0.1, "0.1"},                        // shortest round trip, not 0.1000000000000000055
      {0.1 + 0.2, "0.30000000000000004"},  // 17 digits when needed
      {-1234.5, "-1234.5"},
      {100.0, "100"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {-0.0, "0"},
  };
  for (const auto& c : doubles) {
    SCOPED_TRACE(c.text);
    auto d = Decimal::FromDouble(c.v);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->ToString(), c.text);
    EXPECT_EQ(d->ToDouble(), c.v);
  }
  EXPECT_EQ(Decimal::FromDouble(0.1 + 0.2, 15)->ToString(), "0.3");
  EXPECT_EQ(Decimal::FromDouble(123456.785, 15)->ToString(), "123456.785");
  EXPECT_EQ(Decimal::FromDouble(2.0 / 3.0, 4)->ToString(), "0.6667");
  EXPECT_FALSE(Decimal::FromDouble(std::nan("")).has_value());
  EXPECT_FALSE(Decimal::FromDouble(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(Decimal::FromDouble(1e300).has_value());
  EXPECT_EQ(D("1234567890123456789012.5").ToDouble(), 1234567890123456789012.5);

  EXPECT_EQ(D("-12.99").ToInt64(), -12);
  EXPECT_EQ(D("9223372036854775807.9").ToInt64(), INT64_MAX);
  EXPECT_EQ(D("-9223372036854775808").ToInt64(), INT64_MIN);
  EXPECT_FALSE(D("9223372036854775808").ToInt64().has_value());
  EXPECT_FALSE(D("-9223372036854775809").ToInt64().has_value());
  EXPECT_EQ(Decimal(static_cast<long long>(INT64_MIN)).ToString(), "-9223372036854775808");
}

TEST(DecimalNormalized, DropsTrailingFractionZerosOnly) {
  struct Case {
    const char* value;
    const char* normalized;
  } cases[] = {
      {"411.5200000000000000000000000000000", "411.52"},   // many zeros at once
      {"0.1024000000000000000000000000000000", "0.1024"},  // binary zeros that are not decimal ones
      {"3.0000000000000000000000000000000005",
       "3.000000000000000000000000000000001"},  // none (after rounding)
      {"6250000000000000000000000000.000000", "6250000000000000000000000000"},
      {"-7.00", "-7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(D(c.value).Normalized().ToString(), c.normalized);
  }
  EXPECT_EQ(D("1.500").Normalized().ToString(), "1.5");
  EXPECT_EQ(D("1500").Normalized().ToString(), "1500");
  EXPECT_EQ(D("-0.000").Normalized().ToString(), "0");
  EXPECT_EQ(D("-2.50").Abs().ToString(), "2.50");
  EXPECT_EQ((-D("0.0")).ToString(), "0.0");
}

}  // namespace
}  // namespace zanq
