#pragma once
// Policy factors (相关因素): the claim's values that decide which scheme of a
// policy applies and that the policy's formulas use.
//
// A policy (ZCCSBH) depends on the factors listed in NB_BCFAZCCSSJ. A factor
// (NB_BCFAXGYSB, code XGYS) is either a constant (YSLX 1: the stored text is
// the value) or a select statement that the scheme's administrators wrote
// (YSLX 2) and that yields the value for the claim named by the placeholders
// "@grbh", "@zhnd", "@ickh", "@bxid" and "@djlsh" (see factors_statement.h
// for how the claim's values go in: never as SQL). The value table
// NB_BCFAXGYSB_DATA may map a value (XGYSSJ) to the number that formulas use
// instead (YXBLXS).
//
// The factor set of a policy is a data set of d_fybx_bcfasj: one row per
// factor with xgys, xskz (1 = takes part in scheme selection) and two values
// filled in memory, faz (compared with the schemes' logic expressions) and
// ysz (put into formulas). Both start as a text of blanks; a factor that
// cannot be evaluated keeps them. The set is never written back.
//
// Every statement runs on the session given, which must be connected.
// Nothing here opens a unit of work; the factor trace draws identifiers with
// gf_get_max, which ends a unit of work of its own (so call it while no unit
// of work of yours is open). Thread rules: the session's thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/computation_writes.h"
#include "platform/dataset/data_set.h"
#include "platform/db/transaction.h"
#include "platform/status.h"
#include "schema/records.h"

namespace zanq {

// Trace kinds (SS_BCFATS_YSJK.BXFS) of the factor trace.
inline constexpr int kTraceMainPolicy = 1;
inline constexpr int kTraceMedicalAssistance = 3;

// The value list of one factor: [0] its value, [1] (only when the value
// table maps that value) the formula value. A NULL stays nullopt.
using FactorValueList = std::vector<std::optional<std::string>>;

// An empty factor set (d_fybx_bcfasj) bound to `session`; retrieve it with
// the policy number.
Result<DataSet> create_factor_set(Transaction& session);

// The value of the factor as_xgys_data.xgys for the claim in as_xgys_data,
// for settlement type ai_jslx (1 uses XGYS_QZSQL1, anything else
// XGYS_QZSQL2). Returns false when the factor has no definition or its
// statement cannot be built into a data set (as_data untouched); true
// otherwise:
//   YSLX 1      as_data = {the stored text}; the value table is not consulted
//   YSLX 2      as_data = {first column of the first row as text, or "" when
//               the statement returns no row}, plus the value table's YXBLXS
//               as text when it has a row for that value
//   other YSLX  as_data untouched (also for a NULL kind)
// `work` receives the statement's data set (its layout is replaced).
bool gf_getxgys_data(Transaction& session, int ai_jslx, const s_xgys_data& as_xgys_data,
                     FactorValueList& as_data, DataSet& work);

// Fills faz and ysz of every row of the factor set (rows not filtered out)
// for the claim: key.xgys is set per row; a list of two values gives
// faz = [0] and ysz = [1], one value gives both, an empty list or a factor
// that could not be evaluated leaves the row as it is.
void load_factor_values(Transaction& session, DataSet& factor_set, const s_xgys_data& claim,
                        int settlement_type);

// gf_getbcfats_ysjk: replaces the trace rows (SS_BCFATS_YSJK) of the claim
// number as_bxlsh and kind ai_bxfs by one row per factor row of ads_xgys
// (YSMC the code, YSZ, FAZ; XH from one block of the counter
// "ss_bcfats_ysjk", reserved for all the rows at once). Does nothing when
// the set has no rows; keeps the old rows when no block can be reserved.
// The replacement is one unit of work of its own when the session is not in
// one (committed with whatever it wrote: a failing statement stops the
// rows after it, as before). Inside a computation (computation_writes.h) the
// rows are kept and written with the computation's other writes. Best
// effort: failures are not reported. Always true.
bool gf_getbcfats_ysjk(Transaction& session, DataSet& ads_xgys, const std::string& as_bxlsh,
                       int ai_bxfs);

// The statements of a trace's replacement, in the session's current mode:
// the rows of kind `bxfs` of claim number `bxlsh` deleted and `rows` inserted
// with XH first_xh, first_xh + 1, ... Unchecked (a trace is best effort).
void write_factor_trace(Transaction& session, int bxfs, const std::string& bxlsh,
                        const std::vector<TraceRow>& rows, long first_xh);

// Writes the trace of the factor set for claim bxid with trace kind `kind`
// when the system parameter BCXGYSTSJL read as a number is above 0 (its
// default "2" switches it on).
void trace_factor_values(Transaction& session, DataSet& factor_set, int32_t bxid, int kind);

// The account type of household type al_type (NB_HJLXDZ); 1 when there is no
// mapping or it is NULL or 0.
int gf_getzhlx_bytype(Transaction& session, long al_type);

}  // namespace zanq
