/*
 * Pins down how a Value takes its type from the constructor argument, how the as_ readers convert
 * between types, and when two Values are equal. Readers answer with an empty optional when there
 * is no sensible conversion, while as_text gives a string in every case tried, "" for null. The
 * tests share no state, only the two parsing helpers.
 */
#include "platform/db/value.h"

#include <gtest/gtest.h>

namespace zanq {
namespace {

// The parse result is unwrapped with no check here, so pass only well-formed literals.
Decimal D(std::string_view s) { return Decimal::Parse(s).value(); }
DateTime T(std::string_view s) { return DateTime::Parse(s).value(); }

TEST(Value, TypesFromConstructors) {
  EXPECT_EQ(Value().type(), ValueType::kNull);
  EXPECT_EQ(Value(std::nullopt).type(), ValueType::kNull);
  EXPECT_EQ(Value(5).type(), ValueType::kInteger);
  EXPECT_EQ(Value(5LL).integer(), 5);
  EXPECT_EQ(Value(D("1.5")).type(), ValueType::kDecimal);
  EXPECT_EQ(Value("x").text(), "x");
  EXPECT_EQ(Value(std::string("y")).type(), ValueType::kText);
  EXPECT_EQ(Value(T("2023-01-01")).type(), ValueType::kDateTime);
  // An empty optional becomes null whatever its element type; a filled one takes the type of its
  // content.
  EXPECT_TRUE(Value(std::optional<int>()).is_null());
  EXPECT_EQ(Value(std::optional<int>(3)).integer(), 3);
}

TEST(Value, ConvertingReaders) {
  struct Case {
    const char* label;
    Value v;
    std::optional<int64_t> integer;
    std::optional<Decimal> decimal;
    std::string text;
  } cases[] = {
      {"null", Value(), std::nullopt, std::nullopt, ""},
      {"integer", Value(-42), -42, Decimal(-42), "-42"},
      {"decimal truncates toward zero", Value(D("-12.75")), -12, D("-12.75"), "-12.75"},
      {"decimal keeps its scale in text", Value(D("3.10")), 3, D("3.1"), "3.10"},
      {"decimal too big for int64", Value(D("99999999999999999999")), std::nullopt,
       D("99999999999999999999"), "99999999999999999999"},
      {"numeric text, trimmed", Value("  12.5 "), 12, D("12.5"), "  12.5 "},
      {"text that is not a number", Value("12abc"), std::nullopt, std::nullopt, "12abc"},
      {"empty text", Value(""), std::nullopt, std::nullopt, ""},
      {"datetime is not a number", Value(T("2023-01-02 03:04:05")), std::nullopt, std::nullopt,
       "2023-01-02 03:04:05"},
      {"datetime with milliseconds", Value(T("2023-01-02 03:04:05.060")), std::nullopt,
       std::nullopt, "2023-01-02 03:04:05.060"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.v.as_integer(), c.integer);
    // This cannot notice a lost scale, since 3.10 equals 3.1; the as_text check does that.
    EXPECT_EQ(c.v.as_decimal(), c.decimal);
    EXPECT_EQ(c.v.as_text(), c.text);
  }
}

TEST(Value, AsDatetime) {
  EXPECT_EQ(Value("2023-05-06 07:08:09").as_datetime(), T("2023-05-06 07:08:09"));
  EXPECT_EQ(Value(T("2023-05-06")).as_datetime(), T("2023-05-06"));
  // 2023 is not a leap year, so February 29 must be refused, not rolled over to March 1.
  EXPECT_FALSE(Value("2023-02-29").as_datetime().has_value());
  // An integer is not read as a date, even when its digits look like yyyymmdd.
  EXPECT_FALSE(Value(20230506).as_datetime().has_value());
  EXPECT_FALSE(Value().as_datetime().has_value());
}

TEST(Value, EqualityComparesTypeAndValue) {
  EXPECT_EQ(Value(), Value());
  EXPECT_EQ(Value(D("1.50")), Value(D("1.5")));  // decimals by value
  EXPECT_NE(Value(1), Value(D("1")));            // different types
  EXPECT_NE(Value("1"), Value(1));
  // Both read as "" through as_text, so only the type tells them apart.
  EXPECT_NE(Value(), Value(""));
  EXPECT_EQ(Value("a"), Value(std::string("a")));
  EXPECT_NE(Value("a"), Value("A"));
  EXPECT_EQ(Value(T("2023-01-01")), Value(T("2023-01-01 00:00:00")));
}

}  // namespace
}  // namespace zanq
