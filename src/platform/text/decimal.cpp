#include "platform/text/decimal.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>

namespace zanq {

namespace {

constexpr int kDigits = Decimal::kMaxSignificantDigits;

// 10^0 .. 10^38 (10^38 is the largest power of ten below 2^128).
constexpr auto kPow10 = [] {
  struct Table {
    uint128_t v[39];
  } t{};
  t.v[0] = 1;
  for (int i = 1; i < 39; ++i) t.v[i] = t.v[i - 1] * 10;
  return t;
}();

inline uint128_t Pow10(int k) { return kPow10.v[k]; }

constexpr uint128_t kLimit = kPow10.v[kDigits];  // magnitudes stay below this
constexpr uint64_t kPow10_19 = 10'000'000'000'000'000'000ULL;

// (hi:lo) / d for hi < d, in one hardware division where there is one
// (the compiler's generic 128-bit division is several times slower).
inline uint64_t Div128By64(uint64_t hi, uint64_t lo, uint64_t d, uint64_t* rem) {
#if defined(__x86_64__)
  uint64_t q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  *rem = r;
  return q;
#else
  uint128_t n = (static_cast<uint128_t>(hi) << 64) | lo;
  *rem = static_cast<uint64_t>(n % d);
  return static_cast<uint64_t>(n / d);
#endif
}

// x /= d; returns the remainder. REQUIRES: d != 0.
inline uint64_t DivRem(uint128_t& x, uint64_t d) {
  uint64_t hi = static_cast<uint64_t>(x >> 64), lo = static_cast<uint64_t>(x);
  uint64_t qhi = hi / d, rem;
  uint64_t qlo = Div128By64(hi % d, lo, d, &rem);
  x = (static_cast<uint128_t>(qhi) << 64) | qlo;
  return rem;
}

// Exact division by 5^k through the inverse of 5^k modulo 2^128: x is a
// multiple of 5^k exactly when x * inverse <= (2^128 - 1) / 5^k, and then
// that product is the quotient. Multiplications only; used to strip
// trailing zeros, which the hardware divider makes slow otherwise.
struct Pow5Inverse {
  uint128_t inverse, max_quotient;
};
constexpr Pow5Inverse MakePow5Inverse(int k) {
  uint128_t p = 1;
  for (int i = 0; i < k; ++i) p *= 5;
  uint128_t x = p;  // correct to 3 bits for odd p; each step doubles that
  for (int i = 0; i < 7; ++i) x *= 2 - p * x;
  return {x, ~static_cast<uint128_t>(0) / p};
}
constexpr Pow5Inverse kPow5Inverse[] = {MakePow5Inverse(1), MakePow5Inverse(2), MakePow5Inverse(4),
                                        MakePow5Inverse(8), MakePow5Inverse(16)};

inline int TrailingZeroBits(uint128_t x) {
  uint64_t lo = static_cast<uint64_t>(x);
  if (lo != 0) return __builtin_ctzll(lo);
  uint64_t hi = static_cast<uint64_t>(x >> 64);
  return hi == 0 ? 128 : 64 + __builtin_ctzll(hi);
}

inline int BitLength(uint128_t x) {
  uint64_t hi = static_cast<uint64_t>(x >> 64);
  if (hi != 0) return 128 - __builtin_clzll(hi);
  uint64_t lo = static_cast<uint64_t>(x);
  return lo == 0 ? 0 : 64 - __builtin_clzll(lo);
}

// Number of decimal digits; 0 for 0.
inline int DigitCount(uint128_t x) {
  if (x == 0) return 0;
  int d = (BitLength(x) * 1233) >> 12;  // floor(bits * log10(2)), maybe one short
  if (d < 39 && x >= Pow10(d)) ++d;
  return d;
}

// Unsigned 256-bit integer, four 64-bit limbs, least significant first.
// Only what decimal arithmetic needs: products of two magnitudes, alignment
// by powers of ten and division back down.
struct U256 {
  uint64_t w[4] = {0, 0, 0, 0};

