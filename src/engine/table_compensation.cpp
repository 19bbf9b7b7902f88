/*
 * Computes compensation from ratio tables: a walk through amount bands, and two complete
 * outpatient settlements built on table ratios and limits. f_getmzbx pays from the family account
 * first, sends the remaining cost through the bands and then adds medical assistance, whereas
 * f_getmzbx_2 applies one flat ratio and splits the result into a pooled and an assistance share.
 * Both cap their amounts by visit and year limits read for the claim's year. The two band
 * functions are also registered for policy formulas, with WalkArgs converting the formula's
 * arguments. Failed reads travel up as error results and end in the settlement's bz text.
 */
#include "engine/table_compensation.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/parameter_table.h"
#include "common/text_helpers.h"
#include "engine/accumulation.h"
#include "engine/class_lookups.h"

namespace zanq {

namespace {

Value Text(std::string_view s) { return Value(std::string(s)); }

Decimal NonNegative(const Decimal& d) { return d < Decimal() ? Decimal() : d; }

// Amounts in the explanation: their digits without trailing zeros, so that
// every backend writes the same text whatever scale its sums come back in.
std::string AmountText(const Decimal& d) { return d.Normalized().ToString(); }

std::string ReadFailed(std::string_view table, const Transaction& session) {
  return "读取" + std::string(table) + "失败:" + session.SQLErrText;
}

// --- Band walk ----------------------------------------------------------------

struct Band {
  // Lower bound, upper bound and ratio of one band; each may be NULL in the table, so each use has
  // to allow for a missing value.
  std::optional<Decimal> jexx, jesx, bxbl;
};

// The band whose upper bound is the highest one below `bound`; nullptr when
// none is below.
const Band* BandBelow(const std::vector<Band>& bands, const Decimal& bound) {
  // The comparison is strict, so a band that ends exactly at `bound` is not taken. Bands without
  // an upper bound are skipped.
  const Band* below = nullptr;
  for (const Band& b : bands) {
    if (b.jesx && *b.jesx < bound && (below == nullptr || *b.jesx > *below->jesx)) below = &b;
  }
  return below;
}

using RatioAdjust = std::function<Decimal(const Decimal&)>;

// Pays each part of x at the ratio of its own band, from the holding band downwards. With bands 0
// to 100 at 0.2 and 100.01 to 500 at 0.4, x = 300 gives (300 - 100) * 0.4 = 80.00, then 100.01 *
// 0.2 = 20.00 after rounding, together 100.00.
Result<Decimal> WalkBands(const std::vector<Band>& bands, Decimal x, const RatioAdjust& ratio_of,
                          std::string_view table) {
  // The highest upper bound caps x: an amount above the table is paid as if it ended there. A
  // table with no upper bound at all pays 0.
  std::optional<Decimal> top;
  for (const Band& b : bands) {
    if (b.jesx && (!top || *b.jesx > *top)) top = *b.jesx;
  }
  if (!top) return Decimal();
  if (x > *top) x = *top;

  // The band holding x; of two that touch at x, the lower (the bands come
  // in ascending order of their bounds).
  const Band* holding = nullptr;
  for (const Band& b : bands) {
    if (b.jexx && b.jesx && *b.jesx >= x && x >= *b.jexx) {
      holding = &b;
      break;
    }
  }
  // An amount that falls in a gap between bands also pays 0.
  if (holding == nullptr || x <= Decimal()) return Decimal();

  Decimal lo = *holding->jexx;
  const Band* below = BandBelow(bands, lo);
  const Decimal previous = below != nullptr ? *below->jesx : Decimal();
  // Each band's share is rounded to two digits before it is added, so the total can differ from
  // rounding once at the end.
  Decimal amount = ((x - previous).Round(2) * ratio_of(holding->bxbl.value_or(Decimal()))).Round(2);
  while (below != nullptr) {
    // A lower bound that is missing or not below the band above it would
    // walk the same bands again: the table is unusable, not free.
    if (!below->jexx || *below->jexx >= lo) {
      return Status::Error(std::string(table) + "的分段设置错误:下限" +
                           (below->jexx ? AmountText(*below->jexx) : std::string("为空")) +
                           ",上限" + AmountText(*below->jesx) + "!");
    }
    const Decimal lo2 = *below->jexx;
    amount += ((lo - lo2).Round(2) * ratio_of(below->bxbl.value_or(Decimal()))).Round(2);
    // `lo` falls strictly with each turn, which the check above guarantees, so the loop ends.
    lo = lo2;
    below = BandBelow(bands, lo);
  }
  return amount;
}

// The select must return lower bound, upper bound and ratio in this order, sorted by upper bound,
// because WalkBands takes the first band that holds the amount.
Result<std::vector<Band>> ReadBands(Transaction& session, const std::string& sql,
                                    const std::vector<Value>& params, std::string_view table) {
  Result<RowSet> rows = session.Query(sql, params);
  if (!rows.ok() || session.SQLCode != 0) return Status::Error(ReadFailed(table, session));
  std::vector<Band> bands;
  for (const std::vector<Value>& r : rows->rows) {
    bands.push_back({r[0].as_decimal(), r[1].as_decimal(), r[2].as_decimal()});
  }
  return bands;
}

// The wildcard conditions of the outpatient tables, for the account type,
// the institution class and (when `with_disease`) the disease class.
std::string OutpatientKey(std::string_view table, bool with_disease) {
  // The text starts with AND, so it has to follow an existing condition. Its parameters are bound
  // in the order account type, institution class, disease class.
  const std::string t(table);
  std::string key = " AND " + t + ".ZHLX IN (0, ?) AND " + t + ".JGLB IN ('0', ?)";
  if (with_disease) key += " AND " + t + ".JBLB IN (0, ?)";
  return key;
}

}  // namespace

// Rows set for 0 and rows set for the exact type, class or disease come back together and are
// walked as one table. The ratios are used unchanged.
Result<Decimal> f_getmzbx_zy(Transaction& session, const Decimal& adc_fyze, int ai_zhlx,
                             std::string_view as_jglb, long al_jblb, int ai_zhnd) {
  Result<std::vector<Band>> bands =
      ReadBands(session,
                "SELECT V_CS_MZBL.JEXX, V_CS_MZBL.JESX, V_CS_MZBL.BXBL FROM V_CS_MZBL"
                " WHERE V_CS_MZBL.ND = ?" +
                    OutpatientKey("V_CS_MZBL", true) + " ORDER BY V_CS_MZBL.JESX, V_CS_MZBL.JEXX",
                {ai_zhnd, ai_zhlx, Text(as_jglb), al_jblb}, "V_CS_MZBL");
  if (!bands.ok()) return bands.status();
  return WalkBands(
      *bands, adc_fyze, [](const Decimal& r) { return r; }, "V_CS_MZBL");
}

// Walks the CS_DBBL bands with `ad_blxs` taken off every ratio: a ratio of 0.6 and a reduction of
// 0.1 pay at 0.5. The keys must match exactly here; there are no wildcard rows.
Result<Decimal> f_getzybx(Transaction& session, const Decimal& adc_fyze, int ai_zhlx,
                          std::string_view as_jglb, std::string_view as_type, int ai_zhnd,
                          const std::optional<Decimal>& ad_blxs) {
  Decimal reduction = ad_blxs.value_or(Decimal());
  // A reduction outside 0 to 1 counts as no reduction. One larger than a band's ratio makes that
  // band pay 0, not a negative amount.
  if (reduction < Decimal() || reduction > Decimal(1)) reduction = Decimal();
  Result<std::vector<Band>> bands = ReadBands(
      session,
      "SELECT CS_DBBL.JEXX, CS_DBBL.JESX, CS_DBBL.BXBL FROM CS_DBBL"
      " WHERE CS_DBBL.ND = ? AND CS_DBBL.ZHLX = ? AND CS_DBBL.JGLB = ? AND CS_DBBL.DBTCLX = ?"
      " ORDER BY CS_DBBL.JESX, CS_DBBL.JEXX",
      {ai_zhnd, ai_zhlx, Text(as_jglb), Text(as_type)}, "CS_DBBL");
  if (!bands.ok()) return bands.status();
  return WalkBands(
      *bands, adc_fyze, [reduction](const Decimal& r) { return NonNegative(r - reduction); },
      "CS_DBBL");
}

namespace {

// The parameters of the two outpatient compensations, read without seeding.
struct OutpatientSwitches {
  // Turns on the assistance share in both outpatient settlements.
  bool assistance = false;   // HZYLSSYLJZ 1
  // Makes f_getmzbx place the claim above the year's accumulated amount in the bands; f_getmzbx_2
  // does not look at it.
  bool accumulated = false;  // HZYLMZJSLJ 1
};

// Turns an unreadable parameter into an error, so that a failed read is not mistaken for a switch
// that is off.
Result<std::string> Peek(Transaction& session, const ParameterSpec& parameter) {
  std::optional<std::string> value = PeekParameter(session, parameter);
  if (!value) return Status::Error(ReadFailed("GY_XTCS", session));
  return *value;
}

Result<OutpatientSwitches> ReadSwitches(Transaction& session) {
  Result<std::string> assistance = Peek(session, Param::kHzylssyljzCompensation);
  if (!assistance.ok()) return assistance.status();
  Result<std::string> accumulated = Peek(session, Param::kHzylmzjslj);
  if (!accumulated.ok()) return accumulated.status();
  return OutpatientSwitches{ParameterInteger(*assistance) == 1,
                            ParameterInteger(*accumulated) == 1};
}

// The number of active members (ZHZT 1) of the family in the year.
Result<Decimal> ActiveMembers(Transaction& session, std::string_view as_ickh, int ai_zhnd) {
  std::optional<int64_t> count;
  session.SelectInto(
      "SELECT COUNT(*) FROM NB_GRZH WHERE NB_GRZH.ZHZT = 1 AND NB_GRZH.ICKH = ?"
      " AND NB_GRZH.ZHND = ?",
      {Text(as_ickh), ai_zhnd}, {&count});
  if (session.SQLCode != 0) return Status::Error(ReadFailed("NB_GRZH", session));
  return Decimal(count.value_or(0));
}

// Year limit kinds: per person, per family, per family times its active
// members.
constexpr int64_t kPerPerson = 1;
constexpr int64_t kPerFamily = 2;
// This kind reads the year so far for the whole family, as kPerFamily does; only the limit
// differs.
constexpr int64_t kPerMember = 3;

// bz carries the reason here but the explanation on success, so it can only be understood together
// with ok.
s_fybx_fyjs Failed(std::string reason) {
  s_fybx_fyjs result;
  result.ok = false;
  result.bz = std::move(reason);
  return result;
}

}  // namespace

// Settles in three stages whose order matters: the family account, the pool for the cost the
// account did not cover, and assistance on what the person still pays. Any failed table read ends
// the settlement with ok false instead of counting as 0.
s_fybx_fyjs f_getmzbx(Transaction& session, const s_fybx_fyjs& in, int ai_zhnd,
                      std::string_view as_ickh, std::string_view as_grbh) {
  Result<OutpatientSwitches> switches = ReadSwitches(session);
  if (!switches.ok()) return Failed(switches.status().message());

  // `k` stays the full base for the person's own share at the end, while `k2` shrinks to the cost
  // left for the pool.
  const Decimal k = in.fyze - in.ztje;
  Decimal k2 = k;

  // Family account: at the outpatient ratio, up to the balance.
  std::optional<Decimal> balance_read;
  session.SelectInto(
      "SELECT NB_JTZH.JTZHYE FROM NB_JTZH WHERE NB_JTZH.ICKH = ? AND NB_JTZH.ZHND = ?",
      {Text(as_ickh), ai_zhnd}, {&balance_read});
  // Only a database error fails; a family without an account row has a balance of 0.
  if (session.SQLCode == -1) return Failed(ReadFailed("NB_JTZH", session));
  const Decimal balance = NonNegative(balance_read.value_or(Decimal()));

  Result<RowSet> ratio_rows = session.Query(
      "SELECT V_CS_MZBL.BXBL FROM V_CS_MZBL WHERE V_CS_MZBL.ND = ? AND V_CS_MZBL.MZTYPE = 1" +
          OutpatientKey("V_CS_MZBL", true) + " ORDER BY V_CS_MZBL.JESX, V_CS_MZBL.JEXX",
      {ai_zhnd, in.zhlx, Text(in.jglb), in.jblb});
  if (!ratio_rows.ok() || session.SQLCode != 0) return Failed(ReadFailed("V_CS_MZBL", session));
  Decimal ratio;
  // The first row in band order gives the account's ratio. Without a row it is 0, the account pays
  // nothing and the whole cost goes to the pool.
  if (!ratio_rows->rows.empty()) ratio = ratio_rows->rows[0][0].as_decimal().value_or(Decimal());

  Decimal account = NonNegative(k * ratio);
  if (account > balance) {
    // account > balance >= 0 and k > 0 here, so the ratio is above 0.
    account = balance;
    // Dividing by the ratio turns the paid balance back into the cost it covered. With k = 200,
    // ratio 0.5 and balance 60, the account pays 60 for a cost of 120, and 80 is left for the
    // pool.
    k2 = k - balance / ratio;
  }
  k2 = NonNegative(k2);

  Decimal year_so_far;
  Decimal pooled;
  if (k2 > Decimal()) {
    std::optional<Decimal> year_limit, visit_limit;
    std::optional<int64_t> kind_read;
    // The aggregates return one row even when nothing matches, with NULLs that mean no limits.
    // When several rows match, the highest limits and the lowest kind count.
    session.SelectInto(
        "SELECT MAX(V_CS_MZBXXE.NDXE), MIN(V_CS_MZBXXE.MZTYPE), MAX(V_CS_MZBXXE.CFXE)"
        " FROM V_CS_MZBXXE WHERE V_CS_MZBXXE.ND = ?" +
            OutpatientKey("V_CS_MZBXXE", true),
        {ai_zhnd, in.zhlx, Text(in.jglb), in.jblb}, {&year_limit, &kind_read, &visit_limit});
    if (session.SQLCode != 0) return Failed(ReadFailed("V_CS_MZBXXE", session));
    const int64_t kind = kind_read.value_or(kPerPerson);
    if (kind == kPerPerson) {
      year_so_far = f_getmzljje_gr2(session, ai_zhnd, as_ickh, as_grbh, 1, 1);
    } else if (kind == kPerFamily || kind == kPerMember) {
      year_so_far = f_getmzljje_gr2(session, ai_zhnd, as_ickh, as_grbh, 1, 2);
    }
    // A missing year limit stays missing, so the members need not be counted.
    if (kind == kPerMember && year_limit) {
      Result<Decimal> members = ActiveMembers(session, as_ickh, ai_zhnd);
      if (!members.ok()) return Failed(members.status().message());
      *year_limit = *year_limit * *members;
    }
    // The visit limit caps the cost that enters the bands, not the compensation; 0 or less means
    // no limit.
    if (visit_limit && *visit_limit > Decimal() && k2 > *visit_limit) k2 = *visit_limit;

    const Decimal base =
        switches->accumulated ? f_getzyljje_gr(session, ai_zhnd, as_ickh, as_grbh, 1) : Decimal();
    auto bands = [&](const Decimal& x) {
      return f_getmzbx_zy(session, x, in.zhlx, in.jglb, in.jblb, ai_zhnd);
    };
    // Subtracting two walks pays this claim at the ratios that lie above the accumulated amount.
    // With bands 0 to 100 at 0.2 and 100.01 to 500 at 0.4, base 100 and k2 200 give 100.00 - 20.00
    // = 80.00, where a walk from 0 would give 60.00.
    if (base > Decimal()) {
      Result<Decimal> upper = bands(k2 + base);
      if (!upper.ok()) return Failed(upper.status().message());
      Result<Decimal> lower = bands(base);
      if (!lower.ok()) return Failed(lower.status().message());
      pooled = *upper - *lower;
    } else {
      Result<Decimal> whole = bands(k2);
      if (!whole.ok()) return Failed(whole.status().message());
      pooled = *whole;
    }
    // Only the pooled part is cut. With a limit of 500, 420 so far, 60 from the account and 40
    // pooled, the pool pays 20. A missing limit caps nothing, but a limit of 0 leaves nothing for
    // the pool.
    if (year_limit && year_so_far + pooled + account > *year_limit) {
      pooled = *year_limit - year_so_far - account;
    }
    // If the year so far and the account payment already exceed the limit, the difference is
    // negative and the pool pays 0; the account payment stands.
    pooled = NonNegative(pooled);
  }

  s_fybx_fyjs out;
  out.ok = true;
  out.fyze = in.fyze;
  out.ztje = in.ztje;
  out.bxje = account + pooled;
  // Taken before assistance is added to bxje, because this amount is the base the assistance ratio
  // is applied to.
  out.zfje = k - out.bxje;
  out.xzjj = out.bxje;
  out.jtzh = account;
  out.tczh = pooled;

  // Medical assistance on the self-paid rest.
  std::optional<Decimal> assistance_ratio, assistance_cap;
  session.SelectInto(
      "SELECT CS_YLJZ_BCBL.YLJZMZBL, CS_YLJZ_BCBL.YLJZFDJE FROM CS_YLJZ_BCBL"
      " WHERE CS_YLJZ_BCBL.ZHND = ? AND CS_YLJZ_BCBL.YLJZLX = ?",
      {ai_zhnd, in.zhlx}, {&assistance_ratio, &assistance_cap});
  // A year and account type without a row simply get no assistance; only a database error fails.
  if (session.SQLCode == -1) return Failed(ReadFailed("CS_YLJZ_BCBL", session));
  if (session.SQLCode == 0 && switches->assistance) {
    Decimal assistance = out.zfje * assistance_ratio.value_or(Decimal());
    const Decimal so_far = f_getzybxje(session, ai_zhnd, as_grbh, as_ickh);
    // With a cap of 1000 and 950 so far, an assistance of 80 is cut to 50. If the cap is already
    // passed the result is negative and becomes 0 below. A missing cap limits nothing.
    if (assistance_cap && so_far + assistance > *assistance_cap) {
      assistance = *assistance_cap - so_far;
    }
    out.yqjj = NonNegative(assistance);
    out.yqshje = out.zfje;
  }
  // From here bxje is the sum of xzjj and yqjj, while xzjj keeps the part without assistance.
  out.bxje += out.yqjj;
  out.bz = "该帐户门诊累计补偿金额(" + AmountText(year_so_far) + "元),本次补偿金额(" +
           AmountText(out.bxje) + "元)。";
  if (out.yqjj > Decimal()) out.bz += "医疗救助金额(" + out.yqjj.ToString(2) + "元)。";
  return out;
}

namespace {

// The outpatient limits of CS_MZBXXE for a year and an account type: no row
// limits nothing; several rows cannot be told apart and are an error.
struct OutpatientLimits {
  Decimal year_limit;           // NDXE
  // Empty when there is no row or the column is NULL.
  std::optional<int64_t> kind;  // MZTYPE
  Decimal visit_limit;          // CFXE
};

// Gives limits of 0, which restrict nothing, when no row exists. The second query runs only after
// a failure, to tell a duplicate setting from a failed read so the message can name the year and
// account type.
Result<OutpatientLimits> ReadLimits(Transaction& session, int ai_zhnd, int zhlx) {
  std::optional<Decimal> year_limit, visit_limit;
  std::optional<int64_t> kind;
  session.SelectInto(
      "SELECT CS_MZBXXE.NDXE, CS_MZBXXE.MZTYPE, CS_MZBXXE.CFXE FROM CS_MZBXXE"
      " WHERE CS_MZBXXE.ND = ? AND CS_MZBXXE.ZHLX = ?",
      {ai_zhnd, zhlx}, {&year_limit, &kind, &visit_limit});
  if (session.SQLCode == 100) return OutpatientLimits{};
  if (session.SQLCode != 0) {
    std::optional<int64_t> count;
    session.SelectInto(
        "SELECT COUNT(*) FROM CS_MZBXXE WHERE CS_MZBXXE.ND = ? AND CS_MZBXXE.ZHLX = ?",
        {ai_zhnd, zhlx}, {&count});
    if (session.SQLCode == 0 && count && *count > 1) {
      return Status::Error("门诊补偿限额(CS_MZBXXE)中" + std::to_string(ai_zhnd) + "年度帐户类型" +
                           std::to_string(zhlx) + "的设置不唯一!");
    }
    return Status::Error(ReadFailed("CS_MZBXXE", session));
  }
  return OutpatientLimits{year_limit.value_or(Decimal()), kind, visit_limit.value_or(Decimal())};
}

// The limit that is left of a year limit: none when the limit is 0 or less;
// otherwise what the year so far leaves, from 0 to `amount`.
Decimal WithinYearLimit(const Decimal& amount, const Decimal& limit, const Decimal& so_far) {
  // With a limit of 500 and 450 so far, an amount of 80 becomes 50 and one of 30 stays 30; with
  // 500 so far nothing is left.
  if (limit <= Decimal()) return amount;
  if (limit <= so_far) return Decimal();
  if (amount + so_far >= limit) return NonNegative(limit - so_far);
  return amount;
}

// Whether account type `zhlx` is one of the listed assistance types.
bool IsListed(const std::string& list, int zhlx) {
  std::vector<std::string> types;
  // An empty list, or one that cannot be split, lists no type. Entries are compared as numbers,
  // and one that does not parse is passed over.
  if (gf_splitparm(list, types) <= 0) return false;
  for (const std::string& t : types) {
    std::optional<Decimal> d = Decimal::Parse(t);
    if (d && *d == Decimal(zhlx)) return true;
  }
  return false;
}

}  // namespace

// Pays one flat ratio, in.bxbl, without bands or a family account. The total is fixed first under
// the claim's own limits; then, for listed account types, it is split by working out what an
// ordinary account would have received and calling the rest assistance.
s_fybx_fyjs f_getmzbx_2(Transaction& session, const s_fybx_fyjs& in, int ai_zhnd,
                        std::string_view as_ickh, std::string_view as_grbh) {
  // `k2` keeps the full cost for the person's own share, while `k` may be lowered to the visit
  // limit.
  const Decimal k2 = in.fyze - in.ztje;
  Decimal k = k2;
  if (k <= Decimal()) {
    s_fybx_fyjs none;
    // No cost to compensate gives ok false without a reason text set here, unlike the failures
    // that go through Failed.
    none.ok = false;
    return none;
  }

  Result<OutpatientLimits> limits = ReadLimits(session, ai_zhnd, in.zhlx);
  if (!limits.ok()) return Failed(limits.status().message());
  Decimal year_limit = limits->year_limit;
  // The year so far: compensation B and the assistance X in it, of the
  // person or of the family; H = B - X is the pooled part.
  Decimal b, x;
  // A missing kind is not taken as per person here, as it is in f_getmzbx: the year so far then
  // stays 0.
  const int64_t kind = limits->kind.value_or(0);
  if (kind == kPerPerson || kind == kPerFamily || kind == kPerMember) {
    const long whose = kind == kPerPerson ? 1 : 2;
    b = f_getmzljje_gr2(session, ai_zhnd, as_ickh, as_grbh, 1, whose);
    x = f_getmzljje_gr2(session, ai_zhnd, as_ickh, as_grbh, 2, whose);
  }
  // Keeps the member count after the first read, since both the claim's own limit and the ordinary
  // account's limit may need it.
  std::optional<Decimal> members;
  auto active_members = [&]() -> Result<Decimal> {
    if (!members) {
      Result<Decimal> read = ActiveMembers(session, as_ickh, ai_zhnd);
      if (!read.ok()) return read.status();
      members = *read;
    }
    return *members;
  };
  if (kind == kPerMember) {
    Result<Decimal> n = active_members();
    if (!n.ok()) return Failed(n.status().message());
    // A limit of 300 with 4 active members becomes 1200 for the family.
    year_limit = year_limit * *n;
  }
  // The claim's own limit is compared with all of `b`, the ordinary account's limit with `h` only,
  // so that earlier assistance does not use up the pooled limit.
  const Decimal h = b - x;

  if (limits->visit_limit > Decimal() && k > limits->visit_limit) k = limits->visit_limit;

  s_fybx_fyjs out;
  out.xzshje = k;
  out.bxje = WithinYearLimit(NonNegative(k * in.bxbl), year_limit, b);
  // The cost above the visit limit stays with the person: for a cost of 300, a visit limit of 200
  // and a ratio of 0.5, bxje is 100 and zfje is 200.
  out.zfje = k2 - out.bxje;

  Result<std::string> assistance_list = Peek(session, Param::kMzyljzzhlx);
  if (!assistance_list.ok()) return Failed(assistance_list.status().message());
  Result<std::string> ordinary_text = Peek(session, Param::kMzptzhlx);
  if (!ordinary_text.ok()) return Failed(ordinary_text.status().message());
  Result<OutpatientSwitches> switches = ReadSwitches(session);
  if (!switches.ok()) return Failed(switches.status().message());

  // Both conditions are needed: the account type must be listed and the assistance switch must be
  // on.
  if (IsListed(*assistance_list, in.zhlx) && switches->assistance) {
    // The pooled share is what an ordinary account would have received.
    const int ordinary = static_cast<int>(ParameterInteger(*ordinary_text));
    const Decimal ordinary_ratio = get_mzbxbl(session, ai_zhnd, ordinary, in.jglb);
    // In this case the value returned is a number of rows, as the message prints it, and must not
    // reach the multiplication below as a ratio.
    if (mzbxbl_is_ambiguous(ordinary_ratio)) {
      return Failed("门诊补偿比例(CS_MZBL)中" + std::to_string(ai_zhnd) + "年度帐户类型" +
                    std::to_string(ordinary) + "、机构类别" + in.jglb + "有" +
                    AmountText(ordinary_ratio) + "条有效设置!");
    }
    Result<OutpatientLimits> ordinary_limits = ReadLimits(session, ai_zhnd, ordinary);
    if (!ordinary_limits.ok()) return Failed(ordinary_limits.status().message());
    // The year limit of the ordinary account type applies to the pooled share, not the limit of
    // the claim's own type.
    Decimal l2 = ordinary_limits->year_limit;
    if (ordinary_limits->kind.value_or(0) == kPerMember) {
      Result<Decimal> n = active_members();
      if (!n.ok()) return Failed(n.status().message());
      l2 = l2 * *n;
    }
    // Never more than the whole compensation, so the assistance share is
    // not negative.
    out.xzjj = std::min(WithinYearLimit(k * ordinary_ratio, l2, h), out.bxje);
    out.yqjj = out.bxje - out.xzjj;
  } else {
    out.xzjj = out.bxje;
  }

  out.ok = true;
  out.fyze = in.fyze;
  out.ztje = in.ztje;
  out.tczh = out.xzjj;
  if (out.yqjj > Decimal()) out.yqshje = out.xzshje;
  // The first figure is the year before this claim; the second includes the assistance share.
  out.bz = "该帐户门诊累计补偿金额(" + AmountText(b) + "元),本次补偿金额(" + AmountText(out.bxje) +
           "元)";
  if (out.yqjj > Decimal()) out.bz += ",医疗救助金额(" + AmountText(out.yqjj) + "元)";
  out.bz += "。";
  return out;
}

// --- Expression language -----------------------------------------------------

namespace {

// One call's arguments: a NULL is remembered (the walk then pays 0), a value
// that does not convert is an error naming the function and the argument.
class WalkArgs {
 public:
  // Holds only the pointer and the view, so the name and the arguments must outlive the object.
  // Indexes are not checked; they rely on the argument counts given at registration.
  WalkArgs(const char* function, std::span<const Value> args) : function_(function), args_(args) {}

