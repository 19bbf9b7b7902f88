#pragma once
// Reading a command message's name and body as text.

#include <string>

namespace zanq {

// The `serviceId` attribute of the first `Command` element; "" when the text
// does not load or the attribute is missing.
std::string gf_getserverid(const std::string& as_in);

// The XML text of the first child node of `Command/Body`; "" when there is no
// `Body` or it has no child.
std::string gf_getserverdata(const std::string& as_in);

}  // namespace zanq