  U256() = default;
  explicit U256(uint128_t x) {
    w[0] = static_cast<uint64_t>(x);
    w[1] = static_cast<uint64_t>(x >> 64);
  }
  bool FitsU128() const { return w[2] == 0 && w[3] == 0; }
  uint128_t Low128() const { return (static_cast<uint128_t>(w[1]) << 64) | w[0]; }
  bool IsZero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
  int BitLength() const {
    for (int i = 3; i >= 0; --i)
      if (w[i] != 0) return i * 64 + 64 - __builtin_clzll(w[i]);
    return 0;
  }
  bool Bit(int i) const { return (w[i / 64] >> (i % 64)) & 1; }
};

inline int Compare(const U256& a, const U256& b) {
  for (int i = 3; i >= 0; --i) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  }
  return 0;
}

inline U256 Add(const U256& a, const U256& b) {
  U256 r;
  unsigned carry = 0;
  for (int i = 0; i < 4; ++i) {
    uint128_t s = static_cast<uint128_t>(a.w[i]) + b.w[i] + carry;
    r.w[i] = static_cast<uint64_t>(s);
    carry = static_cast<unsigned>(s >> 64);
  }
  return r;
}

// REQUIRES: a >= b
inline U256 Sub(const U256& a, const U256& b) {
  U256 r;
  uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    uint128_t d = static_cast<uint128_t>(a.w[i]) - b.w[i] - borrow;
    r.w[i] = static_cast<uint64_t>(d);
    borrow = (d >> 64) != 0 ? 1 : 0;
  }
  return r;
}

// REQUIRES: the product fits in 256 bits.
inline U256 MulSmall(const U256& a, uint64_t m) {
  U256 r;
  uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    uint128_t p = static_cast<uint128_t>(a.w[i]) * m + carry;
    r.w[i] = static_cast<uint64_t>(p);
    carry = static_cast<uint64_t>(p >> 64);
  }
  return r;
}

inline U256 Mul128(uint128_t a, uint128_t b) {
  const uint64_t a0 = static_cast<uint64_t>(a), a1 = static_cast<uint64_t>(a >> 64);
  const uint64_t b0 = static_cast<uint64_t>(b), b1 = static_cast<uint64_t>(b >> 64);
  U256 r;
  uint128_t p00 = static_cast<uint128_t>(a0) * b0;
  uint128_t p01 = static_cast<uint128_t>(a0) * b1;
  uint128_t p10 = static_cast<uint128_t>(a1) * b0;
  uint128_t p11 = static_cast<uint128_t>(a1) * b1;
  r.w[0] = static_cast<uint64_t>(p00);
  uint128_t mid = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
  r.w[1] = static_cast<uint64_t>(mid);
  uint128_t high = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + p11;
  r.w[2] = static_cast<uint64_t>(high);
  r.w[3] = static_cast<uint64_t>(high >> 64);
  return r;
}

// REQUIRES: the product fits in 256 bits.
inline U256 MulPow10(U256 a, int k) {
  while (k >= 19) {
    a = MulSmall(a, kPow10_19);
    k -= 19;
  }
  if (k > 0) a = MulSmall(a, static_cast<uint64_t>(Pow10(k)));
  return a;
}

// Divides in place; returns the remainder. REQUIRES: d != 0.
inline uint64_t DivSmall(U256& a, uint64_t d) {
  int top = 3;
  while (top > 0 && a.w[top] == 0) --top;  // leading zero limbs stay zero
  uint64_t rem = 0;
  for (int i = top; i >= 0; --i) a.w[i] = Div128By64(rem, a.w[i], d, &rem);
  return rem;
}

int DigitCount(const U256& x) {
  if (x.FitsU128()) return DigitCount(x.Low128());
  // x >= 2^128 > 10^38: estimate from the bit length, then compare with
  // 10^d = 10^38 * 10^(d-38), which is at most one short.
  int d = (x.BitLength() * 1233) >> 12;
  if (d >= 77) return 78;  // 2^256 < 10^78
  if (Compare(x, Mul128(Pow10(38), Pow10(d - 38))) >= 0) ++d;
  return d;
}

// x / 10^k rounded half away from zero: the remainder decides, and beyond
// 19 places only its upper part can reach the half.
U256 RoundDivPow10(U256 x, int k) {
  if (k <= 0) return x;
  if (k > 78) return U256();  // 2^256 < 10^78: everything is dropped
  bool up;
  if (k <= 19) {
    uint64_t r = DivSmall(x, static_cast<uint64_t>(Pow10(k)));
    up = r >= 5 * static_cast<uint64_t>(Pow10(k - 1));
  } else {
    while (k > 38) {  // digits below the top 38 dropped places cannot reach the half
      DivSmall(x, kPow10_19);
      k -= 19;
    }
    if (k > 19) {
      DivSmall(x, kPow10_19);
      uint64_t r = DivSmall(x, static_cast<uint64_t>(Pow10(k - 19)));
      up = r >= 5 * static_cast<uint64_t>(Pow10(k - 20));
    } else {
      uint64_t r = DivSmall(x, static_cast<uint64_t>(Pow10(k)));
      up = r >= 5 * static_cast<uint64_t>(Pow10(k - 1));
    }
  }
  if (up) x = Add(x, U256(1));
  return x;
}

