/*
 * Checks how ToClient converts a service value into the form a client reads. A value that does not
 * fit the requested type gives the status the caller supplied for that step, and a fitting one
 * gives S_OK. Text results own a string that Discard has to release.
 */
#include "shell/member_call.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/com/bstr.h"

namespace zanq::shell {
namespace {

// What the service hands back, in the client's form: nothing is wrapped
// around or cut to fit.
TEST(MemberCallTest, ValuesOutsideTheClientsTypeFailWithTheStepsStatus) {
  // Two different made-up values show which of the caller's statuses came back.
  constexpr HRESULT kRange = -1111;
  constexpr HRESULT kText = -2222;
  // I2 has 16 bits and ends at 32767, so 32768 must fail and not wrap to -32768. The I4 cases step
  // just past the 32-bit limits in the same way.
  struct Case {
    const char* label;
    MemberValue value;
    MemberType type;
    HRESULT status;
  } cases[] = {
      {"int within I2", MemberValue(int{-32768}), MemberType::kInt, S_OK},
      {"int above I2", MemberValue(int{32768}), MemberType::kInt, kRange},
      {"int far below I2", MemberValue(int{-70000}), MemberType::kInt, kRange},
      {"long within I4", MemberValue(long{2147483647}), MemberType::kLong, S_OK},
      {"long above I4", MemberValue(long{2147483648L}), MemberType::kLong, kRange},
      {"long below I4", MemberValue(long{-2147483649L}), MemberType::kLong, kRange},
      {"a value of another type", MemberValue(long{1}), MemberType::kInt, kRange},
      {"decimal", MemberValue(*Decimal::Parse("1234.56")), MemberType::kDecimal, S_OK},
      {"text", MemberValue(std::string("医保")), MemberType::kString, S_OK},
      {"boolean", MemberValue(true), MemberType::kBoolean, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClientValue out;
    EXPECT_EQ(ToClient(c.value, c.type, kRange, kText, &out), c.status);
    Discard(out);
  }
  ClientValue amount;
  ASSERT_EQ(ToClient(MemberValue(*Decimal::Parse("1234.56")), MemberType::kDecimal, kRange, kText,
                     &amount),
            S_OK);
  EXPECT_EQ(amount.real, 1234.56);  // the nearest double
  ClientValue text;
  ASSERT_EQ(ToClient(MemberValue(std::string("医保")), MemberType::kString, kRange, kText, &text),
            S_OK);
  EXPECT_EQ(com::BstrView(text.text), u"医保");
  Discard(text);
  // Discard also clears the pointer, so no dangling text remains.
  EXPECT_EQ(text.text, nullptr);
}

}  // namespace
}  // namespace zanq::shell
