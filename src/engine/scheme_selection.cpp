#include "engine/scheme_selection.h"

#include <optional>

#include "schema/stored_queries.h"

namespace zanq {

bool scheme_matches(const std::string& csfaljbd, const DataSet& selection_factors) {
  const long rows = selection_factors.RowCount();
  for (long row = 1; row <= rows; ++row) {
    const std::string code = selection_factors.GetItemString(row, "xgys").value_or(std::string());
    if (csfaljbd.find(code) == std::string::npos) continue;  // not restricted by this factor
    const std::optional<std::string> faz = selection_factors.GetItemString(row, "faz");
    if (!faz || faz->empty()) return false;
    if (csfaljbd.find(code + ":" + *faz + ";") == std::string::npos) return false;
  }
  return true;
}

int select_schemes(Transaction& session, s_hospital_fyjs& ast_hospital_fyjs, int ai_zxbh,
                   DataSet& ads_xgysz, std::vector<std::string>& as_schemes) {
  as_schemes.clear();
  Result<DataSet> schemes = CreateDataSet("d_fybx_bcfa_detail");
  long count = -1;
  if (schemes.ok()) {
    schemes->Bind(&session);
    count = schemes->Retrieve({Value(ai_zxbh), Value(static_cast<long>(ast_hospital_fyjs.zhnd))});
  }
  if (count <= 0) {
    ast_hospital_fyjs.as_out = kNoSchemeMessage;
    return -1;
  }
  if (count == 1) {
    as_schemes.push_back(schemes->GetItemString(1, "csfabh").value_or(std::string()));
    return 1;
  }

  // "xskz = 1" always parses against the factor set's columns.
  (void)ads_xgysz.SetFilter("xskz = 1");
  (void)ads_xgysz.Filter();
  for (long row = 1; row <= count; ++row) {
    const std::string logic = schemes->GetItemString(row, "csfaljbd").value_or(std::string());
    if (scheme_matches(logic, ads_xgysz)) {
      as_schemes.push_back(schemes->GetItemString(row, "csfabh").value_or(std::string()));
    }
  }
  if (as_schemes.empty()) {
    ast_hospital_fyjs.as_out = kNoMatchingSchemeMessage;
    return -1;
  }
  return 1;
}

}  // namespace zanq