// Quotient of n / d where the quotient is known to fit in 128 bits;
// `rem` receives the remainder. REQUIRES: d != 0.
uint128_t DivU256(const U256& n, uint128_t d, uint128_t* rem) {
  if ((d >> 64) == 0) {
    if (n.FitsU128()) {
      uint128_t q = n.Low128();
      *rem = DivRem(q, static_cast<uint64_t>(d));
      return q;
    }
    U256 q = n;
    *rem = DivSmall(q, static_cast<uint64_t>(d));
    return q.Low128();
  }
  if (n.FitsU128()) {
    uint128_t a = n.Low128();
    *rem = a % d;
    return a / d;
  }
  // Shift-subtract; d >= 2^64 and the quotient stays below 2^128, so the
  // running remainder (< d < 2^114 for our operands) never overflows.
  uint128_t r = 0, q = 0;
  for (int i = n.BitLength() - 1; i >= 0; --i) {
    r = (r << 1) | (n.Bit(i) ? 1 : 0);
    if (r >= d) {
      r -= d;
      if (i < 128) q |= static_cast<uint128_t>(1) << i;
    }
  }
  *rem = r;
  return q;
}

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

// Builds values from parts; the only place that writes the fields besides
// the constructors. Keeps the invariants: magnitude < 10^34, 0 <= scale <= 34,
// zero is never negative.
struct DecimalAccess {
  static Decimal Make(uint128_t magnitude, bool negative, int scale) {
    assert(magnitude < kLimit && scale >= 0 && scale <= Decimal::kMaxScale);
    Decimal d;
    d.magnitude_ = magnitude;
    d.negative_ = negative && magnitude != 0;
    d.scale_ = scale;
    return d;
  }

  // Beyond the range the magnitude saturates at the largest value; amounts
  // never come near 10^34, so this only keeps a programming error defined.
  static Decimal Saturated(bool negative) { return Make(kLimit - 1, negative, 0); }

  // Rounds an exact (possibly too wide) result to the precision and the
  // largest scale.
  static Decimal Reduce(U256 x, int scale, bool negative) {
    int nd = DigitCount(x);
    int drop = std::max({0, nd - kDigits, scale - Decimal::kMaxScale});
    if (drop > 0) {
      x = RoundDivPow10(x, drop);
      scale -= drop;
    }
    if (scale < 0 || !x.FitsU128()) return Saturated(negative);
    uint128_t m = x.Low128();
    if (m >= kLimit) {  // rounding carried into one more digit
      if (scale == 0) return Saturated(negative);
      m /= 10;
      --scale;
    }
    return Make(m, negative, scale);
  }

  static uint128_t magnitude(const Decimal& d) { return d.magnitude_; }

  // |a| <=> |b| by value.
  static int CompareMagnitude(const Decimal& a, const Decimal& b) {
    uint128_t x = a.magnitude_, y = b.magnitude_;
    if (a.scale_ != b.scale_) {
      int d = a.scale_ - b.scale_;
      if (d < 0) {
        if (x < Pow10(38 + d)) {
          x *= Pow10(-d);
        } else {
          return Compare(MulPow10(U256(x), -d), U256(y));
        }
      } else {
        if (y < Pow10(38 - d)) {
          y *= Pow10(d);
        } else {
          return Compare(U256(x), MulPow10(U256(y), d));
        }
      }
    }
    return x < y ? -1 : (x > y ? 1 : 0);
  }

