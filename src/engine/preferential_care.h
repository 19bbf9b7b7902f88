#pragma once
// The special-care group compensation (优抚对象), policy 8: paid on the part
// of the compensable amount that the policy compensation left to the
// patient, by the same scheme machinery as the ordinary compensation
// (bands.h, caps.h, compensation.h) with two differences: a scheme may raise
// the compensable amount to a standard amount (NB_BCFASJDETAIL.
// JSGS_BZSHJE_SH), and the function only returns the amount: it changes
// nothing in the caller's record and reports no message.
//
// Runs on `session`, connected, with no unit of work of the caller's open
// (special-amount lines are committed one by one as they are written and
// stay when a later step fails). `functions` as in assistance.h.
// Thread rules: the session's thread.

#include <vector>

#include "engine/compensation.h"
#include "platform/dataset/data_set.h"
#include "platform/dataset/expression.h"
#include "platform/db/transaction.h"
#include "platform/text/decimal.h"
#include "schema/records.h"

namespace zanq {

// The message when policy 8 has no factors.
inline constexpr char kSpecialCareFactorsMissingMessage[] = "请先维护好对应的优抚政策的因素!";

// The special-care compensation of policy ai_zxbh for compensable amount
// adc_kbje (>= 0), or -1 when a scheme's data is wrong (a negative
// deductible line, accumulation on without its formula) or a special-amount
// line cannot be written. 0 when the policy has no scheme for the record's
// account year or none applies to the claim. Per scheme: the compensable-
// amount adjustments give K, K is raised to the standard amount m when
// K < m, then the deductible line, accumulated amount, bands, compensation
// adjustments (each positive one written as a line under ai_zxbh) and caps
// as for the ordinary compensation; the best scheme's band lines are
// written under ai_zxbh. The record is a copy (zhnd and djlsh are read);
// ai_jslx is not used. The factor set must hold the claim's values; its
// filter may be left changed.
Decimal gf_getfybc_yfdx(Transaction& session, const Decimal& adc_kbje,
                        s_hospital_fyjs ast_hospital_fyjs, int ai_zxbh, int ai_jslx,
                        DataSet& ads_xgysz, const FunctionRegistry* functions = nullptr);

// Every scheme of special-care policy ai_zxbh that applies to the claim,
// computed as gf_getfybc_yfdx computes them (SchemeCompensation::m holds
// the standard amount), in the selection's order; nothing is written (the
// special-amount lines are withheld). 1; 0 with no scheme when the policy
// has none for the year or none applies; -1 when a scheme's data is wrong.
int special_care_of_schemes(Transaction& session, const Decimal& adc_kbje,
                            const s_hospital_fyjs& ast_hospital_fyjs, int ai_zxbh,
                            DataSet& ads_xgysz, const FunctionRegistry* functions,
                            std::vector<SchemeCompensation>& schemes_out);

// The special-care step of the pre-settlement: record.yfje = 0; when the
// parameter SFQYYFDX is above 0 it retrieves `factors` again for policy 8
// (no row: the message above in record.as_out and -1), loads the claim's
// values with settlement type ai_jslx (no trace) and computes
// gf_getfybc_yfdx(record.kbcje - record.bxje, a copy of the record, 8, 2,
// ...). A result above 0 becomes record.yfje and is added to record.bxje;
// 0 or -1 adds nothing. Returns 1 unless the factors are missing.
int special_care_step(Transaction& session, s_hospital_fyjs& record, int ai_jslx, DataSet& factors,
                      const FunctionRegistry* functions);

}  // namespace zanq
