/*
 * Maps a ValueType to a fixed lower-case name; a number outside the enum falls past the switch to
 * "unknown".
 */
#include "platform/db/value.h"

namespace zanq {

const char* ValueTypeName(ValueType t) {
  switch (t) {
    case ValueType::kNull:
      return "null";
    case ValueType::kInteger:
      return "integer";
    case ValueType::kDecimal:
      return "decimal";
    case ValueType::kText:
      return "text";
    case ValueType::kDateTime:
      return "datetime";
  }
  return "unknown";
}

}  // namespace zanq
