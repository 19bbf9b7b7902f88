#pragma once
// Accumulated amounts per person: what a person (or family) has already
// received or paid in a year, read from the settled claim headers NB_BXJL.
//
// Three groups:
//   - the sums: each one SELECT of one SUM over NB_BXJL; a person without
//     matching claims, a NULL sum and a failing select all give 0 (the
//     functions never report errors). The sums do not look at GLZF: a
//     cancelled claim and its negated copy are both counted and cancel out;
//   - the later-claim functions f_getafterbxid / f_getafterbxid2, which find
//     the live claims (GLZF not 1) registered after a given time, for the
//     restoration of a claim;
//   - f_getbxsj2, the start of a year's period (CS_JCSJ kind 4).
//
// Column binding: ZHND, BXLX and BXZT are numbers and are bound as integers;
// ICKH, GRBH and the settlement-kind marker KSMC are text columns and are
// bound as text ("1", "2"), as the schema's binding rule says.
//
// Every function runs on the session given, which must be connected; none
// opens a unit of work. Parameter reads (MZBCANLJ, ZYBCANLJ, ZYBCXELX) seed a
// missing row with its default in a unit of work of their own (see
// common/system_parameters.h), so do not call these inside a unit of work
// of yours on a database that may lack those rows.
// Thread rules: the session's thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/expression.h"
#include "platform/db/transaction.h"
#include "platform/status.h"
#include "platform/text/datetime.h"
#include "platform/text/decimal.h"

namespace zanq {

// --- Sums ------------------------------------------------------------------

// sum(ZJJE - ZFJE) of the settled ordinary outpatient claims (BXLX 1, BXZT 4,
// KSMC 1) of the year. NOTE: as_ickh is compared with the person number
// GRBH, not with the card number: callers pass the person number there.
Decimal f_getmzljje(Transaction& session, int ai_year, std::string_view as_ickh);

// sum(BXJE) of the person's outpatient claims (BXLX 1) of the year with
// BXZT in (1, 2, 3, 4, 10) registered (DJRQ) between adt_start and adt_end,
// both ends included.
Decimal f_getmzljje_gr(Transaction& session, int ai_year, std::string_view as_ickh,
                       std::string_view as_grbh, const DateTime& adt_start,
                       const DateTime& adt_end);

// sum(BXJE) when al_lx2 is 1, else sum(YQJJ), of the settled ordinary
// outpatient claims (BXLX 1, BXZT 4, KSMC "1") of the year on the card;
// restricted to the person when al_lx is 1, the whole family otherwise.
Decimal f_getmzljje_gr2(Transaction& session, int ai_year, std::string_view as_ickh,
                        std::string_view as_grbh, long al_lx2, long al_lx);

// sum(XZJJ) of the person's settled ordinary outpatient claims (BXLX 1,
// KSMC 1, BXZT 4) registered from adt_djrq up to the server's current time
// (gf_server_date); the year does not restrict.
Decimal f_getmzljxzje_gr(Transaction& session, int ai_year, std::string_view as_ickh,
                         std::string_view as_grbh, const DateTime& adt_djrq);

// sum(ZJJE - ZFJE) of the person's settled claims (BXZT 4) of the year of
// type al_bxlx; when the parameter ZYBCXELX is 3, claims with KSMC 2 count
// whatever their type.
Decimal f_getzyljje_gr(Transaction& session, int ai_year, std::string_view as_ickh,
                       std::string_view as_grbh, long al_bxlx);

// sum(ZFDJE) of the person's settled inpatient claims (BXLX 2, BXZT 4); the
// year does not restrict.
Decimal f_getzyqfx_gr(Transaction& session, int ai_year, std::string_view as_ickh,
                      std::string_view as_grbh);

// sum(ZFDJE) of the person's settled outpatient serious-illness claims
// (BXLX 1, BXZT 4, KSMC 2); the year does not restrict.
Decimal f_getmzdbqfx_gr(Transaction& session, int ai_year, std::string_view as_ickh,
                        std::string_view as_grbh);

// sum(ZJJE - ZFJE) of the person's settled outpatient serious-illness claims
// (BXLX 1, BXZT 4, KSMC 2) of the year.
Decimal f_getdbljje_gr(Transaction& session, int ai_year, std::string_view as_ickh,
                       std::string_view as_grbh);

// sum(YQJJ) of the person's settled inpatient claims (BXLX 2, BXZT 4) of the
// year. NOTE the argument order: person number before card number.
Decimal f_getzybxje(Transaction& session, int ai_year, std::string_view as_grbh,
                    std::string_view as_ickh);

// sum(XZJJ) of the person's settled claims (BXZT 4), the year does not
// restrict: as_ksmc "1" or "2" the inpatient claims (BXLX 2) of that KSMC,
// "3" every inpatient claim, anything else every claim.
Decimal f_getzybxje_gr(Transaction& session, int ai_year, std::string_view as_ickh,
                       std::string_view as_grbh, std::string_view as_ksmc);

// --- Later claims ----------------------------------------------------------

// The number of the person's live claims of the year and type registered
// after adt_date (BXZT in (1, 2, 3, 4, 10), DJRQ > adt_date, GLZF NULL or
// not 1; outpatient claims only with KSMC 1). 0 whatever the claims when the
// accumulation parameter of the type (MZBCANLJ for type 1, ZYBCANLJ for any
// other) is not 1.
int f_getafterbxid(Transaction& session, int ai_zhnd, std::string_view as_ickh,
                   std::string_view as_grbh, int ai_bxlx, const DateTime& adt_date);

// The ids of the claims f_getafterbxid counts, joined by ","; al_bxid is
// replaced by them (element 0 is position 1). Unlike the count, KSMC 1 is
// required for every claim type, so an inpatient claim with KSMC 2 is
// counted but not listed. Ordered by registration time, then id. Does not
// look at the accumulation parameters. "" when there is none.
std::string f_getafterbxid2(Transaction& session, int ai_zhnd, std::string_view as_ickh,
                            std::string_view as_grbh, int ai_bxlx, const DateTime& adt_date,
                            std::vector<int32_t>& al_bxid);

// --- Period start ----------------------------------------------------------

// QSSJ of CS_JCSJ where ND = ai_year and SJSB = 4; nullopt (a null
// datetime) when the row is missing, its QSSJ is NULL or the read fails.
std::optional<DateTime> f_getbxsj2(Transaction& session, int ai_year);

// --- Expression language ---------------------------------------------------

// Offers the sums, f_getafterbxid and f_getbxsj2 to formulas under their own
// names, with the arguments above (the session is not an argument: every
// call runs on `session`). Arguments convert as the language's values do:
// numbers and numeric texts for the integer arguments, anything for the
// texts (numbers in their plain text form), datetimes or texts that read as
// one for the datetimes; a NULL argument is bound NULL and matches no claim,
// so the sum is 0. An argument that does not convert is an evaluation error
// naming the function and the argument (a formula then evaluates to 0).
// Fails when a name is already taken in `registry`.
// REQUIRES: `session` outlives every expression parsed with the registry.
Status register_accumulation_functions(FunctionRegistry& registry, Transaction& session);

}  // namespace zanq
