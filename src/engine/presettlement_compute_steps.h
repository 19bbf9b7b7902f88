#pragma once
// The steps of the pre-settlement computation (presettlement_compute.h) that
// other parts of the engine compute: the per-category limits, the
// special-care group compensation and the medical assistance. Each adapts
// its part to the pre-settlement's record.
//
// Runs on `session`; thread rules: the session's thread.

#include "platform/dataset/data_set.h"
#include "platform/dataset/expression.h"
#include "platform/db/transaction.h"
#include "platform/text/decimal.h"
#include "schema/records.h"

namespace zanq {

// The compensable amount above the per-category limits of the record's
// registration (0 when none), after rewriting its per-category totals
// (each committed on its own).
// REQUIRES: `session` is the thread's session (AppContext's sqlca), on which
// the account object computes the limits.
Decimal presettlement_category_excess(Transaction& session, const s_hospital_fyjs& record);

// Adds the special-care group compensation to record.yfje and record.bxje
// when the parameter SFQYYFDX is on. -1 with the message in as_out when the
// special-care policy has no factors; 1 otherwise. `factors` is retrieved
// again for the special-care policy.
int presettlement_special_care(Transaction& session, s_hospital_fyjs& record, int ai_jslx,
                               DataSet& factors, const FunctionRegistry* functions);

// Sets record.yqjj, and adds it to bxje and bz, when the parameter
// HZYLSSYLJZ is 1; `compensable` receives the assistance compensable amount
// (0 when the step does not run). -1 with the message in as_out when the
// assistance policy has no factors; 1 otherwise. `factors` is retrieved
// again for the assistance policy.
int presettlement_medical_assistance(Transaction& session, s_hospital_fyjs& record, int policy,
                                     int ai_jslx, DataSet& factors,
                                     const FunctionRegistry* functions, Decimal& compensable);

}  // namespace zanq
