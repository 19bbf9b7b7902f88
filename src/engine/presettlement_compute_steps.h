#pragma once
// The per-category limit step of the pre-settlement computation
// (presettlement_compute.h); the special-care and medical assistance steps
// are preferential_care.h and assistance.h.
//
// Runs on `session`; thread rules: the session's thread.

#include <optional>

#include "platform/db/transaction.h"
#include "platform/text/decimal.h"
#include "schema/records.h"

namespace zanq {

// The compensable amount above the per-category limits of the record's
// registration (0 when none), after replacing its per-category totals.
// nullopt with the reason in record.as_out when a read or a write fails.
std::optional<Decimal> presettlement_category_excess(Transaction& session,
                                                     s_hospital_fyjs& record);

}  // namespace zanq
