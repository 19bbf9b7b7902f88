// n_account::of_getzcfa_ypfy: the schemes whose self-pay ratios apply to
// the patient's cost lines.

#include <optional>
#include <string>
#include <vector>

#include "core/command_envelope.h"
#include "engine/factors.h"
#include "schema/stored_queries.h"
#include "settlement/n_account.h"

namespace zanq {
namespace {

// Policy 1 holds the schemes whose self-pay ratios apply to cost lines.
constexpr int kSelfPayPolicy = 1;
// Factor values for scheme selection are read with settlement type 2.
constexpr int kFactorSettlementType = 2;

}  // namespace

bool n_account::of_getzcfa_ypfy(s_xgys_data ls_xgys_data, std::vector<std::string>& as_csfabh) {
  Transaction& session = sqlca();
  as_csfabh.clear();

  // The selection factors of the policy, each with its value for the
  // person (none when it cannot be evaluated or comes back empty).
  struct Factor {
    std::string code;
    std::optional<std::string> faz;
  };
  std::vector<Factor> factors;
  Result<DataSet> factor_set = CreateDataSet("d_fybx_bcfasj");
  if (factor_set.ok()) {
    factor_set->Bind(&session);
    factor_set->Retrieve({Value(kSelfPayPolicy)});
    std::optional<std::string> ickh;
    session.SelectInto("SELECT ICKH FROM NB_GRZH WHERE GRBH = ? AND ZHND = ?",
                       {Value(ls_xgys_data.grbh), Value(ls_xgys_data.zhnd)}, {&ickh});
    if (session.SQLCode == 0) ls_xgys_data.ickh = ickh.value_or("");
    DataSet work;
    for (long row = 1; row <= factor_set->RowCount(); ++row) {
      if (factor_set->GetItemNumber(row, "xskz").value_or(0) != 1) continue;
      Factor f;
      f.code = RequestKeyValue(factor_set->GetItemString(row, "xgys").value_or(""));
      ls_xgys_data.xgys = f.code;
      FactorValueList values;
      if (gf_getxgys_data(session, kFactorSettlementType, ls_xgys_data, values, work) &&
          !values.empty() && values[0] && values[0]->find_first_not_of(' ') != std::string::npos) {
        f.faz = values[0];
      }
      factors.push_back(std::move(f));
    }
  }

  Result<DataSet> schemes = CreateDataSet("d_fybx_bcfa_detail");
  if (!schemes.ok()) return true;
  schemes->Bind(&session);
  if (schemes->Retrieve({Value(kSelfPayPolicy), Value(ls_xgys_data.zhnd)}) <= 0) return true;
  for (long row = 1; row <= schemes->RowCount(); ++row) {
    const std::string condition = schemes->GetItemString(row, "csfaljbd").value_or("");
    bool fits = true;
    for (const Factor& f : factors) {
      if (f.code.empty() || condition.find(f.code) == std::string::npos) continue;
      if (!f.faz || condition.find(f.code + ":" + *f.faz + ";") == std::string::npos) {
        fits = false;
        break;
      }
    }
    if (fits) as_csfabh.emplace_back(schemes->GetItemString(row, "csfabh").value_or(""));
  }
  return true;
}

}  // namespace zanq
