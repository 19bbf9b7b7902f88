#pragma once
// The arithmetic of per-category limits and of caps, apart from the
// database reads that feed it (category_limits.cpp, caps.cpp), so that the
// rules can be checked on plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/decimal.h"

namespace zanq {

// NB_SFMXZFBL.XETYPE of a charge category: no limit, per year, per claim.
inline constexpr int64_t kCategoryNoLimit = 0;
inline constexpr int64_t kCategoryYearLimit = 1;
inline constexpr int64_t kCategoryClaimLimit = 2;

// One category's limit: the excess e that leaves the compensable amount and
// what stays compensable, c = s - e.
struct CategoryLimitResult {
  Decimal excess;
  Decimal compensable;
};

// s: the category's compensable amount in this claim; y: what the person's
// settled claims of the year already hold in the category (kind 1 only);
// x: the limit; r: the part of the amount over the limit that stays
// compensable (none when not positive).
//   kind 1: over = s - max(x - y, 0); kind 2: over = s - x;
//   over <= 0: e = 0; otherwise e = over x (1 - r), or over when r <= 0.
// Other kinds limit nothing. 0 <= e <= s whenever 0 <= r <= 1 and s >= 0.
CategoryLimitResult category_limit(int64_t kind, const Decimal& s, const Decimal& y,
                                   const Decimal& x, const Decimal& r);

// One ratio band as the band arithmetic reads it: its bounds (JEXX, JESX),
// the ratio it pays (BXBL, or its formula's value) and whether it is
// skipped (a stored ratio that is NULL or not positive).
struct RatioBand {
  std::optional<Decimal> lower = std::nullopt;
  std::optional<Decimal> upper = std::nullopt;
  Decimal ratio = {};
  bool skipped = false;
};

// The position (1 = the first) of the band that holds `amount`: the first
// whose bounds enclose it, an amount on a boundary belonging to the lower
// band; 0 when none does.
long holding_band(const std::vector<RatioBand>& bands, const Decimal& amount);

// What band `position` (1-based, at most `holding`) earns of `amount`:
// round(width x ratio, 2) with the width from the whole part of its lower
// bound (a missing bound counts as 0) to its upper bound, or to the amount
// for the holding band, itself rounded to 2 places first.
Decimal band_amount(const std::vector<RatioBand>& bands, long position, long holding,
                    const Decimal& amount);

// The width band_amount multiplies by the ratio, rounded to 2 places.
Decimal band_width(const std::vector<RatioBand>& bands, long position, long holding,
                   const Decimal& amount);

// CS_BCXE.XETYPE of a cap row.
inline constexpr int64_t kCapUpper = 1;
inline constexpr int64_t kCapFloor = 2;
inline constexpr int64_t kCapFixed = 3;

// One cap row of a scheme as read.
struct CapRow {
  std::optional<int64_t> kind = std::nullopt;
  std::optional<Decimal> amount = std::nullopt;       // ZYFDJE
  std::optional<std::string> formula = std::nullopt;  // JSGS
  std::optional<int64_t> valid = std::nullopt;        // YXBJ
  std::optional<std::string> note = std::nullopt;     // BZ
};

// The order in which a scheme's cap rows apply, whatever order the database
// returns them in (CS_BCXE has no ordering column): by kind, upper caps
// before floors before fixed amounts, a row without kind last (it ends the
// caps, so it ends nothing that applies); rows of the same kind by amount,
// formula, YXBJ and BZ, NULL first, so that equal rows are interchangeable.
void order_cap_rows(std::vector<CapRow>& rows);

// Applies a cap value of `kind` to the compensation: an upper cap lowers a
// larger compensation to it (flag 1), a floor raises a smaller one (flag 0),
// a fixed amount replaces it (flag 1); other kinds do nothing.
void apply_cap(int64_t kind, const Decimal& cap, Decimal& compensation, int& flag);

}  // namespace zanq
