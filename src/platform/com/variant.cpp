/*
 * Coerces automation VARIANTs into an integer, double, bool or UTF-8 text, and initialises and
 * clears them. Each coercion first calls Read, which follows by-reference pointers and sorts the
 * value into one field of a Plain, then branches on the base type. Texts that must become numbers
 * go through ParseNumber, and VariantToBool falls back on VariantToDouble for what is neither a
 * boolean nor the words true and false. Coercions only borrow the variant's string or pointer;
 * ClearVariant is what releases ownership.
 */
#include "platform/com/variant.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/com/bstr.h"

namespace zanq::com {
namespace {

// The value a variant carries, read through VT_BYREF (and a by-reference
// VARIANT) so the coercions see one shape.
struct Plain {
  VARTYPE vt = VT_EMPTY;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  bool b = false;
  BSTR s = nullptr;
};

// Fills the one field of p that matches the base type: i for integers up to 64 bits signed, u for
// VT_UI8, d for floats, b for booleans, s for a borrowed BSTR. False means the type is not handled
// or a needed pointer is null, which callers report as DISP_E_TYPEMISMATCH. VT_NULL succeeds here,
// and the callers turn it down by finding no branch for it.
bool Read(const VARIANT& v, Plain* p) {
  const VARIANT* cur = &v;
  // A by-reference VARIANT holds the value one level down (once).
  if (cur->vt == (VT_BYREF | VT_VARIANT)) {
    if (cur->u.pvarVal == nullptr) return false;
    cur = cur->u.pvarVal;
  }
  const bool byref = (cur->vt & VT_BYREF) != 0;
  const VARTYPE base = cur->vt & ~VT_BYREF;
  if (byref && cur->u.byref == nullptr) return false;
  // The pointer is dereferenced only under VT_BYREF; for a direct value the same union bytes are
  // data, not an address.
  auto get = [&](auto field, auto ptr) { return byref ? *ptr : field; };
  p->vt = base;
  switch (base) {
    case VT_EMPTY:
    case VT_NULL:
      return !byref;
    case VT_I1:
      // The union field is an unsigned byte, so the cast restores the sign: 0xFF becomes -1, not
      // 255.
      p->i = static_cast<int8_t>(get(cur->u.bVal, cur->u.pbVal));
      return true;
    case VT_UI1:
      p->i = get(cur->u.bVal, cur->u.pbVal);
      return true;
    case VT_I2:
      p->i = get(cur->u.iVal, cur->u.piVal);
      return true;
    case VT_UI2:
      p->i = static_cast<uint16_t>(get(cur->u.iVal, cur->u.piVal));
      return true;
    case VT_I4:
    case VT_INT:
      p->i = get(cur->u.lVal, cur->u.plVal);
      return true;
    case VT_UI4:
    case VT_UINT:
      // Going through uint32_t first stops sign extension: the bits 0xFFFFFFFF widen to 4294967295
      // instead of -1.
      p->i = static_cast<uint32_t>(get(cur->u.lVal, cur->u.plVal));
      return true;
    case VT_I8:
      p->i = byref ? *static_cast<const LONGLONG*>(cur->u.byref) : cur->u.llVal;
      return true;
    case VT_UI8:
      p->u = byref ? *static_cast<const ULONGLONG*>(cur->u.byref)
                   : static_cast<ULONGLONG>(cur->u.llVal);
      return true;
    case VT_R4:
      p->d = get(cur->u.fltVal, cur->u.pfltVal);
      return true;
    case VT_R8:
      p->d = get(cur->u.dblVal, cur->u.pdblVal);
      return true;
    case VT_BOOL:
      p->b = get(cur->u.boolVal, cur->u.pboolVal) != VARIANT_FALSE;
      return true;
    case VT_BSTR:
      p->s = get(cur->u.bstrVal, cur->u.pbstrVal);
      return true;
    default:
      return false;
  }
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole trimmed text must be one number: " 1e3 " gives 1000, while "12abc" leaves characters
// unread and is a type mismatch. out is written only on success.
HRESULT ParseNumber(BSTR s, double* out) {
  std::string utf8;
  if (!Utf8FromBstr(s, utf8)) return DISP_E_TYPEMISMATCH;
  std::string_view t = Trim(utf8);
  // std::from_chars accepts a leading minus but no plus, so "+7" needs its sign removed first.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return DISP_E_TYPEMISMATCH;
  double d = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  // from_chars also reads "inf" and "nan"; the finite test rejects them as texts that are not
  // numbers.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(d)) {
    return DISP_E_TYPEMISMATCH;
  }
  *out = d;
  return S_OK;
}

// True for the types whose value Read leaves in Plain::i. VT_UI8 is absent because its value is in
// Plain::u, so callers need a separate branch for it.
bool IsNumeric(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
      return true;
    default:
      return false;
  }
}

}  // namespace

