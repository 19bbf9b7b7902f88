#include "engine/caps.h"

#include <optional>

#include "common/text_helpers.h"
#include "engine/compensation_functions.h"
#include "engine/formula.h"
#include "schema/stored_queries.h"

namespace zanq {

Decimal gf_getfdxe(Transaction& session, int ai_zxbh, DataSet& ads_xgys, int ai_zhnd,
                   const std::string& as_fabh, int& ai_fdpd, Decimal& adc_bxje,
                   const FunctionRegistry* functions) {
  Result<DataSet> caps = CreateDataSet("d_fybx_bcxe_new");
  if (!caps.ok()) return Decimal();
  caps->Bind(&session);
  const long count = caps->Retrieve({Value(ai_zhnd), Value(ai_zxbh), Value(as_fabh)});
  if (count <= 0) return Decimal();

  FormulaFunctions formula_functions(session, functions);
  Decimal cap;
  for (long r = 1; r <= count; ++r) {
    const std::optional<int64_t> kind = caps->GetItemNumber(r, "xetype");
    if (!kind) return Decimal();  // the caps end here; those applied stay applied
    const std::optional<Decimal> amount = caps->GetItemDecimal(r, "zyfdje");
    if (!amount || amount->IsNegative()) continue;
    cap = *amount;
    const std::optional<std::string> formula = caps->GetItemString(r, "jsgs");
    if (formula && !formula->empty()) {
      std::string text = f_replace(*formula, "@base", formula_number_text(cap));
      text = f_replace(text, "@bxje", formula_number_text(adc_bxje));
      cap = evaluate_formula(ads_xgys, text, kCapPlaces, formula_functions.get());
    }
    switch (*kind) {
      case 1:  // upper cap
        if (adc_bxje > cap) {
          adc_bxje = cap;
          ai_fdpd = 1;
        }
        break;
      case 2:  // floor
        if (adc_bxje < cap) {
          adc_bxje = cap;
          ai_fdpd = 0;
        }
        break;
      case 3:  // fixed amount
        adc_bxje = cap;
        ai_fdpd = 1;
        break;
      default:
        break;
    }
  }
  return cap;
}

}  // namespace zanq
