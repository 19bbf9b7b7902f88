#pragma once
// Decimal: the one exact decimal type for money and ratios.
//
// A signed coefficient with a decimal scale (value = coefficient / 10^scale),
// holding at least 28 significant digits. Arithmetic is exact where the
// result fits; division (and multiplication whose exact result would exceed
// the precision) rounds half away from zero to kMaxSignificantDigits.
// Rounding to n places is half away from zero. Values compare by numeric
// value: 1.50 == 1.5. Text is the plain form: optional '-', digits, optional
// '.' and digits; no exponent on output, no grouping.
// Results beyond +-(10^34 - 1) saturate at that bound (amounts never get
// near it; it keeps an overflow defined instead of wrapping).
// Thread rules: a value type; no shared state.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zanq {

// GCC and clang spell the 128-bit integer as an extension.
__extension__ typedef unsigned __int128 uint128_t;

class Decimal {
 public:
  static constexpr int kMaxSignificantDigits = 34;
  static constexpr int kMaxScale = 34;

  constexpr Decimal() = default;  // 0
  Decimal(int v);                 // NOLINT(google-explicit-constructor)
  Decimal(long v);                // NOLINT(google-explicit-constructor)
  Decimal(long long v);           // NOLINT(google-explicit-constructor)

  // Parses "123", "-0.50", "+7", ".5", "5.", "1e3", "  12.3  " (surrounding
  // blanks are allowed). Returns nullopt for anything else, for an empty
  // text, and for values beyond the precision's range.
  static std::optional<Decimal> Parse(std::string_view text);
  // Nearest decimal with up to 17 significant digits (the shortest text that
  // reads back as the same double); nullopt for NaN or infinity.
  static std::optional<Decimal> FromDouble(double v);
  // The double rounded to `significant_digits` (1..17) significant digits,
  // trailing zeros removed: reading a binary REAL with 15 digits turns
  // 0.30000000000000004 back into 0.3. nullopt for NaN or infinity.
  static std::optional<Decimal> FromDouble(double v, int significant_digits);

  // Plain text: "-12.50" keeps its scale; ToString(2) rounds and pads to 2.
  std::string ToString() const;
  std::string ToString(int places) const;
  double ToDouble() const;
  // Truncates toward zero; nullopt when it does not fit.
  std::optional<int64_t> ToInt64() const;

  // Half away from zero to `places` decimal places (places may be negative:
  // -2 rounds to hundreds). Result scale is max(places, 0), capped at
  // kMaxScale and at what the precision leaves room for when padding.
  Decimal Round(int places) const;
  // Toward zero; scale as for Round.
  Decimal Truncate(int places) const;
  // Largest integer not above the value.
  Decimal Floor() const;

  bool IsZero() const;
  bool IsNegative() const;
  int Sign() const;
  int scale() const { return scale_; }
  Decimal Abs() const;
  // Removes trailing fractional zeros (1.500 -> 1.5).
  Decimal Normalized() const;

  Decimal operator-() const;
  Decimal operator+(const Decimal& o) const;
  Decimal operator-(const Decimal& o) const;
  Decimal operator*(const Decimal& o) const;
  // Division by zero yields nullopt; callers decide what it means.
  std::optional<Decimal> Divide(const Decimal& o) const;
  // REQUIRES: o != 0 (a programmer's guarantee; use Divide otherwise).
  Decimal operator/(const Decimal& o) const;
  Decimal& operator+=(const Decimal& o) { return *this = *this + o; }
  Decimal& operator-=(const Decimal& o) { return *this = *this - o; }
  Decimal& operator*=(const Decimal& o) { return *this = *this * o; }

  bool operator==(const Decimal& o) const;
  std::strong_ordering operator<=>(const Decimal& o) const;

 private:
  // Magnitude and sign kept separately; magnitude < 10^kMaxSignificantDigits
  // fits comfortably in 128 bits (10^34 < 2^113).
  uint128_t magnitude_ = 0;
  bool negative_ = false;
  int scale_ = 0;

  friend struct DecimalAccess;
};

}  // namespace zanq
