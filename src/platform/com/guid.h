#pragma once
// GUIDs in their registry form: upper-case hexadecimal in braces,
// "{4E74E9E2-17F6-4C02-A475-A5C837B4D6CC}".

#include <optional>
#include <string>
#include <string_view>

#include "zanq/zanq_com.h"

namespace zanq::com {

std::string GuidToString(const GUID& guid);
// Accepts either case; nullopt for anything but the braced form.
std::optional<GUID> GuidFromString(std::string_view text);
bool SameGuid(const GUID& a, const GUID& b);

}  // namespace zanq::com
