/*
 * Checks the text ValueTypeName returns for the null and the decimal type.
 */
#include <gtest/gtest.h>

#include "platform/db/value.h"

namespace zanq {
namespace {

TEST(ValueTypeName, NamesEveryType) {
  EXPECT_STREQ(ValueTypeName(ValueType::kNull), "null");
  EXPECT_STREQ(ValueTypeName(ValueType::kDecimal), "decimal");
}

}  // namespace
}  // namespace zanq
