#include "engine/item_pricing.h"

#include <algorithm>
#include <string_view>

#include "common/text_helpers.h"
#include "schema/stored_queries.h"

namespace zanq {
namespace {

// The kind as the ratio query's numeric argument: "1" and "2" as they come;
// text that is not a whole number gives 0, which no row carries.
long KindNumber(const std::string& as_xmlx) {
  std::optional<Decimal> d = Decimal::Parse(as_xmlx);
  if (!d) return 0;
  std::optional<int64_t> n = d->ToInt64();
  if (!n || *n < -2147483647 || *n > 2147483647) return 0;
  return static_cast<long>(*n);
}

bool SchemeListed(const std::optional<std::string>& csfabh,
                  const std::vector<std::string>& schemes) {
  if (schemes.empty()) return true;
  // The row's scheme is held in a string of its own: a view into
  // value_or's temporary would dangle before the comparisons run.
  const std::string row_scheme = csfabh.value_or("");
  std::string_view own = TrimRight(row_scheme);
  return std::any_of(schemes.begin(), schemes.end(),
                     [&](const std::string& s) { return TrimRight(s) == own; });
}

// Fills `record` from the item's ratio rows in `ratios` (d_fybx_sfmxzfbl,
// sorted by zfbl ascending after every retrieval, the sort stable so rows of
// equal ratio keep the database's order).
void PriceFromRatios(DataSet& ratios, const std::string& code, long kind,
                     const std::vector<std::string>& schemes, s_fybx_zccsz& record) {
  record = SelfPaidPricing();
  if (ratios.Retrieve({Value(code), Value(kind)}) <= 0) return;
  for (long row = 1; row <= ratios.RowCount(); ++row) {
    if (!SchemeListed(ratios.GetItemString(row, "csfabh"), schemes)) continue;
    record.zfbl = ratios.GetItemDecimal(row, "zfbl").value_or(Decimal());
    record.xetype = ratios.GetItemDecimal(row, "xetype").value_or(Decimal());
    record.xe = ratios.GetItemDecimal(row, "xe").value_or(Decimal());
    record.xebl = ratios.GetItemDecimal(row, "xebl").value_or(Decimal());
    return;
  }
}

std::optional<DataSet> RatioDataSet(Transaction& session) {
  Result<DataSet> created = CreateDataSet("d_fybx_sfmxzfbl");
  if (!created.ok()) return std::nullopt;
  DataSet ds = std::move(created).value();
  ds.Bind(&session);
  return ds;
}

}  // namespace

s_fybx_zccsz SelfPaidPricing() {
  s_fybx_zccsz record;
  record.zfbl = Decimal(1);
  return record;
}

bool f_getzfbl_ypfy(Transaction& session, const std::string& as_fyxh, const std::string& as_xmlx,
                    s_fybx_zccsz& astr_zccsz, const std::vector<std::string>& as_csfabh) {
  std::optional<DataSet> ratios = RatioDataSet(session);
  if (!ratios) {
    astr_zccsz = SelfPaidPricing();
    return true;
  }
  PriceFromRatios(*ratios, as_fyxh, KindNumber(as_xmlx), as_csfabh, astr_zccsz);
  return true;
}

std::optional<Decimal> f_getzfbl(Transaction& session, int ai_mode, long al_data) {
  // YPXH and FYXH are text columns of digits: the number goes in as its
  // plain decimal text.
  const char* sql = ai_mode == 1 ? "SELECT ZFBL FROM NB_YPML WHERE YPXH = ?"
                                 : "SELECT ZFBL FROM NB_YLSF WHERE FYXH = ?";
  std::optional<Decimal> zfbl = Decimal(1);
  session.SelectInto(sql, {Value(std::to_string(al_data))}, {&zfbl});
  if (session.SQLCode != 0) return Decimal(1);
  return zfbl;
}

Decimal f_getxmdjxe(Transaction& session, const std::string& as_fyxh, const Decimal& adc_dj,
                    const Decimal& adc_zfbl) {
  std::optional<Decimal> djxe = Decimal();
  std::optional<Decimal> catalog_zfbl;  // read with the limit, not used
  session.SelectInto("SELECT COALESCE(DJXE, 0), COALESCE(ZFBL, 0) FROM NB_YLSF WHERE FYXH = ?",
                     {Value(as_fyxh)}, {&djxe, &catalog_zfbl});
  if (session.SQLCode != 0 || !djxe || djxe->IsZero()) return adc_zfbl;
  if (adc_dj.IsZero()) return adc_zfbl;
  if (adc_dj * (Decimal(1) - adc_zfbl) > *djxe) {
    return Decimal(1) - *djxe / adc_dj;
  }
  return adc_zfbl;
}

Decimal compensable_amount(const Decimal& q, const Decimal& p, const Decimal& t,
                           const s_fybx_zccsz& pricing) {
  const Decimal& r = pricing.zfbl;
  const Decimal& x = pricing.xe;
  const Decimal& k = pricing.xebl;
  const Decimal one(1);
  if (pricing.xetype == Decimal(1) && p > x) return x * q * (one - r) + (p - x) * q * k;
  if (pricing.xetype == Decimal(2) && t > x) return x * (one - r) + (t - x) * k;
  return t * (one - r);
}

ItemPricingCache::ItemPricingCache(Transaction& session, std::vector<std::string> schemes)
    : session_(&session), schemes_(std::move(schemes)) {}

const s_fybx_zccsz& ItemPricingCache::Pricing(const std::string& code, int kind) {
  auto key = std::make_pair(code, kind);
  auto it = pricing_.find(key);
  if (it != pricing_.end()) return it->second;
  if (!ratios_) ratios_ = RatioDataSet(*session_);
  s_fybx_zccsz record = SelfPaidPricing();
  if (ratios_) PriceFromRatios(*ratios_, code, kind, schemes_, record);
  return pricing_.emplace(std::move(key), record).first->second;
}

const std::optional<std::string>& ItemPricingCache::ChargeCategory(const std::string& code,
                                                                   int kind) {
  auto key = std::make_pair(code, kind);
  auto it = categories_.find(key);
  if (it != categories_.end()) return it->second;
  std::optional<std::string> fygb;
  session_->SelectInto(kind == kItemDrug ? "SELECT FYGB FROM NB_YPML WHERE YPXH = ?"
                                         : "SELECT FYGB FROM NB_YLSF WHERE FYXH = ?",
                       {Value(code)}, {&fygb});
  // Not in the catalog (or not readable): an empty category.
  if (session_->SQLCode != 0) fygb = std::string();
  return categories_.emplace(std::move(key), std::move(fygb)).first->second;
}

}  // namespace zanq
