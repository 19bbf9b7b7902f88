#pragma once
// The per-category limit step of the pre-settlement computation
// (presettlement_compute.h), which the account object computes; the
// special-care and medical assistance steps are preferential_care.h and
// assistance.h.
//
// Runs on `session`; thread rules: the session's thread.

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

}  // namespace zanq
