/*
 * Adds a further payment under policy 7 on top of the compensation a claim record already holds.
 * The step reloads the shared factor set for policy 7, evaluates that policy's formula over it to
 * get a compensable amount, and passes that amount to the general compensation function. It must
 * run after the other compensation is in record.bxje, since the formula starts from that figure.
 */
#include "engine/assistance.h"

#include <string>

#include "common/parameter_table.h"
#include "common/text_helpers.h"
#include "engine/compensation.h"
#include "engine/compensation_functions.h"
#include "engine/compute.h"
#include "engine/factors.h"
#include "engine/formula.h"

namespace zanq {

Decimal gf_getyljz_kbcje(int /*ai_zxbh*/, DataSet& ads_xgys, int /*ai_zhnd*/,
                         std::optional<std::string_view> as_jsgs, const Decimal& adc_bxje,
                         const FunctionRegistry* functions) {
  if (!as_jsgs || as_jsgs->empty()) return Decimal();
  // "@bxje" goes in after the factors, so a factor whose value contains
  // the text "@bxje" gets the compensation too.
  const FormulaAmount amounts[] = {{"bxje", formula_number_text(adc_bxje)}};
  return evaluate_formula(
      ads_xgys, as_jsgs, kFormulaPlaces, functions,
      formula_source("NB_BCFAZCCSBHB", {{"ZCCSBH", std::to_string(kMedicalAssistancePolicy)}},
                     "ZCJSGS"),
      {.before = {}, .after = amounts});
}

std::string assistance_formula(Transaction& session) {
  std::optional<std::string> formula;
  // The result is not checked: with no row the formula stays empty, the compensable amount becomes
  // 0 and the step pays nothing.
  session.SelectInto("SELECT ZCJSGS FROM NB_BCFAZCCSBHB WHERE ZCCSBH = ?",
                     {Value(kMedicalAssistancePolicy)}, {&formula});
  return formula.value_or(std::string());
}

int medical_assistance_step(Transaction& session, s_hospital_fyjs& record, int ai_zxbh, int ai_jslx,
                            DataSet& factors, const FunctionRegistry* functions,
                            Decimal& compensable) {
  compensable = Decimal();
  if (ReadParameterInteger(session, Param::kHzylssyljzPresettle) != 1) {
    record.yqjj = Decimal();
    return 1;
  }
  FormulaFunctions formula_functions(session, functions);

  // gf_getfybc works on this copy, so whatever it changes there never reaches the claim's record.
  s_hospital_fyjs copy = record;
  copy.bxje = Decimal();

  const std::string formula = assistance_formula(session);

  (void)factors.SetFilter("");
  (void)factors.Filter();
  // From here the caller's factor set holds policy 7's rows, no longer those of the claim's own
  // policy.
  if (factors.Retrieve({Value(kMedicalAssistancePolicy)}) <= 0) {
    record.as_out = kAssistanceFactorsMissingMessage;
    return -1;
  }
  s_xgys_data key;
  key.zhnd = record.zhnd;
  key.grbh = record.grbh;
  key.ickh = record.ickh;
  key.bxid = record.bxid;
  key.djlsh = record.djlsh;
  load_factor_values(session, factors, key, ai_jslx);
  trace_factor_values(session, factors, record.bxid, kTraceMedicalAssistance);

  // Takes record.bxje, because copy.bxje has just been zeroed.
  const Decimal a =
      gf_getyljz_kbcje(ai_zxbh, factors, copy.zhnd, formula, record.bxje, formula_functions.get());
  Decimal yqjj;
  if (!a.IsZero()) {
    yqjj = gf_getfybc(session, a, copy, kMedicalAssistancePolicy, ai_jslx, factors,
                      formula_functions.get());
    // Any failure of the assistance computation (a missing scheme, wrong
    // data, a line not written) is no assistance; its message is dropped
    // with the copy.
    if (yqjj.IsNegative()) yqjj = Decimal();
  }

  record.yqjj = yqjj;
  // With bxje 300 and yqjj 50, bxje becomes 350 and yqjj stays 50, so bxje includes the
  // assistance.
  if (yqjj > Decimal()) {
    record.bxje += yqjj;
    record.bz += "医疗救助金额(" + yqjj.ToString(2) + "元)。";
  }
  // Reported even when the assistance came to 0.
  compensable = a;
  return 1;
}

}  // namespace zanq
