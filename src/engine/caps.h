#pragma once
// Caps of a scheme's compensation (CS_BCXE, all rows of the scheme whatever
// their YXBJ, in the order of order_cap_rows: upper caps, floors, fixed
// amounts, whatever order the database returns): each row's amount ZYFDJE, or the
// value of its formula JSGS ("@base" = ZYFDJE, "@bxje" = the compensation
// so far, then the claim's factors), is applied by its kind XETYPE to the
// result of the rows before it:
//   1  upper cap: a larger compensation becomes the cap (cap flag 1)
//   2  floor: a smaller compensation becomes the floor (cap flag 0)
//   3  fixed amount: the compensation becomes the amount (cap flag 1)
// A row with a NULL or negative amount is skipped; a row whose kind is NULL
// ends the caps there (the rows before it stay applied).
//
// Runs its statements on `session` and writes nothing; `functions` as in
// bands.h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataset/data_set.h"
#include "platform/dataset/expression.h"
#include "platform/db/transaction.h"
#include "platform/text/decimal.h"

namespace zanq {

// A cap row that changed the compensation.
struct AppliedCap {
  int64_t kind = 0;                 // XETYPE
  Decimal cap;                      // its amount, or its formula's value
  std::optional<std::string> note;  // BZ
  Decimal before, after;            // the compensation before and after it
};

// Applies the caps of scheme as_fabh to adc_bxje in place and sets ai_fdpd
// as the rows say (untouched when no row changes it). Returns the amount of
// the last row computed (0 when there are no rows or a row's kind is NULL);
// callers do not use it. When `applied` is given, each row that changed
// the compensation is appended to it, in the order applied.
Decimal gf_getfdxe(Transaction& session, int ai_zxbh, DataSet& ads_xgys, int ai_zhnd,
                   const std::string& as_fabh, int& ai_fdpd, Decimal& adc_bxje,
                   const FunctionRegistry* functions = nullptr,
                   std::vector<AppliedCap>* applied = nullptr);

}  // namespace zanq
