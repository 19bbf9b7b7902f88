#pragma once
// Item pricing: how much of one cost line the scheme may compensate.
//
// Every uploaded line is split into the part the scheme may compensate and
// the part the patient pays himself. The split depends on the item: a
// self-pay ratio and, for some items, a limit. The ratios are kept per item
// and per policy scheme in NB_SFMXZFBL (read through d_fybx_sfmxzfbl); the
// catalogs NB_YPML (drugs) and NB_YLSF (service items) carry a plain ratio
// and a unit-price limit of their own.
//
// A pricing record s_fybx_zccsz holds zfbl (self-pay ratio), xetype (kind of
// limit: 1 unit price, 2 line total, anything else none), xe (the limit) and
// xebl (the self-pay ratio of the part above the limit).
//
// Every statement runs on the session given, which must be connected; none
// opens or ends a unit of work. Thread rules: the session's thread.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dataset/data_set.h"
#include "platform/db/transaction.h"
#include "platform/text/decimal.h"
#include "schema/records.h"

namespace zanq {

// Item kinds (XMLX of the cost lines and of NB_SFMXZFBL).
inline constexpr int kItemDrug = 1;
inline constexpr int kItemService = 2;

// The pricing record of an item nobody priced: fully self-paid, no limit.
s_fybx_zccsz SelfPaidPricing();

// f_getzfbl_ypfy: the pricing record of item as_fyxh of kind as_xmlx ("1"
// drug, "2" service item; a text that is not a whole number reads as 0,
// which matches no row) under the schemes as_csfabh that apply to the
// patient. Of the item's NB_SFMXZFBL rows whose CSFABH equals one of the
// scheme numbers (compared as values, trailing blanks ignored; an empty list
// keeps every row) the one with the lowest ZFBL supplies the record; among
// rows with the same lowest ratio the first in the database's order wins.
// No such row, or a read that fails: SelfPaidPricing(). Always true; the
// record is always filled.
bool f_getzfbl_ypfy(Transaction& session, const std::string& as_fyxh, const std::string& as_xmlx,
                    s_fybx_zccsz& astr_zccsz, const std::vector<std::string>& as_csfabh);

// f_getzfbl: the catalog's own self-pay ratio: ZFBL of NB_YPML (ai_mode 1,
// by YPXH) or of NB_YLSF (any other mode, by FYXH) for item number al_data.
// 1 when the read does not succeed (no row or an error); nullopt for a row
// whose ZFBL is NULL.
std::optional<Decimal> f_getzfbl(Transaction& session, int ai_mode, long al_data);

// f_getxmdjxe: the self-pay ratio of service item as_fyxh after its
// unit-price limit DJXE (NB_YLSF, NULL read as 0). With no limit (0, or no
// row) adc_zfbl. When the compensable part of one unit, price x (1 - zfbl),
// exceeds the limit: 1 - DJXE / price, the ratio at which that part equals
// the limit. Otherwise adc_zfbl. A price of 0 gives adc_zfbl.
Decimal f_getxmdjxe(Transaction& session, const std::string& as_fyxh, const Decimal& adc_dj,
                    const Decimal& adc_zfbl);

// The compensable amount (SHJE) of a line with quantity q, unit price p and
// total t under `pricing` (r = zfbl, x = xe, k = xebl), exact (not rounded):
//   xetype 1, p > x:  x * q * (1 - r) + (p - x) * q * k
//   xetype 2, t > x:  x * (1 - r) + (t - x) * k
//   otherwise:        t * (1 - r)
Decimal compensable_amount(const Decimal& q, const Decimal& p, const Decimal& t,
                           const s_fybx_zccsz& pricing);

// f_getzfbl_ypfy for many lines of one patient: the scheme list is fixed at
// construction, the data set of d_fybx_sfmxzfbl is created once and every
// (item, kind) is looked up once; later lines of the same item reuse the
// record. Also remembers the charge category FYGB of each catalog item.
// REQUIRES: the session outlives the object. Not for use across requests:
// the catalogs may change between them.
class ItemPricingCache {
 public:
  ItemPricingCache(Transaction& session, std::vector<std::string> schemes);

  // As f_getzfbl_ypfy(session, code, kind as text, record, schemes).
  const s_fybx_zccsz& Pricing(const std::string& code, int kind);

  // FYGB of NB_YPML (kind 1, by YPXH) or NB_YLSF (other kinds, by FYXH):
  // "" when the item is not in the catalog (or the read fails), NULL when
  // its row holds NULL.
  const std::optional<std::string>& ChargeCategory(const std::string& code, int kind);

 private:
  Transaction* session_;
  std::vector<std::string> schemes_;
  std::optional<DataSet> ratios_;  // d_fybx_sfmxzfbl, created on first use
  std::map<std::pair<std::string, int>, s_fybx_zccsz> pricing_;
  std::map<std::pair<std::string, int>, std::optional<std::string>> categories_;
};

}  // namespace zanq
