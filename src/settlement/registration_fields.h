#pragma once
// Conversions of request fields and stored values that the registration and
// validation services share.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/datetime.h"

namespace zanq {

// A request field read as a whole number ("Year", "drgs", "djid"): blanks
// around it are allowed and a fraction is dropped. An absent field, a text
// that is not a number, and a number beyond the range of long all read as
// 0, which no year, serial or marker is, so such a request meets the
// refusal its check gives for a wrong value instead of a stray one.
long RequestLong(const std::optional<std::string>& value);

// The same cut to int (out of range reads as 0).
int RequestInt(const std::optional<std::string>& value);

// The earliest date a registration accepts; earlier dates (the 1900-01-01
// that stands for "no date" in the hospitals' systems among them) are not
// dates of a visit.
inline constexpr int kEarliestYear = 1910;

// The date part of a request date ("ryrq") at 00:00:00; nullopt when the
// field is absent, does not read as a date, or lies before kEarliestYear.
std::optional<DateTime> RequestDate(const std::optional<std::string>& value);

// Checks texts against the width of their columns in `table` (in
// characters, as the servers count VARCHAR(n)). Returns the error text a
// server gives for the first value that does not fit, or nullopt when all
// fit. SQLite does not enforce widths, so the writers check first and every
// database refuses the same rows.
std::optional<std::string> FindTooLongText(
    std::string_view table,
    const std::vector<std::pair<std::string_view, const std::string*>>& values);

}  // namespace zanq