  static Decimal AddSigned(const Decimal& a, uint128_t bm, bool bneg, int bs) {
    int scale = std::max(a.scale_, bs);
    int da = scale - a.scale_, db = scale - bs;
    uint128_t x = a.magnitude_, y = bm;
    if (x < Pow10(38 - da) && y < Pow10(38 - db)) {
      x *= Pow10(da);
      y *= Pow10(db);
      uint128_t r;
      bool neg;
      if (a.negative_ == bneg) {
        r = x + y;  // < 2 * 10^38 < 2^128
        neg = bneg;
      } else if (x >= y) {
        r = x - y;
        neg = a.negative_;
      } else {
        r = y - x;
        neg = bneg;
      }
      if (r < kLimit) return Make(r, neg, scale);
      return Reduce(U256(r), scale, neg);
    }
    U256 X = MulPow10(U256(x), da), Y = MulPow10(U256(y), db);
    if (a.negative_ == bneg) return Reduce(Add(X, Y), scale, bneg);
    if (Compare(X, Y) >= 0) return Reduce(Sub(X, Y), scale, a.negative_);
    return Reduce(Sub(Y, X), scale, bneg);
  }

  // Drops digits beyond `places` (rounding half away from zero when asked)
  // or pads with zeros up to `places`.
  static Decimal Rescale(const Decimal& v, int places, bool round) {
    places = std::min(places, Decimal::kMaxScale);
    uint128_t m = v.magnitude_;
    if (places >= v.scale_) {
      int pad = places - v.scale_;
      if (pad == 0) return v;
      // Pad as far as the precision allows.
      int room = kDigits - DigitCount(m);
      if (pad > room) pad = room;
      return Make(m * Pow10(pad), v.negative_, v.scale_ + pad);
    }
    int drop = v.scale_ - places;  // >= 1
    uint128_t q = 0;
    if (drop <= 19) {
      q = m;
      uint64_t r = DivRem(q, static_cast<uint64_t>(Pow10(drop)));
      if (round && r >= 5 * static_cast<uint64_t>(Pow10(drop - 1))) ++q;
    } else if (drop <= 38) {
      q = m / Pow10(drop);
      if (round && m % Pow10(drop) >= 5 * Pow10(drop - 1)) ++q;
    }
    int scale = places;
    if (places < 0) {
      int up = -places;
      if (q != 0) {
        if (up >= kDigits || q >= Pow10(kDigits - up)) return Saturated(v.negative_);
        q *= Pow10(up);
      }
      scale = 0;
    } else if (q >= kLimit) {
      return Saturated(v.negative_);
    }
    return Make(q, v.negative_, scale);
  }
};

Decimal::Decimal(int v) : Decimal(static_cast<long long>(v)) {}
Decimal::Decimal(long v) : Decimal(static_cast<long long>(v)) {}
Decimal::Decimal(long long v) {
  negative_ = v < 0;
  // Negate in unsigned arithmetic so that the most negative value works.
  uint64_t u = static_cast<uint64_t>(v);
  magnitude_ = negative_ ? (~u + 1) : u;
}

std::optional<Decimal> Decimal::Parse(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  if (b == e) return std::nullopt;
  size_t i = b;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  // The first kDigits + 1 significant digits are kept: the extra one decides
  // the rounding, everything after it cannot change a half-away result.
  char kept[kDigits + 1];
  int64_t sig = 0;    // significant digits seen (leading zeros skipped)
  int64_t power = 0;  // value = digits * 10^power
  bool any_digit = false, point = false;
  for (; i < e; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      if (point) --power;
      if (sig == 0 && c == '0') continue;
      if (sig < kDigits + 1) kept[sig] = c;
      ++sig;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return std::nullopt;
  if (i < e && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < e && (text[i] == '+' || text[i] == '-')) {
      exp_negative = text[i] == '-';
      ++i;
    }
    if (i == e) return std::nullopt;
    int64_t exp = 0;
    for (; i < e; ++i) {
      char c = text[i];
      if (c < '0' || c > '9') return std::nullopt;
      if (exp < 1'000'000'000) exp = exp * 10 + (c - '0');
    }
    power += exp_negative ? -exp : exp;
  }
  if (i != e) return std::nullopt;

  if (sig == 0) {
    return DecimalAccess::Make(0, false,
                               static_cast<int>(std::clamp<int64_t>(-power, 0, kMaxScale)));
  }
  if (sig + power > kDigits) return std::nullopt;  // too many integer digits
  int64_t drop = std::max<int64_t>({0, sig - kDigits, -power - kMaxScale});
  int64_t keep = sig - drop;
  uint128_t m = 0;
  if (keep >= 0) {
    for (int64_t k = 0; k < keep; ++k) m = m * 10 + static_cast<unsigned>(kept[k] - '0');
    if (drop > 0 && kept[keep] >= '5') ++m;
  }
  power += drop;
  if (m >= kLimit) {
    if (power >= 0) return std::nullopt;
    m /= 10;
    ++power;
  }
  if (power > 0) m *= Pow10(static_cast<int>(power));
  return DecimalAccess::Make(m, negative, power < 0 ? static_cast<int>(-power) : 0);
}

std::optional<Decimal> Decimal::FromDouble(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  if (r.ec != std::errc()) return std::nullopt;
  auto d = Parse(std::string_view(buf, r.ptr - buf));  // rejects "inf", "nan"
  if (!d) return std::nullopt;
  return d->Normalized();
}

std::optional<Decimal> Decimal::FromDouble(double v, int significant_digits) {
  significant_digits = std::clamp(significant_digits, 1, 17);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific,
                         significant_digits - 1);
  if (r.ec != std::errc()) return std::nullopt;
  auto d = Parse(std::string_view(buf, r.ptr - buf));
  if (!d) return std::nullopt;
  return d->Normalized();
}

