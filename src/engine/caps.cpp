/*
 * Runs a scheme's cap rows over a compensation that the caller passes by reference. The rows are
 * copied out of the data set, ordered by order_cap_rows and taken in one loop, where apply_cap
 * updates the compensation and the flag, so each row works on the result of those before it. A
 * failed or empty read returns 0 and leaves both as they were.
 */
#include "engine/caps.h"

#include <optional>
#include <vector>

#include "common/text_helpers.h"
#include "engine/compensation_functions.h"
#include "engine/formula.h"
#include "engine/limit_rules.h"
#include "schema/stored_queries.h"

namespace zanq {

Decimal gf_getfdxe(Transaction& session, int ai_zxbh, DataSet& ads_xgys, int ai_zhnd,
                   const std::string& as_fabh, int& ai_fdpd, Decimal& adc_bxje,
                   const FunctionRegistry* functions, std::vector<AppliedCap>* applied) {
  Result<DataSet> caps = CreateDataSet("d_fybx_bcxe_new");
  if (!caps.ok()) return Decimal();
  caps->Bind(&session);
  const long count = caps->Retrieve({Value(ai_zhnd), Value(ai_zxbh), Value(as_fabh)});
  if (count <= 0) return Decimal();

  std::vector<CapRow> rows;
  rows.reserve(static_cast<size_t>(count));
  for (long r = 1; r <= count; ++r) {
    rows.push_back({caps->GetItemNumber(r, "xetype"), caps->GetItemDecimal(r, "zyfdje"),
                    caps->GetItemString(r, "jsgs"), caps->GetItemNumber(r, "yxbj"),
                    caps->GetItemString(r, "bz")});
  }
  // Order changes the result: for 800, a floor of 1000 followed by an upper cap of 900 gives 900,
  // while the cap followed by the floor gives 1000.
  order_cap_rows(rows);

  FormulaFunctions formula_functions(session, functions);
  Decimal cap;
  for (const CapRow& row : rows) {
    if (!row.kind) return Decimal();  // the caps end here; those applied stay applied
    if (!row.amount || row.amount->IsNegative()) continue;
    cap = *row.amount;
    if (row.formula && !row.formula->empty()) {
      // The cap's amount and the compensation go in before the factors.
      const FormulaAmount amounts[] = {{"base", formula_number_text(cap)},
                                       {"bxje", formula_number_text(adc_bxje)}};
      cap = evaluate_formula(ads_xgys, *row.formula, kCapPlaces, formula_functions.get(),
                             formula_source("CS_BCXE",
                                            {{"ZHND", std::to_string(ai_zhnd)},
                                             {"ZCCSBH", std::to_string(ai_zxbh)},
                                             {"CSFABH", as_fabh}},
                                            "JSGS"),
                             {.before = amounts, .after = {}});
    }
    const Decimal before = adc_bxje;
    apply_cap(*row.kind, cap, adc_bxje, ai_fdpd);
    // Compared by value, so an upper cap of 1000 on a compensation of 800 leaves no entry.
    if (applied != nullptr && adc_bxje != before) {
      applied->push_back({*row.kind, cap, row.note, before, adc_bxje});
    }
  }
  return cap;
}

}  // namespace zanq