void InitVariant(VARIANT* v) {
  if (v == nullptr) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT ClearVariant(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  // A by-reference variant does not own its target, so nothing is released and only the variant
  // itself is reset.
  if ((v->vt & VT_BYREF) == 0) {
    switch (v->vt) {
      case VT_BSTR:
        FreeBstr(v->u.bstrVal);
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (v->u.punkVal != nullptr) v->u.punkVal->lpVtbl->Release(v->u.punkVal);
        break;
      default:
        // Returning before InitVariant keeps the contents intact, so whoever created the
        // unsupported type can still free it.
        if ((v->vt & VT_ARRAY) != 0 || v->vt > VT_UINT) return DISP_E_BADVARTYPE;
        break;
    }
  }
  InitVariant(v);
  return S_OK;
}

// Writes out only on S_OK. Integers go straight to the range check at the end, while floats and
// texts are rounded first.
HRESULT VariantToInteger(const VARIANT& v, int64_t min, int64_t max, int64_t* out) {
  Plain p;
  if (!Read(v, &p)) return DISP_E_TYPEMISMATCH;
  int64_t value = 0;
  double d = 0;
  bool from_double = false;
  if (p.vt == VT_EMPTY) {
    value = 0;
  } else if (IsNumeric(p.vt)) {
    value = p.i;
  } else if (p.vt == VT_UI8) {
    // Compared as unsigned before the cast, since a value above INT64_MAX would turn negative and
    // could pass the check below.
    if (p.u > static_cast<uint64_t>(max)) return DISP_E_OVERFLOW;
    value = static_cast<int64_t>(p.u);
  } else if (p.vt == VT_BOOL) {
    // Automation's true is -1 (all bits set), so a true boolean overflows when min is 0.
    value = p.b ? -1 : 0;
  } else if (p.vt == VT_R4 || p.vt == VT_R8) {
    d = p.d;
    from_double = true;
  } else if (p.vt == VT_BSTR) {
    HRESULT hr = ParseNumber(p.s, &d);
    if (hr != S_OK) return hr;
    from_double = true;
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  if (from_double) {
    // NaN compares false with both bounds and would slip through the range test into the cast.
    if (!std::isfinite(d)) return DISP_E_OVERFLOW;
    // Rounding comes before the range test: with a maximum of 255, 255.4 becomes 255 and fits,
    // while 255.5 becomes 256 and overflows.
    d = std::nearbyint(d);  // the default rounding: half to even
    if (d < static_cast<double>(min) || d > static_cast<double>(max)) return DISP_E_OVERFLOW;
    value = static_cast<int64_t>(d);
  }
  if (value < min || value > max) return DISP_E_OVERFLOW;
  *out = value;
  return S_OK;
}

HRESULT VariantToDouble(const VARIANT& v, double* out) {
  Plain p;
  if (!Read(v, &p)) return DISP_E_TYPEMISMATCH;
  if (p.vt == VT_EMPTY) {
    *out = 0;
  } else if (IsNumeric(p.vt)) {
    *out = static_cast<double>(p.i);
  } else if (p.vt == VT_UI8) {
    *out = static_cast<double>(p.u);
  } else if (p.vt == VT_BOOL) {
    *out = p.b ? -1.0 : 0.0;
  } else if (p.vt == VT_R4 || p.vt == VT_R8) {
    if (!std::isfinite(p.d)) return DISP_E_OVERFLOW;
    *out = p.d;
  } else if (p.vt == VT_BSTR) {
    return ParseNumber(p.s, out);
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

HRESULT VariantToBool(const VARIANT& v, bool* out) {
  Plain p;
  if (!Read(v, &p)) return DISP_E_TYPEMISMATCH;
  if (p.vt == VT_BOOL) {
    *out = p.b;
    return S_OK;
  }
  if (p.vt == VT_BSTR) {
    std::string utf8;
    if (!Utf8FromBstr(p.s, utf8)) return DISP_E_TYPEMISMATCH;
    std::string_view t = Trim(utf8);
    auto same = [](std::string_view a, std::string_view b) {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        // Setting bit 0x20 lower-cases ASCII letters, so b must be given in lower case.
        if ((a[i] | 0x20) != b[i]) return false;
      }
      return true;
    };
    if (same(t, "true")) {
      *out = true;
      return S_OK;
    }
    if (same(t, "false")) {
      *out = false;
      return S_OK;
    }
  }
  double d = 0;
  // Other texts must parse as numbers: "2" is true, "0" is false and "yes" is a type mismatch. An
  // empty variant reads as 0, hence false.
  HRESULT hr = VariantToDouble(v, &d);
  if (hr != S_OK) return hr;
  *out = d != 0;
  return S_OK;
}

HRESULT VariantToUtf8(const VARIANT& v, std::string* out) {
  Plain p;
  if (!Read(v, &p)) return DISP_E_TYPEMISMATCH;
  char buf[64];
  if (p.vt == VT_EMPTY) {
    out->clear();
  } else if (p.vt == VT_BSTR) {
    if (!Utf8FromBstr(p.s, *out)) return E_INVALIDARG;
  } else if (IsNumeric(p.vt)) {
    auto r = std::to_chars(buf, buf + sizeof buf, p.i);
    out->assign(buf, r.ptr);
  } else if (p.vt == VT_UI8) {
    auto r = std::to_chars(buf, buf + sizeof buf, p.u);
    out->assign(buf, r.ptr);
  } else if (p.vt == VT_R4 || p.vt == VT_R8) {
    // Text has no agreed form for infinity or NaN here, so they count as a type mismatch, unlike
    // the overflow reported by the numeric coercions.
    if (!std::isfinite(p.d)) return DISP_E_TYPEMISMATCH;
    auto r = std::to_chars(buf, buf + sizeof buf, p.d);
    out->assign(buf, r.ptr);
  } else if (p.vt == VT_BOOL) {
    *out = p.b ? "True" : "False";
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

}  // namespace zanq::com