std::string Decimal::ToString() const {
  char digits[40];
  int n = 0;
  uint128_t m = magnitude_;
  // Peel 19 digits at a time so that most of the work is 64-bit division.
  do {
    uint64_t chunk;
    bool more = m >= kPow10_19;
    if (more) {
      chunk = DivRem(m, kPow10_19);
    } else {
      chunk = static_cast<uint64_t>(m);
      m = 0;
    }
    int produced = 0;
    do {
      digits[n++] = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
      ++produced;
    } while (chunk != 0 || (more && produced < 19));
  } while (m != 0);
  // digits[] holds the coefficient least significant first.
  std::string out;
  out.reserve(static_cast<size_t>(n + scale_ + 3));
  if (negative_) out.push_back('-');
  if (n <= scale_) {
    out.append("0.");
    out.append(static_cast<size_t>(scale_ - n), '0');
    for (int k = n - 1; k >= 0; --k) out.push_back(digits[k]);
  } else {
    for (int k = n - 1; k >= 0; --k) {
      out.push_back(digits[k]);
      if (k == scale_ && k != 0) out.push_back('.');
    }
  }
  return out;
}

std::string Decimal::ToString(int places) const { return Round(places).ToString(); }

double Decimal::ToDouble() const {
  static constexpr double kExact10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  double r;
  if (magnitude_ < (static_cast<uint128_t>(1) << 53) && scale_ <= 22) {
    // Both operands are exact doubles: one correctly rounded division.
    r = static_cast<double>(static_cast<uint64_t>(magnitude_)) / kExact10[scale_];
    return negative_ ? -r : r;
  }
  std::string s = ToString();
  std::from_chars(s.data(), s.data() + s.size(), r);
  return r;
}

std::optional<int64_t> Decimal::ToInt64() const {
  uint128_t q = magnitude_;
  if (scale_ <= 19) {
    DivRem(q, static_cast<uint64_t>(Pow10(scale_)));
  } else {
    q /= Pow10(scale_);
  }
  constexpr uint128_t kMaxPositive = static_cast<uint128_t>(INT64_MAX);
  if (negative_) {
    if (q > kMaxPositive + 1) return std::nullopt;
    return static_cast<int64_t>(~static_cast<uint64_t>(q) + 1);
  }
  if (q > kMaxPositive) return std::nullopt;
  return static_cast<int64_t>(q);
}

Decimal Decimal::Round(int places) const { return DecimalAccess::Rescale(*this, places, true); }

Decimal Decimal::Truncate(int places) const { return DecimalAccess::Rescale(*this, places, false); }

Decimal Decimal::Floor() const {
  Decimal t = Truncate(0);
  if (negative_ && t != *this) return t - Decimal(1);
  return t;
}

bool Decimal::IsZero() const { return magnitude_ == 0; }
bool Decimal::IsNegative() const { return negative_; }
int Decimal::Sign() const { return magnitude_ == 0 ? 0 : (negative_ ? -1 : 1); }

Decimal Decimal::Abs() const { return DecimalAccess::Make(magnitude_, false, scale_); }

