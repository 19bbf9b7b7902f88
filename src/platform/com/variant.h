#pragma once
// VARIANT handling: initialising, clearing and coercing the values that
// automation clients pass, as the system's own VariantChangeType does for
// the numeric, boolean and text types: a value of another type is converted
// when it can be, a number out of the target's range is DISP_E_OVERFLOW, a
// value that is not a number (a text that does not parse, a null, an
// object) is DISP_E_TYPEMISMATCH. A VT_BYREF variant is read through its
// pointer.
// Thread rules: none; the functions touch only their arguments.

#include <cstdint>
#include <string>

#include "zanq/zanq_com.h"

namespace zanq::com {

void InitVariant(VARIANT* v);
// Frees what the variant owns (a BSTR, an interface reference) and leaves
// it VT_EMPTY. DISP_E_BADVARTYPE, leaving it as it was, for a type this
// layer never creates (arrays, records).
HRESULT ClearVariant(VARIANT* v);

// An integer in [min, max]; a double rounds half to even, as automation
// rounds.
HRESULT VariantToInteger(const VARIANT& v, int64_t min, int64_t max, int64_t* out);
HRESULT VariantToDouble(const VARIANT& v, double* out);
HRESULT VariantToBool(const VARIANT& v, bool* out);
// Text as UTF-8; numbers in their shortest round-trip form, booleans "True"
// / "False". E_INVALIDARG for a text that is not well-formed UTF-16.
HRESULT VariantToUtf8(const VARIANT& v, std::string* out);

}  // namespace zanq::com
