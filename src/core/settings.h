#pragma once
// The component's settings from the environment (ZANQ_ANSI_CODEPAGE,
// ZANQ_DIALOG_COUNTDOWN, ZANQ_DIALOG_MAX_RETRIES, ZANQ_LOGIN_KEY,
// ZANQ_MAX_REQUEST_BYTES), checked together. Inside a host process an invalid value is not used
// (the default applies and the diagnostic log says so); the zanq command refuses to run with one,
// and `zanq doctor` lists them. Thread rules: any thread; reads the environment.

#include <cstddef>
#include <string>
#include <vector>

namespace zanq {

// One line per invalid setting, each naming the variable; empty when every
// setting is unset or valid.
std::vector<std::string> SettingErrors();

// The largest request text accepted, in bytes: ZANQ_MAX_REQUEST_BYTES (a
// whole number of at least 1024), default 16 MiB.
inline constexpr size_t kDefaultMaxRequestBytes = size_t{16} << 20;
size_t MaxRequestBytesSetting();
// "" when ZANQ_MAX_REQUEST_BYTES is unset or valid; otherwise why not.
std::string MaxRequestBytesSettingError();

}  // namespace zanq