Decimal Decimal::Normalized() const {
  uint128_t m = magnitude_;
  int s = scale_;
  if (m == 0) return Decimal();
  // Strip zeros in halving steps (a quotient like 411.52000...0 carries
  // dozens of them): m / 10^k = (m >> k) / 5^k, possible only while m has k
  // trailing zero bits.
  int limit = std::min(s, TrailingZeroBits(m));
  static constexpr int kSteps[] = {1, 2, 4, 8, 16};
  for (int i = 4; i >= 0; --i) {
    const int step = kSteps[i];
    while (limit >= step) {
      uint128_t q = (m >> step) * kPow5Inverse[i].inverse;
      if (q > kPow5Inverse[i].max_quotient) break;
      m = q;
      s -= step;
      limit -= step;
    }
  }
  return DecimalAccess::Make(m, negative_, s);
}

Decimal Decimal::operator-() const { return DecimalAccess::Make(magnitude_, !negative_, scale_); }

Decimal Decimal::operator+(const Decimal& o) const {
  return DecimalAccess::AddSigned(*this, o.magnitude_, o.negative_, o.scale_);
}

Decimal Decimal::operator-(const Decimal& o) const {
  return DecimalAccess::AddSigned(*this, o.magnitude_, !o.negative_ && o.magnitude_ != 0, o.scale_);
}

Decimal Decimal::operator*(const Decimal& o) const {
  bool neg = negative_ != o.negative_;
  int scale = scale_ + o.scale_;
  if ((magnitude_ >> 64) == 0 && (o.magnitude_ >> 64) == 0) {
    uint128_t p = static_cast<uint128_t>(static_cast<uint64_t>(magnitude_)) *
                  static_cast<uint64_t>(o.magnitude_);
    if (p < kLimit && scale <= kMaxScale) return DecimalAccess::Make(p, neg, scale);
    return DecimalAccess::Reduce(U256(p), scale, neg);
  }
  return DecimalAccess::Reduce(Mul128(magnitude_, o.magnitude_), scale, neg);
}

std::optional<Decimal> Decimal::Divide(const Decimal& o) const {
  if (o.magnitude_ == 0) return std::nullopt;
  if (magnitude_ == 0) return Decimal();
  bool neg = negative_ != o.negative_;
  const uint128_t a = magnitude_, b = o.magnitude_;
  const int na = DigitCount(a), nb = DigitCount(b);
  // The quotient lies in [10^(lead-1), 10^lead); lead follows from the digit
  // positions of the operands and from comparing their leading digits.
  bool a_mantissa_ge = na >= nb ? a >= b * Pow10(na - nb) : a * Pow10(nb - na) >= b;
  int lead = (na - scale_) - (nb - o.scale_) + (a_mantissa_ge ? 1 : 0);
  if (lead > kDigits) return DecimalAccess::Saturated(neg);
  int scale = std::min(kMaxScale, kDigits - lead);
  // Numerator scaled so that the integer quotient has exactly the wanted
  // digits; the exponent is never negative (see the digit count above) and
  // the numerator stays below 10^68.
  int e = scale - scale_ + o.scale_;
  assert(e >= 0);
  U256 n = MulPow10(U256(a), e);
  uint128_t rem;
  uint128_t q = DivU256(n, b, &rem);
  if (rem >= b - rem) ++q;  // 2 * rem >= b, half away from zero
  if (q >= kLimit) {
    if (scale == 0) return DecimalAccess::Saturated(neg);
    q /= 10;
    --scale;
  }
  return DecimalAccess::Make(q, neg, scale).Normalized();
}

Decimal Decimal::operator/(const Decimal& o) const {
  // A zero divisor is a programming error here (see the header); yield 0
  // rather than undefined behaviour in a release build.
  assert(o.magnitude_ != 0);
  auto q = Divide(o);
  return q ? *q : Decimal();
}

bool Decimal::operator==(const Decimal& o) const {
  if (Sign() != o.Sign()) return false;
  if (scale_ == o.scale_) return magnitude_ == o.magnitude_;
  return DecimalAccess::CompareMagnitude(*this, o) == 0;
}

std::strong_ordering Decimal::operator<=>(const Decimal& o) const {
  int sa = Sign(), sb = o.Sign();
  if (sa != sb) return sa <=> sb;
  if (sa == 0) return std::strong_ordering::equal;
  int c = DecimalAccess::CompareMagnitude(*this, o);
  if (sa < 0) c = -c;
  return c <=> 0;
}

}  // namespace zanq
