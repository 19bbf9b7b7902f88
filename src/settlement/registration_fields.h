#pragma once
// Conversions of request fields and stored values that the registration and
// validation services share.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/command_envelope.h"
#include "platform/text/datetime.h"

namespace zanq {

// The request readers of the envelope (core/command_envelope.h), under the
// names the services have long used; the rules live there once.
inline long RequestLong(const std::optional<std::string>& value) { return RequestLongValue(value); }

// The same cut to int (out of range reads as 0).
int RequestInt(const std::optional<std::string>& value);

// The day of a request date at 00:00:00; nullopt unless it is a day from
// 1910 to 2100 (RequestDateValue).
inline std::optional<DateTime> RequestDate(const std::optional<std::string>& value) {
  return RequestDateValue(value).day;
}

// Checks texts against the width of their columns in `table` (in
// characters, as the servers count VARCHAR(n)). Returns the error text a
// server gives for the first value that does not fit, or nullopt when all
// fit. SQLite does not enforce widths, so the writers check first and every
// database refuses the same rows.
std::optional<std::string> FindTooLongText(
    std::string_view table,
    const std::vector<std::pair<std::string_view, const std::string*>>& values);

}  // namespace zanq
