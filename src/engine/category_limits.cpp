// Per-category limits of policy 1 (category_limits.h).

#include "engine/category_limits.h"

#include <optional>
#include <string>
#include <vector>

#include "common/unit_of_work.h"
#include "engine/computation_writes.h"
#include "engine/factors.h"
#include "engine/limit_rules.h"
#include "engine/scheme_selection.h"
#include "schema/records.h"
#include "schema/stored_queries.h"

namespace zanq {

namespace {

// The per-category limit policy.
constexpr int kLimitPolicy = 1;
// NB_SFMXZFBL item kind of a charge category.
constexpr int kCategoryItemKind = 3;

// The claim type as a long, as a text-to-long conversion gives it: a text
// that is not a whole number (with blanks around it) counts as 0.
long ClaimType(const std::string& as_jzlx) {
  std::optional<Decimal> d = Decimal::Parse(as_jzlx);
  if (!d) return 0;
  std::optional<int64_t> v = d->ToInt64();
  return v ? static_cast<long>(*v) : 0;
}

// The schemes of policy 1 whose logic expression the patient's selection
// factors pass. Unlike the compensation's selection, a single scheme is
// tested too, and no scheme passing gives an empty list (which the limit
// rows read as "no restriction").
std::vector<std::string> LimitSchemes(Transaction& session, int year,
                                      const DataSet& selection_factors) {
  Result<DataSet> rows = CreateDataSet("d_fybx_bcfa_detail");
  if (!rows.ok()) return {};
  rows->Bind(&session);
  if (rows->Retrieve({Value(kLimitPolicy), Value(year)}) <= 0) return {};
  return matching_schemes(*rows, shown_selection_factors(selection_factors), SingleScheme::kTested);
}

bool InList(const std::vector<std::string>& list, const std::string& value) {
  for (const std::string& s : list) {
    if (s == value) return true;
  }
  return false;
}

}  // namespace

std::optional<Decimal> category_limit_excess(Transaction& session, int ai_zhnd,
                                             const std::string& as_djlsh,
                                             const std::string& as_jzlx, const std::string& as_grbh,
                                             std::string* error) {
  auto fail = [&](std::string why) -> std::optional<Decimal> {
    *error = std::move(why);
    return std::nullopt;
  };

  // 1-3: the selection factors of policy 1 with the patient's values. A
  // policy without factors is no error here: nothing restricts the schemes.
  Result<DataSet> factors = create_factor_set(session);
  if (!factors.ok()) return fail("分类限额:" + factors.status().message());
  factors->Retrieve({Value(kLimitPolicy)});
  (void)factors->SetFilter("xskz = 1");
  (void)factors->Filter();
  s_xgys_data key;
  key.grbh = as_grbh;
  key.zhnd = ai_zhnd;
  key.djlsh = as_djlsh;
  std::optional<std::string> ickh;
  session.SelectInto("SELECT NB_GRZH.ICKH FROM NB_GRZH WHERE NB_GRZH.GRBH = ? AND NB_GRZH.ZHND = ?",
                     {Value(as_grbh), Value(ai_zhnd)}, {&ickh});
  key.ickh = ickh.value_or(std::string());
  load_factor_values(session, *factors, key, 2);

  // 4: the schemes of policy 1 that apply.
  const std::vector<std::string> schemes = LimitSchemes(session, ai_zhnd, *factors);

  // 5: the registration's totals per category, one query for all of them.
  Result<DataSet> categories = CreateDataSet("d_jcxx_bcxm");
  if (!categories.ok()) return fail("分类限额:" + categories.status().message());
  categories->Bind(&session);
  const long category_count = categories->Retrieve({Value(as_djlsh)});
  if (category_count < 0) return fail("读取费用分类合计失败:" + categories->error());

  // 7: one limit lookup per category (and one year total for a year limit);
  // everything is read before anything is written.
  Result<DataSet> limits = CreateDataSet("d_fybx_sfmxzfbl");
  if (!limits.ok()) return fail("分类限额:" + limits.status().message());
  limits->Bind(&session);
  const long jzlx = ClaimType(as_jzlx);
  struct Total {
    std::optional<std::string> category;
    Decimal s, c, t;
  };
  std::vector<Total> totals;
  Decimal total_excess;
  for (long row = 1; row <= category_count; ++row) {
    const std::optional<std::string> category = categories->GetItemString(row, "fygb");
    const Decimal s = categories->GetItemDecimal(row, "shje").value_or(Decimal());
    const Decimal t = categories->GetItemDecimal(row, "zje").value_or(Decimal());

    CategoryLimitResult limited{Decimal(), s};
    // The limit is the first row, in ascending order of ZFBL (the
    // definition's sort), of the schemes that apply; every scheme's rows
    // when none applies.
    long limit_row = 0;
    if (category) {
      const long found = limits->Retrieve({Value(*category), Value(kCategoryItemKind)});
      if (found < 0) return fail("读取分类限额失败:" + limits->error());
      for (long r = 1; r <= found && limit_row == 0; ++r) {
        const std::string scheme = limits->GetItemString(r, "csfabh").value_or(std::string());
        if (schemes.empty() || InList(schemes, scheme)) limit_row = r;
      }
    }
    if (limit_row > 0) {
      const int64_t kind = limits->GetItemNumber(limit_row, "xetype").value_or(kCategoryNoLimit);
      const Decimal x = limits->GetItemDecimal(limit_row, "xe").value_or(Decimal());
      const Decimal r = limits->GetItemDecimal(limit_row, "xebl").value_or(Decimal());
      Decimal y;
      if (kind == kCategoryYearLimit) {
        std::optional<Decimal> so_far =
            category_year_total(session, as_grbh, ai_zhnd, jzlx, *category);
        if (!so_far) return fail("读取分类年度累计失败:" + session.SQLErrText);
        y = *so_far;
      }
      limited = category_limit(kind, s, y, x, r);
    }
    total_excess += limited.excess;
    totals.push_back({category, s, limited.compensable, t});
  }

  // A computation writes the totals with the rest of its writes.
  if (ComputationWrites* computation = ComputationWrites::Active()) {
    std::vector<CategoryTotal> kept;
    kept.reserve(totals.size());
    for (const Total& row : totals) kept.push_back({row.category, row.s, row.c, row.t});
    computation->PutCategoryTotals(as_djlsh, std::move(kept));
    return total_excess;
  }
  // 6 and 7.4: the old totals give way to the new ones in one unit of work,
  // so a failure leaves the old ones.
  if (gf_begin_transaction(session) != 1) {
    return fail("写入NB_BXJL_SFXM_YJS失败:" + session.SQLErrText);
  }
  session.Execute("DELETE FROM NB_BXJL_SFXM_YJS WHERE DJLSH = ?", {Value(as_djlsh)});
  for (size_t i = 0; session.SQLCode == 0 && i < totals.size(); ++i) {
    const Total& row = totals[i];
    session.Execute(
        "INSERT INTO NB_BXJL_SFXM_YJS (DJLSH, SFXM, SHJE, BCSHJE, ZJE) VALUES (?, ?, ?, ?, ?)",
        {Value(as_djlsh), Value(row.category), Value(row.s), Value(row.c), Value(row.t)});
  }
  if (session.SQLCode != 0 || gf_commit_transaction(session) != 1) {
    std::string why = "写入NB_BXJL_SFXM_YJS失败:" + session.SQLErrText;
    gf_rollback_transaction(session);
    return fail(std::move(why));
  }
  return total_excess;
}

std::optional<Decimal> category_year_total(Transaction& session, const std::string& as_grbh,
                                           long al_zhnd, long al_jzlx, const std::string& as_sfxm) {
  std::optional<Decimal> sum;
  session.SelectInto(
      "SELECT SUM(NB_BXJL_SFXM.BCSHJE) FROM NB_BXJL"
      " JOIN NB_BXJL_SFXM ON NB_BXJL_SFXM.BXID = NB_BXJL.BXID"
      " WHERE NB_BXJL.ZHND = ? AND NB_BXJL.GRBH = ? AND NB_BXJL_SFXM.SFXM = ?"
      " AND NB_BXJL.BXZT = ? AND NB_BXJL.BXLX = ?",
      {Value(al_zhnd), Value(as_grbh), Value(as_sfxm), Value(4), Value(al_jzlx)}, {&sum});
  // An aggregate always gives its one row; anything else is a failure.
  if (session.SQLCode != 0) return std::nullopt;
  return sum.value_or(Decimal());
}

}  // namespace zanq
