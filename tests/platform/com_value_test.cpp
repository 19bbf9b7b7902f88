/*
 * Checks the COM value types: BSTR texts, VARIANT coercions and the text form of GUIDs. The texts
 * are built from UTF-8 and read back, so a loss in either direction shows. The coercion tests
 * compare the HRESULT first and the value only on success. Texts allocated here are owned by the
 * test and must be released, either with FreeBstr or by clearing the VARIANT that holds them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"

namespace zanq::com {
namespace {

TEST(BstrTest, TextsCrossLosslessly) {
  struct Case {
    const char* label;
    std::string utf8;
  } cases[] = {
      {"empty", ""},
      {"ascii", "FybxYjs_Zan"},
      {"GBK Chinese", "没有找到流水号：999相关的结算记录"},
      {"outside GBK: CJK extension B", "\xF0\xA0\x80\x80\xF0\xAA\x9A\xB2"},
      {"outside GBK: Hangul and emoji", "한국 \xF0\x9F\x98\x80"},
      {"embedded zero", std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BSTR b = BstrFromUtf8(c.utf8);
    ASSERT_NE(b, nullptr);
    uint32_t prefix;
    // A BSTR points at its first character, with a four-byte length just before it. memcpy reads
    // that length without treating the text's memory as another type.
    std::memcpy(&prefix, reinterpret_cast<unsigned char*>(b) - 4, 4);
    // The prefix counts bytes, BstrLen counts 16-bit units: "a\0b" has 3 units and a prefix of 6.
    // This is how an embedded zero survives.
    EXPECT_EQ(prefix, BstrLen(b) * 2);  // the byte length before the text
    EXPECT_EQ(b[BstrLen(b)], 0);        // and a zero after it
    std::string back;
    ASSERT_TRUE(Utf8FromBstr(b, back));
    EXPECT_EQ(back, c.utf8);
    FreeBstr(b);
  }
}

// Reading back is strict, unlike the replacing UTF-16 conversion: a text that cannot be
// represented exactly fails as a whole.
TEST(BstrTest, AnUnpairedSurrogateIsRefusedNotReplaced) {
  const char16_t cases[][3] = {
      {u'a', 0xD800, u'b'},  // high without low
      {u'a', 0xDC00, u'b'},  // low without high
      {u'a', u'b', 0xD83D},  // high at the end
  };
  for (const auto& units : cases) {
    BSTR b = AllocBstr(units, 3);
    // The preset value shows that a refused text leaves the output untouched, with no partial
    // result such as "a".
    std::string out = "kept";
    EXPECT_FALSE(Utf8FromBstr(b, out));
    EXPECT_EQ(out, "kept");
    FreeBstr(b);
  }
  std::string out = "x";
  EXPECT_TRUE(Utf8FromBstr(nullptr, out));  // a null text is empty
  EXPECT_EQ(out, "");
}

// Only VT_I2 and VT_I4 get their value stored, so those are the types to pass here.
VARIANT Int(VARTYPE vt, int64_t v) {
  VARIANT x;
  InitVariant(&x);
  x.vt = vt;
  if (vt == VT_I2) x.u.iVal = static_cast<SHORT>(v);
  if (vt == VT_I4) x.u.lVal = static_cast<LONG>(v);
  return x;
}
VARIANT Real(double d) {
  VARIANT x;
  InitVariant(&x);
  x.vt = VT_R8;
  x.u.dblVal = d;
  return x;
}
VARIANT Bool(bool b) {
  VARIANT x;
  InitVariant(&x);
  x.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, which is why the coercion of true to an integer below expects -1.
  x.u.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return x;
}

TEST(VariantTest, IntegerCoercion) {
  struct Case {
    const char* label;
    VARIANT v;
    HRESULT hr;
    int64_t value;
  } cases[] = {
      {"I2 to I2", Int(VT_I2, -5), S_OK, -5},
      {"I4 in range", Int(VT_I4, 32767), S_OK, 32767},
      {"I4 above I2", Int(VT_I4, 32768), DISP_E_OVERFLOW, 0},
      {"I4 below I2", Int(VT_I4, -32769), DISP_E_OVERFLOW, 0},
      {"R8 rounds half to even", Real(2.5), S_OK, 2},
      {"R8 rounds half to even, odd", Real(3.5), S_OK, 4},
      {"R8 negative", Real(-1.4), S_OK, -1},
      {"R8 too large", Real(1e10), DISP_E_OVERFLOW, 0},
      {"R8 NaN", Real(std::nan("")), DISP_E_OVERFLOW, 0},
      {"true is -1", Bool(true), S_OK, -1},
      {"false is 0", Bool(false), S_OK, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    int64_t out = 12345;
    // The caller chooses the range, here that of a 16-bit integer: 32767 passes and 32768
    // overflows, although the source type could hold it. Rounding goes to the even neighbour, so
    // 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(VariantToInteger(c.v, INT16_MIN, INT16_MAX, &out), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(out, c.value);
    }
  }
}

TEST(VariantTest, TextCoercionBothWays) {
  struct Case {
    const char* text;
    HRESULT to_int;
    int64_t value;
  } cases[] = {
      {"42", S_OK, 42},
      {"  -7 ", S_OK, -7},
      {"+3", S_OK, 3},
      {"1e2", S_OK, 100},
      {"2.5", S_OK, 2},
      {"70000", DISP_E_OVERFLOW, 0},
      {"", DISP_E_TYPEMISMATCH, 0},
      {"12abc", DISP_E_TYPEMISMATCH, 0},
      {"一", DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VARIANT v;
    InitVariant(&v);
    v.vt = VT_BSTR;
    v.u.bstrVal = BstrFromUtf8(c.text);
    int64_t out = 0;
    // Text is read as a number first and then rounded and range-checked: "1e2" gives 100, "2.5"
    // gives 2 and "70000" overflows. Text that is not wholly a number, the empty one included, is
    // a type mismatch.
    EXPECT_EQ(VariantToInteger(v, INT16_MIN, INT16_MAX, &out), c.to_int);
    if (c.to_int == S_OK) {
      EXPECT_EQ(out, c.value);
    }
    // By reference reads the same value.
    VARIANT ref;
    InitVariant(&ref);
    ref.vt = VT_BYREF | VT_BSTR;
    // ref borrows v's text and owns nothing. It has to be read before v is cleared, and it is not
    // cleared itself.
    ref.u.pbstrVal = &v.u.bstrVal;
    EXPECT_EQ(VariantToInteger(ref, INT16_MIN, INT16_MAX, &out), c.to_int);
    EXPECT_EQ(ClearVariant(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
  }
  std::string text;
  EXPECT_EQ(VariantToUtf8(Int(VT_I4, -12), &text), S_OK);
  EXPECT_EQ(text, "-12");
  EXPECT_EQ(VariantToUtf8(Real(1234.56), &text), S_OK);
  EXPECT_EQ(text, "1234.56");
  EXPECT_EQ(VariantToUtf8(Bool(true), &text), S_OK);
  EXPECT_EQ(text, "True");
  bool flag = false;
  VARIANT t;
  InitVariant(&t);
  t.vt = VT_BSTR;
  t.u.bstrVal = BstrFromUtf8("TRUE");
  EXPECT_EQ(VariantToBool(t, &flag), S_OK);
  EXPECT_TRUE(flag);
  EXPECT_EQ(ClearVariant(&t), S_OK);
  VARIANT null;
  InitVariant(&null);
  null.vt = VT_NULL;
  // Null is neither an empty text nor false: both coercions refuse it.
  EXPECT_EQ(VariantToUtf8(null, &text), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantToBool(null, &flag), DISP_E_TYPEMISMATCH);
}

TEST(GuidTest, RegistryFormRoundTrips) {
  const GUID g = CLSID_n_zanv_dll;
  EXPECT_EQ(GuidToString(g), "{4E74E9E2-17F6-4C02-A475-A5C837B4D6CC}");
  // Lower-case digits are accepted, while the text written is upper case. The refusals below cover
  // missing braces, a digit that is not hexadecimal and a wrong separator.
  auto back = GuidFromString("{4e74e9e2-17f6-4c02-a475-a5c837b4d6cc}");
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(SameGuid(*back, g));
  EXPECT_FALSE(GuidFromString("4E74E9E2-17F6-4C02-A475-A5C837B4D6CC").has_value());
  EXPECT_FALSE(GuidFromString("{4E74E9E2-17F6-4C02-A475-A5C837B4D6CX}").has_value());
  EXPECT_FALSE(GuidFromString("{4E74E9E2+17F6-4C02-A475-A5C837B4D6CC}").has_value());
}

}  // namespace
}  // namespace zanq::com
