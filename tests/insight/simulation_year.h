#pragma once
// A year of settled claims to compute again: the demo county's policy made
// to carry amounts over a person's claims of the year (the account rows'
// totals feed a year cap per claim type and the inpatient accumulation),
// and a seeded generator of visits of the demo family that go through
// registration, cost upload, pre-settlement and settlement, as the
// hospitals send them.

#include <cstdint>
#include <string>
#include <vector>

#include "core/n_qelm_dll.h"
#include "demo/demo_lifecycle.h"
#include "platform/db/transaction.h"
#include "platform/status.h"

namespace zanq::testing {

// On top of the demo policy of `year`:
//   - factors MZLJBX / ZYLJBX / ZYLJKB: the person's outpatient and
//     inpatient compensation and inpatient compensable amount so far this
//     year, from the account row NB_GRZH;
//   - the caps of every outpatient and inpatient scheme also hold the year
//     to `outpatient_year_cap` / `inpatient_year_cap` (0: no year cap);
//   - the township inpatient scheme 301 places its deductible in the bands
//     (LJQFX 1), the county scheme 302 continues the bands from the year's
//     compensable amount so far (FDLJBL 1), when `carry_bands` is true.
Status AddYearPolicy(Transaction& session, int year, const std::string& outpatient_year_cap,
                     const std::string& inpatient_year_cap, bool carry_bands);

// A stay of 李秀兰 at the county hospital with the demo's inpatient lines,
// admitted and discharged on `day`.
demo::VisitPlan CountyStay(const DateTime& day, const std::string& zyh);

// `count` visits drawn from `seed`: persons of the demo family, outpatient
// visits and inpatient stays at both hospitals, lines drawn from the
// hospital's catalog mapping, all in the current account year up to today.
std::vector<demo::VisitPlan> GenerateVisits(uint64_t seed, int count, const DateTime& today);

// Runs the visits to settlement in order; an error names the first visit
// whose step failed and why.
Status SettleVisits(n_qelm_dll& service, Transaction& reader,
                    const std::vector<demo::VisitPlan>& visits);

}  // namespace zanq::testing
