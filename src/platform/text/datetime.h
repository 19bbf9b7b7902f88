#pragma once
// DateTime: a civil date and time to the millisecond, without a time zone
// (stored times are the database server's local clock). Kept as milliseconds
// since 0001-01-01 00:00:00.000 in the proleptic Gregorian calendar so that
// comparisons and differences are plain integer arithmetic.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zanq {

struct CivilTime {
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};

class DateTime {
 public:
  constexpr DateTime() = default;  // 0001-01-01 00:00:00.000

  // Validates the fields (month 1-12, day within the month, 24h clock,
  // years 1..9999); nullopt when they do not form a real moment.
  static std::optional<DateTime> FromCivil(const CivilTime& t);
  static std::optional<DateTime> FromDate(int year, int month, int day) {
    return FromCivil({year, month, day});
  }
  // Accepts "yyyy-mm-dd", "yyyy-mm-dd hh:mm[:ss[.fff]]", "yyyy/mm/dd ...",
  // "yyyymmdd" and "yyyy-mm-ddThh:mm:ss"; surrounding blanks are allowed.
  static std::optional<DateTime> Parse(std::string_view text);
  // The local clock of this machine (used only where no server is involved).
  static DateTime Now();

  CivilTime civil() const;
  int year() const { return civil().year; }
  // 1 = Sunday ... 7 = Saturday.
  int day_of_week() const;

  // "yyyy-mm-dd hh:mm:ss.fff"
  std::string ToString() const;
  // "yyyy-mm-dd hh:mm:ss"
  std::string ToSecondsString() const;
  // "yyyy-mm-dd"
  std::string ToDateString() const;
  // strftime-like with these tokens only: yyyy mm dd hh nn ss fff (nn =
  // minutes), everything else copied.
  std::string Format(std::string_view pattern) const;

  int64_t millis() const { return millis_; }
  static DateTime FromMillis(int64_t millis) { DateTime d; d.millis_ = millis; return d; }
  DateTime Date() const { return FromMillis(millis_ - millis_ % kMillisPerDay); }
  DateTime AddDays(int64_t days) const { return FromMillis(millis_ + days * kMillisPerDay); }
  DateTime AddMillis(int64_t ms) const { return FromMillis(millis_ + ms); }
  // Whole days from this date to `other`'s date.
  int64_t DaysUntil(const DateTime& other) const {
    return other.millis_ / kMillisPerDay - millis_ / kMillisPerDay;
  }

  auto operator<=>(const DateTime&) const = default;

  static constexpr int64_t kMillisPerDay = 86'400'000;

 private:
  int64_t millis_ = 0;
};

}  // namespace zanq