  // Text is parsed as a number, so a quoted amount in a formula works like a bare one.
  std::optional<Decimal> Amount(size_t i) {
    return Read<Decimal>(i, "a number", [](const Value& v) {
      return v.type() == ValueType::kText ? Decimal::Parse(v.text()) : v.as_decimal();
    });
  }
  // Text is parsed as a decimal and then converted; a failure of either step is reported as not a
  // whole number.
  std::optional<int64_t> Whole(size_t i) {
    return Read<int64_t>(i, "a whole number", [](const Value& v) -> std::optional<int64_t> {
      if (v.type() == ValueType::kText) {
        std::optional<Decimal> d = Decimal::Parse(v.text());
        return d ? d->ToInt64() : std::nullopt;
      }
      return v.as_integer();
    });
  }
  std::optional<std::string> Text(size_t i) {
    if (args_[i].is_null()) {
      null_ = true;
      return std::nullopt;
    }
    return args_[i].as_text();
  }
  // A NULL here is not a NULL argument of the walk: it is read as absent.
  std::optional<Decimal> OptionalAmount(size_t i) {
    // A NULL reduction therefore reaches f_getzybx as no reduction instead of making the whole
    // call pay 0.
    if (args_[i].is_null()) return std::nullopt;
    return Amount(i);
  }

