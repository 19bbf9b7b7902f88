#pragma once
// The self-pay ratios the catalog services report per item: for one
// hospital and one kind of item (1 drugs, 2 service items), the ratio rows
// of policy 1 (NB_SFMXZFBL joined with the plans of NB_BCFASJDETAIL) that
// fit the hospital's institution class and the visit type.
//
// The factor list of policy 1 (d_nb_bcfazccssj_list) says which conditions
// apply. A row's condition text CSFALJBD fits
//   - for the factor JGLB: when it names no JGLB, or names "JGLB:<class>;";
//   - for the factor JZLX: when it names no JZLX, or names "JZLX:1;"
//     (outpatient) or "JZLX:2;" (inpatient).
// Both filters take every condition the factor list asks for, whatever its
// order; without a JZLX factor the inpatient filter is the outpatient one.
// The first fitting row of the outpatient filter gives the outpatient ratio,
// the first of the inpatient filter the inpatient ratio; the limit and its
// type come from the inpatient row, or the outpatient row when there is no
// inpatient one. An item without a fitting row reports 0 for everything.
//
// The rows are read once, with two statements, and matched in memory: a
// catalog of tens of thousands of items costs no statement per item.
// Thread rules: the lookup is immutable once loaded.

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/db/transaction.h"
#include "platform/status.h"
#include "platform/text/decimal.h"

namespace zanq {

struct CatalogItemRatios {
  Decimal mzzfbl;  // outpatient self-pay ratio
  Decimal zfbl;    // inpatient self-pay ratio
  Decimal xe;      // limit
  int64_t xetype = 0;
};

class CatalogRatios {
 public:
  // Reads the factor list and the ratio rows of kind `kind` on `session`.
  // Fails with the database's text when either read fails.
  static Result<CatalogRatios> Load(Transaction& session, int kind, std::string_view jglb);

  // The ratios of the item with scheme code `code` (trailing blanks do not
  // count, as SQL Server compares texts).
  CatalogItemRatios For(std::string_view code) const;

 private:
  std::unordered_map<std::string, CatalogItemRatios> items_;
};

}  // namespace zanq
