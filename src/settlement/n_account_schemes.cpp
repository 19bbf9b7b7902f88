// n_account::of_getzcfa_ypfy: the schemes whose self-pay ratios apply to
// the patient's cost lines; the engine selects them
// (engine/scheme_selection.h, limit_policy_schemes).

#include <string>
#include <vector>

#include "engine/scheme_selection.h"
#include "settlement/n_account.h"

namespace zanq {

bool n_account::of_getzcfa_ypfy(s_xgys_data ls_xgys_data, std::vector<std::string>& as_csfabh) {
  as_csfabh = limit_policy_schemes(sqlca(), std::move(ls_xgys_data));
  return true;
}

}  // namespace zanq
