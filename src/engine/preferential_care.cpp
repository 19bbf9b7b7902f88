/*
 * Prices a claim under a special-care policy by running each scheme that applies through one fixed
 * chain: adjusted amount, standard amount, deductible line, accumulated amount, bands,
 * adjustments, caps. One routine holds that chain and fills a SchemeCompensation, and two callers
 * loop over it: one pays the best scheme and writes its band lines, the other hands back every
 * scheme with the lines withheld. The pre-settlement step sits on top and adds a positive result
 * to the record. All of them share the caller's factor set, which must already hold this policy's
 * factors and the claim's values when a scheme is computed.
 */
#include "engine/preferential_care.h"

#include <optional>
#include <string>
#include <vector>

#include "common/parameter_table.h"
#include "engine/assistance.h"
#include "engine/bands.h"
#include "engine/caps.h"
#include "engine/compensation.h"
#include "engine/compensation_functions.h"
#include "engine/computation_writes.h"
#include "engine/factors.h"
#include "engine/scheme_selection.h"

namespace zanq {

namespace {

// The claim's key for the factor values, from the settlement record.
s_xgys_data ClaimKey(const s_hospital_fyjs& record) {
  s_xgys_data key;
  key.zhnd = record.zhnd;
  key.grbh = record.grbh;
  key.ickh = record.ickh;
  key.bxid = record.bxid;
  key.djlsh = record.djlsh;
  return key;
}

// Computes one special-care scheme into `out`; false when the scheme's
// data is wrong or an adjustment line cannot be written.
bool ComputeSpecialCareScheme(Transaction& session, const Decimal& kbje,
                              const s_hospital_fyjs& record, int policy, const std::string& scheme,
                              DataSet& factors, const FunctionRegistry* functions,
                              SchemeCompensation& out) {
  out.scheme = scheme;
  const int year = record.zhnd;
  // A scheme whose adjustments cannot be read is computed without them, as
  // the ordinary compensation does.
  Result<DataSet> adjustments = retrieve_adjustments(session, policy, scheme, year);
  Decimal k =
      adjustments.ok() ? adjust_compensable_amount(*adjustments, factors, kbje, functions) : kbje;

  // The standard amount below which the compensable amount is raised.
  std::optional<std::string> standard_formula;
  session.SelectInto(
      "SELECT JSGS_BZSHJE_SH FROM NB_BCFASJDETAIL WHERE ZCCSBH = ? AND CSFABH = ? AND ND = ?",
      {Value(policy), Value(scheme), Value(year)}, {&standard_formula});
  // A missing row, a NULL or an empty formula leaves k as it is. With a standard amount of 500, k
  // = 300 becomes 500 while k = 800 stays 800.
  if (session.SQLCode == 0 && standard_formula && !standard_formula->empty()) {
    out.m = gf_getyljz_kbcje(policy, factors, year, *standard_formula, Decimal(), functions);
    if (k < out.m) k = out.m;
  }
  out.k = k;

  Decimal q = gf_get_bckqfx(session, policy, factors, year, scheme, out.placement, functions);
  // A negative line is the error signal, so it is tested before the line is limited to k. With k =
  // 300 and a line of 500, q becomes 300 and k - q is 0, not -200.
  if (q.IsNegative()) return false;
  if (q > k) q = k;
  out.q = q;
  out.l = gf_get_faljkbcje(session, policy, factors, year, scheme, out.accumulation, functions);
  if (out.l.IsNegative()) return false;
  out.bands = banded_compensation(session, policy, scheme, year, factors, k, q, out.l,
                                  out.accumulation, out.placement, functions);
  out.c = out.bands.c;

  // The adjustments join c before the caps, so a cap bounds the sum: 400 from the bands plus t =
  // 50 under an upper cap of 420 pays 420, with 450 kept in before_caps.
  if (adjustments.ok()) {
    std::optional<Decimal> t =
        adjust_compensation(session, *adjustments, factors, record.djlsh, policy, functions);
    if (!t) return false;
    out.t = *t;
    out.c += *t;
  }
  out.before_caps = out.c;
  // The cap flag is kept for the explanation: the special-care
  // compensation sets no cap marker on the claim.
  gf_getfdxe(session, policy, factors, year, scheme, out.cap_flag, out.c, functions, &out.caps);
  return true;
}

}  // namespace

Decimal gf_getfybc_yfdx(Transaction& session, const Decimal& adc_kbje,
                        s_hospital_fyjs ast_hospital_fyjs, int ai_zxbh, int /*ai_jslx*/,
                        DataSet& ads_xgysz, const FunctionRegistry* functions) {
  FormulaFunctions formula_functions(session, functions);
  // Outside a running computation there is no collector, and the policy is simply not noted.
  if (ComputationWrites* computation = ComputationWrites::Active()) {
    computation->NotePolicy(ai_zxbh);
  }
  // No scheme for the year, or none that applies: no compensation and no
  // message (the record is a copy; what the selection writes there is lost).
  std::vector<std::string> schemes;
  if (select_schemes(session, ast_hospital_fyjs, ai_zxbh, ads_xgysz, schemes) < 0) {
    return Decimal();
  }

  std::vector<SchemeCompensation> computed;
  for (const std::string& scheme : schemes) {
    SchemeCompensation result;
    if (!ComputeSpecialCareScheme(session, adc_kbje, ast_hospital_fyjs, ai_zxbh, scheme, ads_xgysz,
                                  formula_functions.get(), result)) {
      // One failing scheme fails the whole call, even when an earlier scheme was computed.
      return Decimal(-1);
    }
    computed.push_back(std::move(result));
  }
  const SchemeCompensation* best = best_scheme(computed);
  if (best == nullptr) return Decimal();
  // Written only once all schemes are compared, so the band lines are the winner's alone. best is
  // used up to the return, so computed must not change before then.
  if (!write_band_lines(session, ast_hospital_fyjs.djlsh, best->bands.all, best->bands.lj,
                        ai_zxbh)) {
    return Decimal(-1);
  }
  return best->c;
}

int special_care_of_schemes(Transaction& session, const Decimal& adc_kbje,
                            const s_hospital_fyjs& ast_hospital_fyjs, int ai_zxbh,
                            DataSet& ads_xgysz, const FunctionRegistry* functions,
                            std::vector<SchemeCompensation>& schemes_out) {
  // Has to exist before the first scheme is computed, because the adjustments write their lines
  // during the computation.
  SpecialAmountLinesWithheld withheld;
  FormulaFunctions formula_functions(session, functions);
  schemes_out.clear();
  // The selection reports through as_out, so it gets a copy and the caller's record stays
  // untouched.
  s_hospital_fyjs copy = ast_hospital_fyjs;
  std::vector<std::string> schemes;
  if (select_schemes(session, copy, ai_zxbh, ads_xgysz, schemes) < 0) return 0;
  for (const std::string& scheme : schemes) {
    SchemeCompensation result;
    if (!ComputeSpecialCareScheme(session, adc_kbje, copy, ai_zxbh, scheme, ads_xgysz,
                                  formula_functions.get(), result)) {
      // schemes_out then still holds the schemes computed before the failing one.
      return -1;
    }
    schemes_out.push_back(std::move(result));
  }
  return 1;
}

int special_care_step(Transaction& session, s_hospital_fyjs& record, int ai_jslx, DataSet& factors,
                      const FunctionRegistry* functions) {
  record.yfje = Decimal();
  if (ReadParameterInteger(session, Param::kSfqyyfdx) <= 0) return 1;

  // bxje must already hold the policy's compensation: kbcje 1000 less bxje 600 leaves a base of
  // 400. The filter is cleared because an earlier selection may have left the set showing
  // selection factors only.
  const Decimal base = record.kbcje - record.bxje;
  (void)factors.SetFilter("");
  (void)factors.Filter();
  if (factors.Retrieve({Value(kSpecialCarePolicy)}) <= 0) {
    record.as_out = kSpecialCareFactorsMissingMessage;
    return -1;
  }
  // The retrieve replaced the main policy's factors, so the claim's values are loaded anew before
  // any scheme or formula reads them.
  load_factor_values(session, factors, ClaimKey(record), ai_jslx);

  const Decimal yfje =
      gf_getfybc_yfdx(session, base, record, kSpecialCarePolicy, 2, factors, functions);
  // The test also keeps the error value -1 out of the totals. With bxje 600, a result of 120 makes
  // it 720.
  if (yfje > Decimal()) {
    record.yfje = yfje;
    record.bxje += yfje;
  }
  return 1;
}

}  // namespace zanq
