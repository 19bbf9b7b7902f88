/*
 * Turns text and calendar fields into a millisecond count and back, with all calendar arithmetic
 * done on whole days. Parse cuts the text into a CivilTime with a Scanner and hands it to
 * FromCivil, which checks the ranges and computes the count. In the other direction civil() splits
 * the count into fields, and Format writes them out by pattern. The day helpers count from
 * 1970-01-01 while the stored value counts from 0001-01-01, so kUnixEpochDays is added or
 * subtracted wherever the two meet.
 */
#include "platform/text/datetime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace zanq {

namespace {

constexpr int64_t kMillisPerSecond = 1000;
constexpr int64_t kMillisPerMinute = 60 * kMillisPerSecond;
constexpr int64_t kMillisPerHour = 60 * kMillisPerMinute;

// Days from 0001-01-01 to 1970-01-01 in the proleptic Gregorian calendar.
constexpr int64_t kUnixEpochDays = 719162;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// REQUIRES: m in 1..12, since it indexes the table directly.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a civil date (H. Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls at the end of the year and cannot shift
  // later months. January and February belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 0, 31,
  // 61 and so on. 1970-01-01 is month 10 of 1969, giving day 306 of that year.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil, using the same March-based years and 400-year eras of 146097 days.
void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. On the last day of an era, 146096, this gives
  // 145999 / 365 = 399; a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(y + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

// Rounds towards minus infinity where C++ division rounds towards zero: FloorDiv(-1, 1000) is -1,
// not 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A small cursor over the text being parsed.
struct Scanner {
  std::string_view s;
  size_t i = 0;

