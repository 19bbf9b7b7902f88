/*
 * Decides which schemes of a policy apply by testing each scheme's logic text against the claim's
 * factor values. Both entry points read the schemes of the policy and year and end in
 * matching_schemes, which calls scheme_matches row by row. select_schemes takes the factor values
 * from a data set the caller has already filled, while limit_policy_schemes looks them up itself,
 * factor by factor.
 */
#include "engine/scheme_selection.h"

#include <optional>
#include <string_view>

#include "core/command_envelope.h"
#include "engine/factors.h"
#include "schema/stored_queries.h"

namespace zanq {

namespace {

// Policy 1: self-pay ratios and per-category limits.
constexpr int kLimitPolicy = 1;
// Factor values for scheme selection are read with settlement type 2.
constexpr int kFactorSettlementType = 2;

}  // namespace

std::vector<SelectionFactor> shown_selection_factors(const DataSet& factor_set) {
  std::vector<SelectionFactor> out;
  const long rows = factor_set.RowCount();
  out.reserve(static_cast<size_t>(rows));
  for (long row = 1; row <= rows; ++row) {
    out.push_back({factor_set.GetItemString(row, "xgys").value_or(std::string()),
                   factor_set.GetItemString(row, "faz")});
  }
  return out;
}

// With "F1:1;F2:3;" the values F1=1 and F2=3 pass, F2=4 fails, and a factor F9 is ignored because
// the text does not name it.
bool scheme_matches(std::string_view csfaljbd, const std::vector<SelectionFactor>& factors) {
  for (const SelectionFactor& f : factors) {
    if (csfaljbd.find(f.code) == std::string_view::npos) continue;  // not restricted by it
    if (!f.faz || f.faz->empty()) return false;
    // The closing ";" is part of the search, so value 1 does not match an entry "F1:10;".
    if (csfaljbd.find(f.code + ":" + *f.faz + ";") == std::string_view::npos) return false;
  }
  return true;
}

bool scheme_matches(const std::string& csfaljbd, const DataSet& selection_factors) {
  return scheme_matches(std::string_view(csfaljbd), shown_selection_factors(selection_factors));
}

std::vector<std::string> matching_schemes(const DataSet& scheme_rows,
                                          const std::vector<SelectionFactor>& factors,
                                          SingleScheme single) {
  std::vector<std::string> out;
  const long count = scheme_rows.RowCount();
  for (long row = 1; row <= count; ++row) {
    // A row without a logic text is tested as an empty text, which names no factor and so passes.
    const bool applies =
        (count == 1 && single == SingleScheme::kApplies) ||
        scheme_matches(
            std::string_view(scheme_rows.GetItemString(row, "csfaljbd").value_or(std::string())),
            factors);
    if (applies) out.push_back(scheme_rows.GetItemString(row, "csfabh").value_or(std::string()));
  }
  return out;
}

// `key` is a copy because the loop writes each factor's code into it before looking up the value.
std::vector<std::string> limit_policy_schemes(Transaction& session, s_xgys_data key) {
  std::vector<SelectionFactor> factors;
  Result<DataSet> factor_set = CreateDataSet("d_fybx_bcfasj");
  if (factor_set.ok()) {
    factor_set->Bind(&session);
    factor_set->Retrieve({Value(kLimitPolicy)});
    std::optional<std::string> ickh;
    session.SelectInto("SELECT ICKH FROM NB_GRZH WHERE GRBH = ? AND ZHND = ?",
                       {Value(key.grbh), Value(key.zhnd)}, {&ickh});
    // The card number of the person's account row replaces the caller's; without such a row the
    // caller's stays.
    if (session.SQLCode == 0) key.ickh = ickh.value_or("");
    DataSet work;
    for (long row = 1; row <= factor_set->RowCount(); ++row) {
      if (factor_set->GetItemNumber(row, "xskz").value_or(0) != 1) continue;
      SelectionFactor f;
      f.code = RequestKeyValue(factor_set->GetItemString(row, "xgys").value_or(""));
      // An empty code would be found in every logic text and so take part in every test.
      if (f.code.empty()) continue;  // a factor without code restricts nothing
      key.xgys = f.code;
      FactorValueList values;
      // A blank value leaves faz unset, but the factor is still added: a scheme that names it must
      // then fail.
      if (gf_getxgys_data(session, kFactorSettlementType, key, values, work) && !values.empty() &&
          values[0] && values[0]->find_first_not_of(' ') != std::string::npos) {
        f.faz = values[0];
      }
      factors.push_back(std::move(f));
    }
  }

  Result<DataSet> schemes = CreateDataSet("d_fybx_bcfa_detail");
  if (!schemes.ok()) return {};
  schemes->Bind(&session);
  if (schemes->Retrieve({Value(kLimitPolicy), Value(key.zhnd)}) <= 0) return {};
  return matching_schemes(*schemes, factors, SingleScheme::kTested);
}

int select_schemes(Transaction& session, s_hospital_fyjs& ast_hospital_fyjs, int ai_zxbh,
                   DataSet& ads_xgysz, std::vector<std::string>& as_schemes) {
  as_schemes.clear();
  Result<DataSet> schemes = CreateDataSet("d_fybx_bcfa_detail");
  // Starting at -1 sends a data set that cannot be created into the same branch as a policy
  // without schemes.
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
    as_schemes = matching_schemes(*schemes, {}, SingleScheme::kApplies);
    return 1;
  }

  // "xskz = 1" always parses against the factor set's columns.
  (void)ads_xgysz.SetFilter("xskz = 1");
  (void)ads_xgysz.Filter();
  // The filter has to run first, since only the rows the factor set shows are turned into factors.
  as_schemes =
      matching_schemes(*schemes, shown_selection_factors(ads_xgysz), SingleScheme::kApplies);
  if (as_schemes.empty()) {
    ast_hospital_fyjs.as_out = kNoMatchingSchemeMessage;
    return -1;
  }
  return 1;
}

}  // namespace zanq
