#pragma once
// Helpers of the ODBC driver that are worth testing on their own: text
// conversion for the wide-character API and the handling of connect
// strings (which carry the password and must never reach an error text).

#include <optional>
#include <string>
#include <string_view>

#include "platform/text/codepage.h"

namespace zanq::detail {

// UTF-8 <-> UTF-16 (ODBC's SQLWCHAR on unixODBC) are the code-page
// conversions of platform/text/codepage.h: each bad sequence becomes U+FFFD.
using ::zanq::Utf16ToUtf8;
using ::zanq::Utf8ToUtf16;

// The value of `key` (case-insensitive) in an ODBC connect string
// "K1=v1;K2={v;2}". Braces around a value are removed. nullopt when the
// key is absent.
std::optional<std::string> ConnectStringValue(std::string_view connect_string,
                                              std::string_view key);

// `connect_string` with `key`=`value` set: an existing entry for the key is
// replaced, otherwise the entry is appended.
std::string WithConnectStringValue(std::string_view connect_string, std::string_view key,
                                   std::string_view value);

// Removes secrets from a text that a driver produced: every "PWD=..." and
// "PASSWORD=..." entry (case-insensitive, up to the next ';', or the closing
// brace of a braced value) becomes "PWD=***", and every literal occurrence
// of `password` (when it is at least 3 characters long) becomes "***".
std::string ScrubSecrets(std::string_view text, std::string_view password);

// The rollback-on-error level psqlODBC uses for the given Protocol setting
// ("7.4-2" -> 2); nullopt when the setting names no level.
std::optional<int> PsqlRollbackLevel(std::string_view protocol);

}  // namespace zanq::detail
