#pragma once
// Real-time medical assistance (医疗救助): after the policy compensation
// and the special-care group compensation, policy 7 pays on a compensable
// amount that its own formula (NB_BCFAZCCSBHB.ZCJSGS of policy 7) derives
// from the compensation so far ("@bxje") and the claim's factors. The
// assistance is computed by the ordinary compensation function gf_getfybc
// under policy 7 (compensation.h), whose band lines go under ZCCSBH 7.
//
// Runs on `session`, connected, with no unit of work of the caller's open
// (parameter seeding, the factor trace and the band lines end units of work
// of their own). `functions` are those the formulas may call (nullptr: the
// component's functions for `session`). Thread rules: the session's thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/dataset/data_set.h"
#include "platform/dataset/expression.h"
#include "platform/db/transaction.h"
#include "platform/text/decimal.h"
#include "schema/records.h"

namespace zanq {

// The message when policy 7 has no factors.
inline constexpr char kAssistanceFactorsMissingMessage[] = "请先维护好对应的政策(7)因素!";

// The value of formula as_jsgs to 4 places, with the factors of ads_xgys
// substituted first and then "@bxje" replaced by adc_bxje; 0 for a NULL or
// empty formula (and, as for every formula, for one that does not
// evaluate). ai_zxbh and ai_zhnd are not used. Clears the factor set's
// filter.
Decimal gf_getyljz_kbcje(int ai_zxbh, DataSet& ads_xgys, int ai_zhnd,
                         std::optional<std::string_view> as_jsgs, const Decimal& adc_bxje,
                         const FunctionRegistry* functions = nullptr);

// The formula of the assistance compensable amount: ZCJSGS of policy 7 in
// NB_BCFAZCCSBHB, "" when there is none or it is NULL.
std::string assistance_formula(Transaction& session);

// The medical assistance step of the pre-settlement. When the parameter
// HZYLSSYLJZ is not 1: record.yqjj = 0, compensable = 0, returns 1.
// Otherwise it retrieves `factors` again for policy 7 (no row: the message
// above in record.as_out and -1), loads the claim's values with settlement
// type ai_jslx (traced as kind 3 when BCXGYSTSJL is on), computes the
// assistance compensable amount a from record.bxje (which already holds the
// special-care compensation) and, when a is not 0, the assistance
// gf_getfybc(a, a copy of the record with bxje 0, 7, ...): any failure there
// gives 0 and its message is dropped. record.yqjj = the assistance; when it
// is above 0 it is added to record.bxje and "医疗救助金额(<0.00>元)。" to
// record.bz. compensable = a. Returns 1.
// ai_zxbh is the claim's own policy (passed to the formula function, which
// does not use it).
int medical_assistance_step(Transaction& session, s_hospital_fyjs& record, int ai_zxbh, int ai_jslx,
                            DataSet& factors, const FunctionRegistry* functions,
                            Decimal& compensable);

}  // namespace zanq
