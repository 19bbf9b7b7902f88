#pragma once
// Two small lookups of the policy tables that the service object offers to
// its clients (n_qelm_dll::get_jglb, n_qelm_dll::get_mzbxbl) and that the
// engine and the settlement services call on their own session, with no
// service object at hand.
//
// Both only read: one or two statements on `session`, which must be
// connected; no unit of work is opened or ended, so they may run inside a
// caller's unit of work. Neither reports a database error: a failed read
// gives the same value as a missing row.
// Thread rules: the session's thread.

#include <string>
#include <string_view>

#include "platform/db/transaction.h"
#include "platform/text/decimal.h"

namespace zanq {

// The institution class of a hospital: JGLB of NB_YYZD where YYBH =
// as_yybh; "" when the hospital is unknown, its class is NULL or the read
// fails.
std::string get_jglb(Transaction& session, std::string_view as_yybh);

// The ordinary outpatient compensation ratio of a class of persons: BXBL of
// the one CS_MZBL row in force (YXBJ 1, MZTYPE 1) with ND = ai_nd, ZHLX =
// ai_zhlx and JGLB = as_jglb (no wildcard rows here).
//   - several such rows: their number (2, 3, ...), a value no ratio has,
//     which tells the caller the configuration is ambiguous (see
//     mzbxbl_is_ambiguous);
//   - no row, a NULL ratio, or a ratio below 0 or above 1: 0;
//   - otherwise the ratio, 0 to 1.
Decimal get_mzbxbl(Transaction& session, int ai_nd, int ai_zhlx, std::string_view as_jglb);

// True when a get_mzbxbl result is a row count rather than a ratio: more
// than one row in force matched. An internal caller treats that as a
// configuration error instead of computing with it.
bool mzbxbl_is_ambiguous(const Decimal& ratio);

}  // namespace zanq
