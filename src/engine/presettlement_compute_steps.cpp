/*
 * Passes the record's year, registration, person and a fixed "2" to the category limit
 * calculation, and moves its error text into the record on nullopt.
 */
#include "engine/presettlement_compute_steps.h"

#include <string>

#include "engine/category_limits.h"

namespace zanq {

std::optional<Decimal> presettlement_category_excess(Transaction& session,
                                                     s_hospital_fyjs& record) {
  std::string error;
  std::optional<Decimal> excess =
      category_limit_excess(session, record.zhnd, record.djlsh, "2", record.grbh, &error);
  if (!excess) record.as_out = error;
  return excess;
}

}  // namespace zanq
