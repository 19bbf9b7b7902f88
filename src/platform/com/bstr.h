#pragma once
// BSTR: the automation text. The pointer addresses UTF-16 code units that
// follow a 32-bit byte length and end with a 16-bit zero; the allocation
// starts at the length. A null BSTR is an empty text everywhere.
// Thread rules: every function may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zanq/zanq_com.h"

namespace zanq::com {

// A new BSTR of `len` code units copied from `chars` (zeroed when chars is
// null). nullptr when out of memory or when the byte length would not fit
// in 32 bits.
BSTR AllocBstr(const char16_t* chars, size_t len);
// Accepts nullptr.
void FreeBstr(BSTR text);
// Length in code units (from the length prefix; embedded zeros count).
uint32_t BstrLen(BSTR text);
std::u16string_view BstrView(BSTR text);

// The UTF-8 text as a new BSTR; nullptr when out of memory. Bytes that are
// not UTF-8 become U+FFFD.
BSTR BstrFromUtf8(std::string_view utf8);
// The BSTR as UTF-8. False, leaving `out` alone, when the text is not
// well-formed UTF-16 (an unpaired surrogate cannot be carried losslessly).
[[nodiscard]] bool Utf8FromBstr(BSTR text, std::string& out);

}  // namespace zanq::com
