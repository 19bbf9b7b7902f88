#pragma once
// Compensation over the fixed ratio tables: the functions that compute a
// visit's compensation directly from tables keyed by year, account type,
// institution class and disease class, without schemes, factors or
// formulas.
//
//   f_getmzbx_zy  the outpatient band walk over V_CS_MZBL
//   f_getzybx     the inpatient band walk over CS_DBBL, with a ratio
//                 reduction
//   f_getmzbx     a whole outpatient compensation: family account, pooled
//                 fund on the bands, visit and year limits, assistance
//   f_getmzbx_2   a whole outpatient compensation at one ratio, with the
//                 assistance share of the assistance account types
//
// No service calls them; the two band walks are offered to stored formulas
// (register_table_compensation_functions). Every function only reads, on
// `session` (connected; the caller's thread): parameters are read without
// seeding a missing row, so a computation leaves the database as it found
// it and in particular never switches medical assistance on for other
// readers of its key.
//
// Band walk. The bands of a key are rows [JEXX, JESX] at BXBL. An amount x
// above the highest upper bound counts as that bound. The band holding x
// (JEXX <= x <= JESX; the lower one where two touch) pays (x - P) x its
// ratio, where P is the highest upper bound below the band's lower bound
// (0 when none is below); every band under it then pays (its upper
// neighbour's lower bound - its own lower bound) x its ratio, each part
// rounded to 2 places. So bands written [0, 100] and [100.01, 500] pay 130
// on 300 at 0.3 / 0.5; written [0, 100] and [100, 500] no upper bound lies
// below 100 and the whole 300 is paid at 0.5. An amount of 0 or less, one
// that lies in a gap between bands or below the lowest band, and a key
// without bands pay 0. Wildcards (outpatient only): rows with ZHLX 0, JGLB
// "0" or JBLB 0 apply to every account type, institution class or disease
// class.

#include <optional>
#include <string_view>

#include "platform/dataset/expression.h"
#include "platform/db/transaction.h"
#include "platform/status.h"
#include "platform/text/decimal.h"
#include "schema/records.h"

namespace zanq {

// The outpatient band walk of amount adc_fyze in year ai_zhnd. Fails only
// when the bands cannot be read (the message names the table).
Result<Decimal> f_getmzbx_zy(Transaction& session, const Decimal& adc_fyze, int ai_zhlx,
                             std::string_view as_jglb, long al_jblb, int ai_zhnd);

// The inpatient band walk over the CS_DBBL rows of year ai_zhnd with
// exactly this account type, institution class and pooling kind as_type
// (no wildcards). Every band's ratio is lowered by ad_blxs, and a ratio
// that falls below 0 pays nothing; a reduction that is absent, negative or
// above 1 counts as 0.
Result<Decimal> f_getzybx(Transaction& session, const Decimal& adc_fyze, int ai_zhlx,
                          std::string_view as_jglb, std::string_view as_type, int ai_zhnd,
                          const std::optional<Decimal>& ad_blxs);

// The outpatient compensation of a visit of person as_grbh of family card
// as_ickh in year ai_zhnd. The record supplies fyze, ztje, zhlx, jglb and
// jblb; the result carries fyze and ztje of the input, zfje, bxje, jtzh
// (paid from the family account), tczh (pooled), xzjj, yqjj and yqshje
// (assistance), bz (the explanation), ok, and 0 in zhye and zfdje.
// K = fyze - ztje is compensated:
//   - from the family account at the first outpatient ratio in force
//     (MZTYPE 1, wildcards apply), up to the balance (a negative balance
//     counts as 0); the pooled fund then sees K less the part the account
//     paid, K - balance / ratio;
//   - from the pooled fund by the bands (on top of the person's
//     accumulated amount of the year when HZYLMZJSLJ is 1), limited per
//     visit (CFXE) and per year (NDXE, per person, per family, or per
//     family times its active members);
//   - by medical assistance on the self-paid rest when HZYLSSYLJZ is 1
//     (missing: 1) and the account type has an assistance ratio, up to
//     its year cap.
// No part is below 0, so K <= 0 compensates nothing. A read that fails
// gives ok = false with the reason in bz and no amounts.
s_fybx_fyjs f_getmzbx(Transaction& session, const s_fybx_fyjs& ast_fybx_fyjs, int ai_zhnd,
                      std::string_view as_ickh, std::string_view as_grbh);

// The outpatient compensation at the record's ratio bxbl: K = fyze - ztje,
// limited per visit (CFXE of CS_MZBXXE for the year and account type; xzshje
// = the limited K), bxje = K x bxbl within the year limit NDXE (per person,
// family, or family times its active members; 0 or less: none). For an
// assistance account type (MZYLJZZHLX) with assistance on, the pooled share
// xzjj (= tczh) is what the ordinary account type (MZPTZHLX) would have
// received at its ratio (get_mzbxbl) within its own year limit, and the
// rest of bxje is assistance yqjj; otherwise xzjj = bxje. K <= 0: ok =
// false and every amount 0. Several limit rows for one key, several ratios
// in force for the ordinary type, or a read that fails: ok = false with the
// reason in bz and no amounts.
s_fybx_fyjs f_getmzbx_2(Transaction& session, const s_fybx_fyjs& ast_fybx_fyjs, int ai_zhnd,
                        std::string_view as_ickh, std::string_view as_grbh);

// Offers the two band walks to formulas under their own names, with the
// arguments above (the session is not an argument): f_getmzbx_zy(amount,
// account type, institution class, disease class, year) and
// f_getzybx(amount, account type, institution class, pooling kind, year,
// reduction). A NULL argument other than the reduction makes the walk pay
// 0; an argument that does not convert and a failed read are evaluation
// errors naming the function. Fails when a name is already taken.
// REQUIRES: `session` outlives every expression parsed with the registry.
Status register_table_compensation_functions(FunctionRegistry& registry, Transaction& session);

}  // namespace zanq
