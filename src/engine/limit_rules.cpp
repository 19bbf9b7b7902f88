#include "engine/limit_rules.h"

#include <algorithm>
#include <compare>

namespace zanq {
namespace {

// NULL before any value.
template <typename T>
std::strong_ordering CompareOptional(const std::optional<T>& a, const std::optional<T>& b) {
  if (!a || !b) return static_cast<bool>(a) <=> static_cast<bool>(b);
  if (*a < *b) return std::strong_ordering::less;
  if (*b < *a) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

}  // namespace

CategoryLimitResult category_limit(int64_t kind, const Decimal& s, const Decimal& y,
                                   const Decimal& x, const Decimal& r) {
  Decimal over;
  if (kind == kCategoryYearLimit) {
    // What is left of the year's limit is never negative: a year already
    // past it makes the whole of this claim's amount the part over the
    // limit, never more, so no other category's costs are cut.
    const Decimal left = x - y > Decimal() ? x - y : Decimal();
    over = s - left;
  } else if (kind == kCategoryClaimLimit) {
    over = s - x;
  } else {
    return {Decimal(), s};
  }
  if (over <= Decimal()) return {Decimal(), s};
  const Decimal excess = r > Decimal() ? over * (Decimal(1) - r) : over;
  return {excess, s - excess};
}

long holding_band(const std::vector<RatioBand>& bands, const Decimal& amount) {
  for (size_t i = 0; i < bands.size(); ++i) {
    const RatioBand& band = bands[i];
    if (band.upper && band.lower && *band.upper >= amount && *band.lower <= amount) {
      return static_cast<long>(i) + 1;
    }
  }
  return 0;
}

Decimal band_width(const std::vector<RatioBand>& bands, long position, long holding,
                   const Decimal& amount) {
  const RatioBand& band = bands[static_cast<size_t>(position - 1)];
  // The width is measured from the whole part of the lower bound: 1000.01
  // counts as 1000, so no hundredth is lost between a band ending at 1000
  // and the next starting at 1000.01.
  const Decimal from = band.lower.value_or(Decimal()).Truncate(0);
  const Decimal width = (position == holding ? amount : band.upper.value_or(Decimal())) - from;
  return width.Round(2);
}

Decimal band_amount(const std::vector<RatioBand>& bands, long position, long holding,
                    const Decimal& amount) {
  const RatioBand& band = bands[static_cast<size_t>(position - 1)];
  return (band_width(bands, position, holding, amount) * band.ratio).Round(2);
}

void order_cap_rows(std::vector<CapRow>& rows) {
  auto kind_rank = [](const CapRow& row) -> int64_t {
    // A row without kind goes last.
    return row.kind ? *row.kind : INT64_MAX;
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const CapRow& a, const CapRow& b) {
    if (kind_rank(a) != kind_rank(b)) return kind_rank(a) < kind_rank(b);
    if (auto c = CompareOptional(a.amount, b.amount); c != 0) return c < 0;
    if (auto c = CompareOptional(a.formula, b.formula); c != 0) return c < 0;
    if (auto c = CompareOptional(a.valid, b.valid); c != 0) return c < 0;
    return CompareOptional(a.note, b.note) < 0;
  });
}

void apply_cap(int64_t kind, const Decimal& cap, Decimal& compensation, int& flag) {
  switch (kind) {
    case kCapUpper:
      if (compensation > cap) {
        compensation = cap;
        flag = 1;
      }
      break;
    case kCapFloor:
      if (compensation < cap) {
        compensation = cap;
        flag = 0;
      }
      break;
    case kCapFixed:
      compensation = cap;
      flag = 1;
      break;
    default:
      break;
  }
}

}  // namespace zanq
