/*
 * Reads the request size limit from the environment, with a default for an unusable value, and
 * gathers the error texts of the component's settings. The limit and its error text go through the
 * same parser, so both apply one rule.
 */
#include "core/settings.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "common/scramble.h"
#include "platform/desktop/desktop.h"
#include "platform/text/codepage.h"

namespace zanq {
namespace {

constexpr size_t kLeastMaxRequestBytes = 1024;

// The variable's value when it is set to a valid one.
std::optional<size_t> MaxRequestBytesValue(const char* v) {
  // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge number, so the
  // first character must be a digit.
  if (v == nullptr || *v == '\0' || *v < '0' || *v > '9') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(v, &end, 10);
  if (errno != 0 || *end != '\0' || n < kLeastMaxRequestBytes || n > SIZE_MAX) return std::nullopt;
  return static_cast<size_t>(n);
}

}  // namespace

size_t MaxRequestBytesSetting() {
  return MaxRequestBytesValue(std::getenv("ZANQ_MAX_REQUEST_BYTES"))
      .value_or(kDefaultMaxRequestBytes);
}

std::string MaxRequestBytesSettingError() {
  const char* v = std::getenv("ZANQ_MAX_REQUEST_BYTES");
  // A variable set to the empty text counts as unset, not as an error.
  if (v == nullptr || *v == '\0' || MaxRequestBytesValue(v)) return "";
  return std::string("ZANQ_MAX_REQUEST_BYTES=") + v +
         " is not a whole number of bytes of at least " + std::to_string(kLeastMaxRequestBytes) +
         "; " + std::to_string(kDefaultMaxRequestBytes) + " is used";
}

std::vector<std::string> SettingErrors() {
  std::vector<std::string> errors;
  for (std::string error : {AnsiCodePageSettingError(), DialogSettingsError(),
                            LoginKeySettingError(), MaxRequestBytesSettingError()}) {
    if (!error.empty()) errors.push_back(std::move(error));
  }
  return errors;
}

}  // namespace zanq
