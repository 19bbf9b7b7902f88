#pragma once
// Per-category limits: policy 1 limits the compensable amount per charge
// category (FYGB). Its limit rows are the NB_SFMXZFBL rows of item kind 3
// whose item code is the category, for the schemes of policy 1 that the
// patient's selection factors choose; the arithmetic is limit_rules.h.
//
// The account object's computefylj_bybcxm and compute_bcxm_lj forward here.
// Thread rules: the session's thread.

#include <optional>
#include <string>

#include "platform/db/transaction.h"
#include "platform/text/decimal.h"

namespace zanq {

// Checks every category of registration `djlsh` (its unsettled lines of
// NB_ZYZLXMMX, whatever the visit type) against the category's limit,
// replaces the registration's per-category totals NB_BXJL_SFXM_YJS (SHJE
// before the limit, BCSHJE after it, ZJE) in one unit of work, and returns
// the total amount above the limits. `jzlx` is the claim type of the year
// totals (a text that is not a whole number counts as 0).
// A read that fails (the category totals, a limit, a year total) or a write
// that fails gives nullopt with the reason in *error; the totals are then
// as they were before. Inside a computation (computation_writes.h) the
// totals are kept and written with the computation's other writes.
// REQUIRES: `session` connected, no unit of work of the caller open.
std::optional<Decimal> category_limit_excess(Transaction& session, int year,
                                             const std::string& djlsh, const std::string& jzlx,
                                             const std::string& grbh, std::string* error);

// sum(BCSHJE) of category `sfxm` over the person's settled claims (NB_BXJL
// joined with NB_BXJL_SFXM on BXID, BXZT 4) of `year` and claim type
// `jzlx`; 0 when there is none, nullopt when the select fails.
std::optional<Decimal> category_year_total(Transaction& session, const std::string& grbh, long year,
                                           long jzlx, const std::string& sfxm);

}  // namespace zanq
