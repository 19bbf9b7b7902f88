// n_account, per-category limits: forwarders to the engine, which owns the
// policy evaluation (engine/category_limits.h).

#include "engine/category_limits.h"
#include "settlement/n_account.h"

namespace zanq {

Decimal n_account::computefylj_bybcxm(int ai_zhnd, const std::string& as_djlsh,
                                      const std::string& as_jzlx, const std::string& /*as_jglb*/,
                                      const std::string& as_grbh) {
  std::string error;
  return category_limit_excess(sqlca(), ai_zhnd, as_djlsh, as_jzlx, as_grbh, &error)
      .value_or(Decimal());
}

Decimal n_account::compute_bcxm_lj(const std::string& as_grbh, long al_zhnd, long al_jzlx,
                                   const std::string& as_sfxm) {
  return category_year_total(sqlca(), as_grbh, al_zhnd, al_jzlx, as_sfxm).value_or(Decimal());
}

}  // namespace zanq
