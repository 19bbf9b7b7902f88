#pragma once
// The building blocks of one scheme's compensation: its deductible line, its
// accumulated compensable amount for the year, and the compensation that its
// ratio bands give an amount.
//
// A scheme (policy ZCCSBH, scheme CSFABH, account year) keeps
//   CS_BCQFX_FDLJ  one row: SCFX (1 = a deductible line, formula QFXJSGS),
//                  LJQFX (1 = the deductible occupies the lowest part of the
//                  bands), FDLJBL (1 = the bands run on top of the year's
//                  accumulated amount, formula BCFWJELJGS)
//   CS_BCBL        the ratio bands JEXX..JESX at BXBL (or the formula JSGS),
//                  the valid ones (YXBJ = 1) in ascending order of JESX
// Formulas name the claim's factors (see formula.h); a band formula may
// also use "@base" (the band's own ratio) and "@shje" (the amount placed in
// the bands).
//
// Every function runs its statements on `session` (connected, the caller's
// thread) and writes nothing. `functions`, when given, are the functions
// the formulas may call by name (compensation_functions.h); without it the
// component's functions for `session` are offered.

#include <string>

#include "platform/dataset/data_set.h"
#include "platform/dataset/expression.h"
#include "platform/db/transaction.h"
#include "platform/text/decimal.h"
#include "schema/records.h"

namespace zanq {

// The deductible line of scheme as_fabh: 0 when the scheme has no
// CS_BCQFX_FDLJ row, when SCFX is 0 or NULL, or when QFXJSGS is NULL or
// empty; otherwise
// the value of QFXJSGS to 4 places (which may be negative: the caller
// refuses that). ai_ljqfs receives LJQFX (NULL read as 0) whenever the row
// was read; it is not touched when there is no row. Several rows for the
// scheme cannot be read as one and count as a row whose values are NULL.
Decimal gf_get_bckqfx(Transaction& session, int ai_zxbh, DataSet& ads_xgys, int ai_zhnd,
                      const std::string& as_fabh, int& ai_ljqfs,
                      const FunctionRegistry* functions = nullptr);

// The accumulated compensable amount of scheme as_fabh. No row: 0, ai_fdlj
// untouched. FDLJBL 1 with BCFWJELJGS NULL: -1 (the caller's error). FDLJBL
// 0 or NULL: ai_fdlj = 0 and 0. Any other FDLJBL: ai_fdlj = 1 and the value
// of BCFWJELJGS to 4 places (0 when it is empty).
Decimal gf_get_faljkbcje(Transaction& session, int ai_zxbh, DataSet& ads_xgys, int ai_zhnd,
                         const std::string& as_fabh, int& ai_fdlj,
                         const FunctionRegistry* functions = nullptr);

// The compensation of amount adc_kbje by the bands of scheme as_fabh, and
// its breakdown by band position (1 = the lowest valid band): each band up
// to the one that holds the amount earns round(width x ratio, 2), where the
// width is JESX minus the whole part of JEXX, and for the band holding the
// amount, the amount minus the whole part of JEXX. An amount above the
// highest upper bound of the scheme's bands (valid or not) counts as that
// bound; an amount on a boundary belongs to the lower band. A band whose
// ratio is NULL or not positive is skipped and leaves its position empty.
// 0 for the amount 0 and when no band holds the amount (the breakdown is
// then left as it was). The breakdown's elements are set, not cleared: pass
// a fresh record.
Decimal gf_getbcje(Transaction& session, const Decimal& adc_kbje, long ai_zxbh,
                   const std::string& as_fabh, int ai_zhnd, DataSet& ads_xgys,
                   s_fybx_fdje_bc& as_fybx_fdje_bc, const FunctionRegistry* functions = nullptr);

// The banded compensation C of one scheme from its compensable amount K,
// deductible line Q (already limited to K), accumulated amount L and the two
// flags, with the breakdowns of the one or two band computations:
//
//   accumulation  placement  C                        all / lj
//   1             1          B(L + K) - B(L + Q)      first / second call
//   1             other      B(L + K - Q) - B(L)      first / second call
//   other         1          B(K) - B(Q)              first / second call
//   other         other      B(K - Q)                 first call / empty
struct BandedCompensation {
  Decimal c;
  s_fybx_fdje_bc all;
  s_fybx_fdje_bc lj;
};
BandedCompensation banded_compensation(Transaction& session, int ai_zxbh,
                                       const std::string& as_fabh, int ai_zhnd, DataSet& ads_xgys,
                                       const Decimal& k, const Decimal& q, const Decimal& l,
                                       int accumulation_flag, int placement_flag,
                                       const FunctionRegistry* functions = nullptr);

}  // namespace zanq
