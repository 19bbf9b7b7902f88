#include "platform/text/datetime.h"

#include <gtest/gtest.h>

namespace zanq {
namespace {

TEST(DateTimeParse, AcceptsTheListedForms) {
  struct Case {
    const char* text;
    const char* printed;  // ToString()
  } cases[] = {
      {"2023-03-05", "2023-03-05 00:00:00.000"},                   // date only
      {"2023-03-05 07:08", "2023-03-05 07:08:00.000"},             // hours and minutes
      {"2023-03-05 07:08:09", "2023-03-05 07:08:09.000"},          // with seconds
      {"2023-03-05 07:08:09.123", "2023-03-05 07:08:09.123"},      // milliseconds
      {"2023-03-05 07:08:09.5", "2023-03-05 07:08:09.500"},        // short fraction
      {"2023-03-05 07:08:09.1239999", "2023-03-05 07:08:09.123"},  // finer fraction cut off
      {"2023/03/05 23:59:59", "2023-03-05 23:59:59.000"},          // slashes
      {"20230305", "2023-03-05 00:00:00.000"},                     // compact date
      {"2023-03-05T07:08:09", "2023-03-05 07:08:09.000"},          // ISO separator
      {"  2023-3-5  ", "2023-03-05 00:00:00.000"},                 // blanks, one-digit fields
      {"2024-02-29", "2024-02-29 00:00:00.000"},                   // leap year
      {"2000-02-29", "2000-02-29 00:00:00.000"},                   // 400-year leap
      {"0001-01-01", "0001-01-01 00:00:00.000"},                   // first day
      {"9999-12-31 23:59:59.999", "9999-12-31 23:59:59.999"},      // last moment
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = DateTime::Parse(c.text);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->ToString(), c.printed);
  }
}

TEST(DateTimeParse, RejectsInvalidMomentsAndJunk) {
  const char* cases[] = {
      "",                       // empty
      "2023-02-29",             // not a leap year
      "1900-02-29",             // century without leap day
      "2023-04-31",             // April has 30 days
      "2023-13-01",             // month 13
      "2023-00-10",             // month 0
      "2023-01-00",             // day 0
      "2023-01-01 24:00",       // 24h clock
      "2023-01-01 12:60",       // minute 60
      "2023-01-01 12:30:60",    // second 60
      "0000-01-01",             // year 0
      "2023-01-01 12",          // hour without minutes
      "2023-01-01 12:30:",      // dangling colon
      "2023-01-01 12:30:00.",   // dangling point
      "2023-01-01x",            // trailing junk
      "2023-01/01",             // mixed separators
      "202301",                 // too short compact date
      "20230230",               // compact but invalid
      "23-01-01",               // two-digit year
      "2023-01-01 12:30 junk",  // junk after the time
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(DateTime::Parse(text).has_value());
  }
}

TEST(DateTime, CivilRoundTripAndCalendarArithmetic) {
  // Every day of a 400-year cycle survives civil -> millis -> civil.
  auto first = DateTime::FromDate(2000, 1, 1);
  ASSERT_TRUE(first.has_value());
  DateTime d = *first;
  for (int i = 0; i < 146097; ++i, d = d.AddDays(1)) {
    CivilTime t = d.civil();
    auto back = DateTime::FromCivil(t);
    ASSERT_TRUE(back.has_value()) << i;
    ASSERT_EQ(back->millis(), d.millis()) << i;
  }
  EXPECT_EQ(d.ToDateString(), "2400-01-01");

  auto a = DateTime::Parse("2023-12-31 23:59:59.999");
  auto b = DateTime::Parse("2024-01-01 00:00:00");
  ASSERT_TRUE(a && b);
  EXPECT_LT(*a, *b);
  EXPECT_EQ(a->AddMillis(1), *b);
  EXPECT_EQ(a->DaysUntil(*b), 1);
  EXPECT_EQ(a->Date().ToString(), "2023-12-31 00:00:00.000");
  EXPECT_EQ(DateTime::Parse("2024-03-01")->DaysUntil(*DateTime::Parse("2024-02-01")), -29);
}

TEST(DateTime, DayOfWeekCountsFromSunday) {
  struct Case {
    const char* date;
    int dow;
  } cases[] = {
      {"0001-01-01", 2},  // a Monday
      {"2024-01-07", 1},  // Sunday
      {"2024-01-13", 7},  // Saturday
      {"2023-03-15", 4},  // Wednesday
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(DateTime::Parse(c.date)->day_of_week(), c.dow);
  }
}

TEST(DateTime, FormatTokens) {
  auto d = DateTime::Parse("2023-03-05 07:08:09.045");
  ASSERT_TRUE(d.has_value());
  struct Case {
    const char* pattern;
    const char* out;
  } cases[] = {
      {"yyyymmdd", "20230305"}, {"yyyy-mm-dd hh:nn:ss.fff", "2023-03-05 07:08:09.045"},
      {"hhnnss", "070809"},     {"dd/mm/yyyy", "05/03/2023"},
      {"[yyyy] x", "[2023] x"},  // other characters copied
      {"YYYY", "YYYY"},          // tokens are lower case
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(d->Format(c.pattern), c.out);
  }
  EXPECT_EQ(d->ToSecondsString(), "2023-03-05 07:08:09");
  EXPECT_EQ(d->ToDateString(), "2023-03-05");
  EXPECT_EQ(DateTime::FromDate(12, 1, 2)->ToDateString(), "0012-01-02");
}

TEST(DateTime, NowIsAValidMomentOfThisEra) {
  DateTime now = DateTime::Now();
  EXPECT_GE(now.year(), 2020);
  EXPECT_TRUE(DateTime::FromCivil(now.civil()).has_value());
}

}  // namespace
}  // namespace zanq
