#include "engine/formula.h"

#include "common/text_helpers.h"
#include "engine/compute.h"

namespace zanq {

std::string formula_number_text(const Decimal& value) { return value.ToString(); }

std::optional<std::string> substitute_factors(DataSet& ads_xgys,
                                              std::optional<std::string_view> formula) {
  // An empty filter always parses; clearing it cannot fail.
  (void)ads_xgys.SetFilter("");
  (void)ads_xgys.Filter();
  if (!formula) return std::nullopt;
  std::string text(*formula);
  const int code_column = ads_xgys.ColumnNumber("xgys");
  const int value_column = ads_xgys.ColumnNumber("ysz");
  const long rows = ads_xgys.RowCount();
  std::string placeholder;
  for (long row = 1; row <= rows; ++row) {
    const Value code = ads_xgys.GetItem(row, code_column);
    if (code.is_null()) continue;  // a factor without a code has no placeholder
    placeholder.assign(1, '@');
    placeholder += code.as_text();
    if (text.find(placeholder) == std::string::npos) continue;
    text = f_replace(text, placeholder, ads_xgys.GetItem(row, value_column).as_text());
  }
  return text;
}

Decimal evaluate_formula(DataSet& ads_xgys, std::optional<std::string_view> formula, int places,
                         const FunctionRegistry* functions) {
  u_compute compute(functions);
  std::optional<std::string> text = substitute_factors(ads_xgys, formula);
  if (!text) return Decimal().Round(places);
  return compute.of_compute(*text).Round(places);
}

Decimal gf_get_jsgsje(DataSet& ads_xgys, std::optional<std::string_view> as_jsgs,
                      const FunctionRegistry* functions) {
  return evaluate_formula(ads_xgys, as_jsgs, kFormulaPlaces, functions);
}

Decimal gf_get_tsbcbd(DataSet& ads_xgys, std::optional<std::string_view> as_jsgs, int ai_zjbz,
                      const FunctionRegistry* functions) {
  Decimal value = gf_get_jsgsje(ads_xgys, as_jsgs, functions);
  if (ai_zjbz == 2) value = -value;
  return value;
}

}  // namespace zanq