  // The result of the call once every argument was read.
  Result<Value> Finish(const std::function<Result<Decimal>()>& walk) {
    // An error is tested before NULL, so a wrong argument is reported even when another one is
    // NULL. The walk runs only after both tests, which is what allows it to dereference the
    // arguments without checking them.
    if (error_) return Status::Error(*error_);
    if (null_) return Value(Decimal());
    Result<Decimal> amount = walk();
    if (!amount.ok())
      return Status::Error(std::string(function_) + ": " + amount.status().message());
    return Value(*amount);
  }

 private:
  template <typename T, typename Convert>
  std::optional<T> Read(size_t i, const char* kind, Convert convert) {
    if (args_[i].is_null()) {
      null_ = true;
      return std::nullopt;
    }
    std::optional<T> v = convert(args_[i]);
    // Only the first failed argument is kept for the message, and its position is counted from 1.
    if (!v && !error_) {
      error_ = std::string(function_) + ": argument " + std::to_string(i + 1) + " is not " + kind;
    }
    return v;
  }

  const char* function_;
  std::span<const Value> args_;
  // Set by any NULL argument except one read through OptionalAmount.
  bool null_ = false;
  std::optional<std::string> error_;
};

}  // namespace

// The registered functions keep a pointer to the session, so it must outlive every use of the
// registry. If the first registration fails, the second is not attempted.
Status register_table_compensation_functions(FunctionRegistry& registry, Transaction& session) {
  Transaction* s = &session;
  Status outpatient =
      registry.Register("f_getmzbx_zy", 5, 5, [s](std::span<const Value> args) -> Result<Value> {
        WalkArgs a("f_getmzbx_zy", args);
        // Every argument is read before Finish, so that all NULLs and conversion errors are known
        // when it decides whether to walk.
        auto amount = a.Amount(0);
        auto zhlx = a.Whole(1);
        auto jglb = a.Text(2);
        auto jblb = a.Whole(3);
        auto year = a.Whole(4);
        return a.Finish([&] {
          return f_getmzbx_zy(*s, *amount, static_cast<int>(*zhlx), *jglb, static_cast<long>(*jblb),
                              static_cast<int>(*year));
        });
      });
  if (!outpatient.ok()) return outpatient;
  return registry.Register("f_getzybx", 6, 6, [s](std::span<const Value> args) -> Result<Value> {
    WalkArgs a("f_getzybx", args);
    auto amount = a.Amount(0);
    auto zhlx = a.Whole(1);
    auto jglb = a.Text(2);
    auto type = a.Text(3);
    auto year = a.Whole(4);
    // The reduction is the one argument that may be NULL, but all six must still be written in the
    // formula.
    auto reduction = a.OptionalAmount(5);
    return a.Finish([&] {
      return f_getzybx(*s, *amount, static_cast<int>(*zhlx), *jglb, *type, static_cast<int>(*year),
                       reduction);
    });
  });
}

}  // namespace zanq
