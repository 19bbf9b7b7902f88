// Arithmetic, comparison and pattern matching on Values for the expression
// language. Decimal results are kept below 10^33 in magnitude: every operand
// that passes the checks here leaves room for one more addition or
// multiplication inside the decimal's 34 digits, so no operation can reach
// the decimal's own range limit.

#include <array>
#include <cmath>
#include <string>

#include "platform/dataset/expression_internal.h"

namespace zanq::detail {

const char kDivisionByZero[] = "division by zero";
const char kNumericOverflow[] = "numeric overflow";
const char kTextTooLong[] = "text too long";
const char kPatternTooComplex[] = "like pattern too complex";

namespace {

const Decimal& PowerOfTen(int exponent) {  // 10^exponent for exponent in [-16, 33]
  static const auto* table = [] {
    auto* t = new std::array<Decimal, 50>();
    for (int e = -16; e <= 33; ++e) (*t)[e + 16] = *Decimal::Parse("1e" + std::to_string(e));
    return t;
  }();
  return (*table)[exponent + 16];
}

bool Below(const Decimal& d, const Decimal& limit) { return d.Abs() < limit; }

// Number of digits before the decimal point of |d| (0 when |d| < 1).
int IntegerDigits(const Decimal& d) {
  std::string s = d.Abs().Truncate(0).ToString();
  return s == "0" ? 0 : static_cast<int>(s.size());
}

// For 0 < |d| < 1: the zeros between the point and the first other digit.
int LeadingFractionZeros(const Decimal& d) {
  std::string s = d.Abs().ToString();
  size_t point = s.find('.');
  if (point == std::string::npos) return 0;
  size_t first = s.find_first_not_of('0', point + 1);
  return first == std::string::npos ? 0 : static_cast<int>(first - point - 1);
}

}  // namespace

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool IsNumber(const Value& v) {
  return v.type() == ValueType::kInteger || v.type() == ValueType::kDecimal;
}

Decimal ToDecimal(const Value& v) {
  return v.type() == ValueType::kInteger ? Decimal(static_cast<long long>(v.integer()))
                                         : v.decimal();
}

Value IntegralValue(const Decimal& d) {
  if (d.Truncate(0) == d)
    if (std::optional<int64_t> i = d.ToInt64()) return Value(static_cast<long long>(*i));
  return Value(d);
}

Result<Decimal> CheckedAdd(const Decimal& a, const Decimal& b) {
  const Decimal& limit = PowerOfTen(33);
  // Both below 10^33: the sum is below 2 * 10^33 and the next operation
  // checks it again.
  if (!Below(a, limit) || !Below(b, limit)) return Result<Decimal>::Error(kNumericOverflow);
  return a + b;
}

Result<Decimal> CheckedMultiply(const Decimal& a, const Decimal& b) {
  const Decimal& fast = PowerOfTen(16);
  if (Below(a, fast) && Below(b, fast)) return a * b;  // below 10^32
  const Decimal& one = PowerOfTen(0);
  bool safe = Below(a, one) || Below(b, one) || IntegerDigits(a) + IntegerDigits(b) <= 33;
  if (!safe) return Result<Decimal>::Error(kNumericOverflow);
  Decimal product = a * b;
  if (!Below(product, PowerOfTen(33))) return Result<Decimal>::Error(kNumericOverflow);
  return product;
}

Result<Decimal> CheckedDivide(const Decimal& a, const Decimal& b) {
  if (b.IsZero()) return Result<Decimal>::Error(kDivisionByZero);
  const Decimal& one = PowerOfTen(0);
  bool safe = !Below(b, one) || (Below(a, PowerOfTen(16)) && !Below(b, PowerOfTen(-16))) ||
              IntegerDigits(a) + LeadingFractionZeros(b) + 1 <= 33;
  if (!safe) return Result<Decimal>::Error(kNumericOverflow);
  std::optional<Decimal> q = a.Divide(b);
  if (!q) return Result<Decimal>::Error(kDivisionByZero);
  if (!Below(*q, PowerOfTen(33))) return Result<Decimal>::Error(kNumericOverflow);
  return *q;
}

Result<Value> Power(const Value& base, const Value& exponent) {
  Decimal e = ToDecimal(exponent);
  if (e.Truncate(0) == e) {
    std::optional<int64_t> n = e.ToInt64();
    Decimal b = ToDecimal(base);
    if (!n) {
      // Only 0, 1 and -1 survive an exponent this large.
      if (b.IsZero() && !e.IsNegative()) return Value(0);
      if (b.Abs() == Decimal(1)) return Value(1);
      return Result<Value>::Error(kNumericOverflow);
    }
    uint64_t remaining = *n < 0 ? 0 - static_cast<uint64_t>(*n) : static_cast<uint64_t>(*n);
    if (base.type() == ValueType::kInteger && *n >= 0) {
      int64_t result = 1, square = base.integer();
      uint64_t k = remaining;
      bool overflow = false;
      while (k != 0 && !overflow) {
        if (k & 1) overflow = __builtin_mul_overflow(result, square, &result);
        k >>= 1;
        if (k != 0 && !overflow) overflow = __builtin_mul_overflow(square, square, &square);
      }
      if (!overflow) return Value(static_cast<long long>(result));
    }
    Decimal result(1), square = b;
    while (remaining != 0) {
      if (remaining & 1) {
        Result<Decimal> r = CheckedMultiply(result, square);
        if (!r.ok()) return r.status();
        result = *r;
      }
      remaining >>= 1;
      if (remaining != 0) {
        Result<Decimal> s = CheckedMultiply(square, square);
        if (!s.ok()) return s.status();
        square = *s;
      }
    }
    if (*n < 0) {
      Result<Decimal> r = CheckedDivide(Decimal(1), result);
      if (!r.ok()) return r.status();
      return Value(*r);
    }
    return Value(result);
  }
  // A fractional exponent has no exact decimal answer: computed in binary
  // floating point and read back to 17 significant digits.
  double r = std::pow(ToDecimal(base).ToDouble(), e.ToDouble());
  if (std::isnan(r)) return Result<Value>::Error("invalid power");
  std::optional<Decimal> d = Decimal::FromDouble(r);
  if (!d || !Below(*d, PowerOfTen(33))) return Result<Value>::Error(kNumericOverflow);
  return Value(*d);
}

namespace {

template <typename T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

Status CannotCompare(const Value& a, const Value& b) {
  return Status::Error(std::string("cannot compare ") + ValueTypeName(a.type()) + " with " +
                       ValueTypeName(b.type()));
}

}  // namespace

Result<int> CompareValues(const Value& a, const Value& b) {
  ValueType ta = a.type(), tb = b.type();
  if (ta == ValueType::kInteger && tb == ValueType::kInteger)
    return Order(a.integer(), b.integer());
  if (IsNumber(a) && IsNumber(b)) return Order(ToDecimal(a), ToDecimal(b));
  if (ta == ValueType::kText && tb == ValueType::kText) {
    int c = a.text().compare(b.text());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (ta == ValueType::kDateTime && tb == ValueType::kDateTime)
    return Order(a.datetime(), b.datetime());
  // A text that reads as the other side's kind compares as that kind.
  if (IsNumber(a) && tb == ValueType::kText) {
    if (std::optional<Decimal> d = Decimal::Parse(b.text())) return Order(ToDecimal(a), *d);
  } else if (ta == ValueType::kText && IsNumber(b)) {
    if (std::optional<Decimal> d = Decimal::Parse(a.text())) return Order(*d, ToDecimal(b));
  } else if (ta == ValueType::kDateTime && tb == ValueType::kText) {
    if (std::optional<DateTime> d = DateTime::Parse(b.text())) return Order(a.datetime(), *d);
  } else if (ta == ValueType::kText && tb == ValueType::kDateTime) {
    if (std::optional<DateTime> d = DateTime::Parse(a.text())) return Order(*d, b.datetime());
  }
  return CannotCompare(a, b);
}

namespace {

// Byte offset just past the character starting at i (UTF-8; a stray byte
// counts as one character).
size_t NextChar(std::string_view s, size_t i) {
  ++i;
  int continuation = 0;
  while (i < s.size() && continuation < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
    ++i;
    ++continuation;
  }
  return i;
}

}  // namespace

std::optional<bool> LikeMatch(std::string_view text, std::string_view pattern) {
  size_t t = 0, p = 0;
  size_t star_p = std::string_view::npos, star_t = 0;
  int64_t steps = 0;
  while (t < text.size()) {
    if (++steps > kLikeStepLimit) return std::nullopt;
    if (p < pattern.size() && pattern[p] == '%') {
      star_p = ++p;
      star_t = t;
      continue;
    }
    if (p < pattern.size() && pattern[p] == '_') {
      t = NextChar(text, t);
      ++p;
      continue;
    }
    if (p < pattern.size() && pattern[p] == text[t]) {
      ++t;
      ++p;
      continue;
    }
    if (star_p == std::string_view::npos) return false;
    // Let the last % take one more character and retry from there.
    star_t = NextChar(text, star_t);
    t = star_t;
    p = star_p;
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

}  // namespace zanq::detail
