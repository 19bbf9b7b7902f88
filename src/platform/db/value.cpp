/*
 * Reads, prints and compares a value by switching on its stored type. An accessor runs only under
 * its matching case, because std::get throws on another alternative. In the optional readers,
 * types that do not convert break out to the closing nullopt.
 */
#include "platform/db/value.h"

namespace zanq {

std::optional<int64_t> Value::as_integer() const {
  switch (type()) {
    case ValueType::kInteger:
      return integer();
    case ValueType::kDecimal:
      return decimal().ToInt64();
    case ValueType::kText: {
      // Text goes through Decimal, so "12.7" reads as 12, just as the decimal 12.7 does.
      auto d = Decimal::Parse(text());
      if (!d) return std::nullopt;
      return d->ToInt64();
    }
    case ValueType::kNull:
    case ValueType::kDateTime:
      break;
  }
  return std::nullopt;
}

std::optional<Decimal> Value::as_decimal() const {
  switch (type()) {
    case ValueType::kInteger:
      return Decimal(static_cast<long long>(integer()));
    case ValueType::kDecimal:
      return decimal();
    case ValueType::kText:
      return Decimal::Parse(text());  // surrounding blanks are accepted there
    case ValueType::kNull:
    case ValueType::kDateTime:
      break;
  }
  return std::nullopt;
}

std::optional<DateTime> Value::as_datetime() const {
  switch (type()) {
    case ValueType::kDateTime:
      return datetime();
    case ValueType::kText:
      return DateTime::Parse(text());
    case ValueType::kNull:
    case ValueType::kInteger:
    case ValueType::kDecimal:
      break;
  }
  return std::nullopt;
}

std::string Value::as_text() const {
  switch (type()) {
    case ValueType::kNull:
      return std::string();
    case ValueType::kInteger:
      return std::to_string(integer());
    case ValueType::kDecimal:
      return decimal().ToString();
    case ValueType::kText:
      return text();
    case ValueType::kDateTime: {
      const DateTime& d = datetime();
      // A millis() of 5000 leaves remainder 0 and prints without a fraction; 5250 leaves 250 and
      // keeps it.
      return d.millis() % 1000 == 0 ? d.ToSecondsString() : d.ToString();
    }
  }
  return std::string();
}

bool Value::operator==(const Value& o) const {
  // No conversion takes place: integer 1 and decimal 1 are unequal. Two NULLs are equal, unlike in
  // SQL.
  if (type() != o.type()) return false;
  switch (type()) {
    case ValueType::kNull:
      return true;
    case ValueType::kInteger:
      return integer() == o.integer();
    case ValueType::kDecimal:
      return decimal() == o.decimal();
    case ValueType::kText:
      return text() == o.text();
    case ValueType::kDateTime:
      return datetime() == o.datetime();
  }
  return false;
}

}  // namespace zanq
