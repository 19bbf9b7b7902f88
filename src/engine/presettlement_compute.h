#pragma once
// gf_fyyjs: the pre-settlement computation of one registration, the entry
// of the compensation engine. A settlement service hands it the cost totals
// of the registration and a settlement record it has partly filled (bxid,
// djlsh, ickh, grbh, zhnd, zhlx, bczhlb, fyze, ztje, jglb, fdbj false); it
//   1. reads the person's account type,
//   2. loads the policy's factor set and the claim's factor values (and
//      their trace when the parameter BCXGYSTSJL is on),
//   3. takes the excess over the per-category limits off the compensable
//      amount (and rewrites the registration's per-category totals),
//   4. notes the maternal and child insurance amount (parameter FYBXKJE),
//   5. computes the policy's compensation (compensation.h),
//   6. loads the person's year totals (policies 2 and 3) and the
//      registration's JECODE 50 lines,
//   7. adds the special-care group compensation (parameter SFQYYFDX) and
//      the medical assistance (parameter HZYLSSYLJZ = 1),
//   8. fills the amounts and totals of the record.
//
// What the computation writes (its factor traces, the per-category totals,
// the special-amount lines) is kept until it ends and then written in one
// unit of work, after one reservation of the traces' identifiers
// (computation_writes.h): the traces and the totals whether or not a later
// step fails, the lines only when the computation succeeded; a computation
// that fails writes no lines, so they stay as they were. A policy formula
// that does not parse fails the computation with its message (formula.h).
// The record's result fields are meant to overwrite the pre-settlement
// header afterwards.
//
// REQUIRES: `session` is the thread's session (AppContext's sqlca, as every
// service passes it), connected, with no unit of work of the caller's open.
// Thread rules: the session's thread.

#include <optional>

#include "platform/db/transaction.h"
#include "platform/text/datetime.h"
#include "platform/text/decimal.h"
#include "schema/records.h"

namespace zanq {

// Policy numbers the callers pass.
inline constexpr int kOutpatientPolicy = 2;
inline constexpr int kInpatientPolicy = 3;

// The message when the policy has no factors: "请先维护好对应的政策(" + P +
// ")因素!".
std::string missing_factors_message(int policy);

// 1 on success with the record filled; -1 with the reason in
// ast_hospotal_fyjs.as_out. adt_fprq is not used; ai_jslx is passed on to
// the compensation functions. adc_zje is the total cost, adc_kbje the
// compensable amount before the per-category limits.
int gf_fyyjs(Transaction& session, const Decimal& adc_zje, const Decimal& adc_kbje,
             const std::optional<DateTime>& adt_fprq, int ai_blzcbh, int ai_jslx,
             s_hospital_fyjs& ast_hospotal_fyjs);

}  // namespace zanq