  bool AtEnd() const { return i >= s.size(); }
  bool Eat(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // Reads between min and max digits.
  bool Number(int min, int max, int* out, int* count = nullptr) {
    // Stops after max digits and leaves further ones unread for the caller to reject. On failure
    // the cursor has still moved and *out is still written. Callers pass at most 9, so v cannot
    // overflow an int.
    int v = 0, n = 0;
    while (n < max && i < s.size() && s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + (s[i] - '0');
      ++i;
      ++n;
    }
    if (count) *count = n;
    *out = v;
    return n >= min;
  }
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void Append2(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

std::optional<DateTime> DateTime::FromCivil(const CivilTime& t) {
  // The month is tested before DaysInMonth runs, because that call needs a valid month.
  if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59 || t.millisecond < 0 || t.millisecond > 999) {
    return std::nullopt;
  }
  int64_t days =
      DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) +
      kUnixEpochDays;
  return FromMillis(days * kMillisPerDay + t.hour * kMillisPerHour + t.minute * kMillisPerMinute +
                    t.second * kMillisPerSecond + t.millisecond);
}

std::optional<DateTime> DateTime::Parse(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  Scanner sc{text.substr(b, e - b)};
  CivilTime t;
  int digits = 0;
  if (!sc.Number(4, 8, &t.year, &digits)) return std::nullopt;
  if (digits == 8) {  // yyyymmdd
    // All eight digits sit in t.year, so day and month must be taken out before the year is
    // reduced: 20240315 gives 15, then 3, then 2024.
    t.day = t.year % 100;
    t.month = t.year / 100 % 100;
    t.year /= 10000;
  } else if (digits == 4) {
    // The second separator must equal the first, so "2024-03/15" is refused.
    char sep = sc.AtEnd() ? '\0' : sc.s[sc.i];
    if (sep != '-' && sep != '/') return std::nullopt;
    ++sc.i;
    if (!sc.Number(1, 2, &t.month) || !sc.Eat(sep) || !sc.Number(1, 2, &t.day)) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if (!sc.AtEnd()) {
    // Time part: "T" or blanks, then hh:mm[:ss[.fff]].
    if (!sc.Eat('T')) {
      if (!IsBlank(sc.s[sc.i])) return std::nullopt;
      while (!sc.AtEnd() && IsBlank(sc.s[sc.i])) ++sc.i;
    }
    if (!sc.Number(1, 2, &t.hour) || !sc.Eat(':') || !sc.Number(2, 2, &t.minute)) {
      return std::nullopt;
    }
    if (sc.Eat(':')) {
      if (!sc.Number(2, 2, &t.second)) return std::nullopt;
      if (sc.Eat('.')) {
        // Fractions finer than a millisecond (datetime2 columns) are cut off.
        int frac = 0, n = 0;
        if (!sc.Number(1, 9, &frac, &n)) return std::nullopt;
        // Scales the fraction to three digits: "1234567" becomes 123 and "5" becomes 500.
        while (n > 3) {
          frac /= 10;
          --n;
        }
        while (n < 3) {
          frac *= 10;
          ++n;
        }
        t.millisecond = frac;
      }
    }
    if (!sc.AtEnd()) return std::nullopt;
  }
  // Only the digit layout has been checked so far; FromCivil refuses impossible values such as
  // 2023-02-29 or hour 24.
  return FromCivil(t);
}

DateTime DateTime::Now() {
  auto now = std::chrono::system_clock::now();
  int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Floored so that a moment before 1970 keeps a millisecond part in 0..999: -1 ms is second -1
  // plus 999 ms.
  std::time_t secs = static_cast<std::time_t>(FloorDiv(ms, 1000));
  std::tm local{};
  localtime_r(&secs, &local);
  // tm counts years from 1900 and months from 0. A leap second, reported as 60, is held at 59
  // because FromCivil would refuse it.
  CivilTime t{local.tm_year + 1900,
              local.tm_mon + 1,
              local.tm_mday,
              local.tm_hour,
              local.tm_min,
              std::min(local.tm_sec, 59),
              static_cast<int>(ms - FloorDiv(ms, 1000) * 1000)};
  auto d = FromCivil(t);
  return d ? *d : DateTime();
}

CivilTime DateTime::civil() const {
  CivilTime t;
  // Flooring keeps the time of day non-negative even for a negative count: -1 gives day -1 at
  // 23:59:59.999.
  int64_t days = FloorDiv(millis_, kMillisPerDay);
  int64_t rest = millis_ - days * kMillisPerDay;
  CivilFromDays(days - kUnixEpochDays, &t.year, &t.month, &t.day);
  t.hour = static_cast<int>(rest / kMillisPerHour);
  t.minute = static_cast<int>(rest / kMillisPerMinute % 60);
  t.second = static_cast<int>(rest / kMillisPerSecond % 60);
  t.millisecond = static_cast<int>(rest % 1000);
  return t;
}

int DateTime::day_of_week() const {
  // 0001-01-01 was a Monday (2 in the 1 = Sunday numbering).
  int64_t days = FloorDiv(millis_, kMillisPerDay);
  // Day 0 gives 1 here and 2 after the final increment, which is Monday. The remainder can be
  // negative before year 1, hence the correction below.
  int64_t r = (days + 1) % 7;
  if (r < 0) r += 7;
  return static_cast<int>(r) + 1;
}

std::string DateTime::ToString() const { return Format("yyyy-mm-dd hh:nn:ss.fff"); }
std::string DateTime::ToSecondsString() const { return Format("yyyy-mm-dd hh:nn:ss"); }
std::string DateTime::ToDateString() const { return Format("yyyy-mm-dd"); }

// Scans left to right and takes a token wherever one starts, even inside a longer run: "mmm"
// yields the month and then a literal "m". There is no escape for literal text that spells a
// token.
std::string DateTime::Format(std::string_view pattern) const {
  CivilTime t = civil();
  std::string out;
  out.reserve(pattern.size() + 4);
  size_t i = 0;
  while (i < pattern.size()) {
    std::string_view rest = pattern.substr(i);
    if (rest.starts_with("yyyy")) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%04d", t.year);
      out.append(buf);
      i += 4;
    } else if (rest.starts_with("fff")) {
      out.push_back(static_cast<char>('0' + t.millisecond / 100));
      Append2(out, t.millisecond % 100);
      i += 3;
    } else if (rest.starts_with("mm")) {
      Append2(out, t.month);
      i += 2;
    } else if (rest.starts_with("dd")) {
      Append2(out, t.day);
      i += 2;
    } else if (rest.starts_with("hh")) {
      Append2(out, t.hour);
      i += 2;
    } else if (rest.starts_with("nn")) {
      Append2(out, t.minute);
      i += 2;
    } else if (rest.starts_with("ss")) {
      Append2(out, t.second);
      i += 2;
    } else {
      out.push_back(pattern[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace zanq
