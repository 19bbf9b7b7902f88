#pragma once
// System parameters: the switches and values the scheme's administration
// keeps in GY_XTCS (one row per key of a system: XTSB, CSMC, CSZ the value,
// BZ the description, MRZ the default, MEM a remark), the current account
// year, and the invoice validity window of a year (CS_JCSJ, kind 3).
//
// A parameter that does not exist yet is created the first time it is read,
// with the default and texts the caller supplies, and the default is
// returned; the administration edits the row afterwards. Callers normally
// name a parameter through the table in common/parameter_table.h rather
// than spelling key, default and texts themselves.
//
// Inside a request (common/request_reads.h) a parameter read, or seeded, once
// is answered from memory for the rest of the request.
//
// Sessions: every function runs on the session it is given. Seeding a
// missing row (and creating a missing invoice window) runs its own unit of
// work, which ends with a commit or a rollback of whatever the session had
// pending, so call them while no unit of work of your own is open.
// Thread rules: one session per thread; two threads that seed the same key
// at once both return the default (the second insert fails on the key and
// is rolled back).

#include <string>
#include <string_view>

#include "platform/db/transaction.h"
#include "platform/text/datetime.h"

namespace zanq {

// The value of parameter ls_csmc of system li_xtsb. The key is upper-cased
// first. When the read does not succeed (no row, or a database error: the
// two are not told apart) the row (XTSB, CSMC, CSZ, BZ, MRZ) =
// (li_xtsb, key, ls_default, ls_bz, ls_default) is inserted and ls_default
// returned, whether or not the insert succeeded (a failed insert is rolled
// back; the next read tries again). A stored NULL gives "".
std::string gf_getpara(Transaction& session, int li_xtsb, std::string_view ls_csmc,
                       std::string_view ls_default, std::string_view ls_bz);

// The same, seeding MEM = ls_mem as well.
std::string gf_getpara_2(Transaction& session, int li_xtsb, std::string_view ls_csmc,
                         std::string_view ls_default, std::string_view ls_bz,
                         std::string_view ls_mem);

// The current account year: CSZ of key "ZXND" of system 100 as a whole
// number (blanks around it allowed, a fraction dropped). When that value is
// missing, NULL, blank or not a number, the year of the server's current
// date. The row is never seeded.
long gf_get_zxnd(Transaction& session);

// Whether invoice date ad_fprq lies in the invoice validity window of year
// ai_year (CS_JCSJ, ND = ai_year, SJSB = 3), comparing dates only:
//   1  on or after the window's start date and on or before its end date;
//  -1  outside it (also when a bound of the stored window is NULL);
//   1  when the year had no window: the window 1 January 00:00:00 to
//      31 December 23:59:59 of the year is created and the date not tested;
//  -2  when that window cannot be stored (also for a year outside
//      1..9999, for which no window exists).
int f_getfpsj(Transaction& session, const DateTime& ad_fprq, int ai_year);

}  // namespace zanq
