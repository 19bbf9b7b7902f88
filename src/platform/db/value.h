#pragma once
// Value: one database value as the system needs it: NULL, an integer (16-,
// 32- and 64-bit columns all travel as int64), an exact decimal, text (UTF-8)
// or a datetime. Used for bound parameters, SELECT ... INTO targets, data-set
// cells and expression results.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/text/datetime.h"
#include "platform/text/decimal.h"

namespace zanq {

enum class ValueType { kNull, kInteger, kDecimal, kText, kDateTime };

const char* ValueTypeName(ValueType t);

class Value {
 public:
  Value() = default;  // NULL
  Value(std::nullopt_t) {}  // NOLINT
  Value(int v) : data_(static_cast<int64_t>(v)) {}  // NOLINT
  Value(long v) : data_(static_cast<int64_t>(v)) {}  // NOLINT
  Value(long long v) : data_(static_cast<int64_t>(v)) {}  // NOLINT
  Value(const Decimal& v) : data_(v) {}  // NOLINT
  Value(std::string v) : data_(std::move(v)) {}  // NOLINT
  Value(const char* v) : data_(std::string(v)) {}  // NOLINT
  Value(const DateTime& v) : data_(v) {}  // NOLINT
  template <typename T>
  Value(const std::optional<T>& v) {  // NOLINT
    if (v) *this = Value(*v);
  }

  ValueType type() const { return static_cast<ValueType>(data_.index()); }
  bool is_null() const { return type() == ValueType::kNull; }

  // Exact accessors. REQUIRES: type() matches.
  int64_t integer() const { return std::get<int64_t>(data_); }
  const Decimal& decimal() const { return std::get<Decimal>(data_); }
  const std::string& text() const { return std::get<std::string>(data_); }
  const DateTime& datetime() const { return std::get<DateTime>(data_); }

  // Converting readers: nullopt for NULL and for values that do not convert
  // (text that is not a number, a datetime read as a number, ...).
  std::optional<int64_t> as_integer() const;   // decimals truncate toward zero
  std::optional<Decimal> as_decimal() const;
  std::optional<DateTime> as_datetime() const; // text parsed by DateTime::Parse
  // Text form: integers and decimals plainly, datetimes "yyyy-mm-dd hh:mm:ss"
  // (with ".fff" only when the milliseconds are not zero); NULL gives "".
  std::string as_text() const;

  bool operator==(const Value& o) const;

 private:
  std::variant<std::monostate, int64_t, Decimal, std::string, DateTime> data_;
};

}  // namespace zanq
