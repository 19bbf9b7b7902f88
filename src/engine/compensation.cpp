/*
 * Computes the compensation of each scheme that applies to a claim and settles on the best one.
 * gf_getfybc selects the schemes, runs ComputeScheme on each, copies the winner of best_scheme
 * into the claim record and records its band lines. compensation_of_schemes runs the same
 * computation but hands back each scheme's result, holding a SpecialAmountLinesWithheld so that no
 * lines are recorded. Lines pass through gf_bxjl_qttsfy, which checks that thread-local scope
 * first, then either gives the line to the active ComputationWrites or replaces it in the table.
 */
#include "engine/compensation.h"

#include <vector>

#include "common/unit_of_work.h"
#include "engine/bands.h"
#include "engine/caps.h"
#include "engine/compensation_functions.h"
#include "engine/computation_writes.h"
#include "engine/formula.h"
#include "engine/scheme_selection.h"
#include "schema/stored_queries.h"

namespace zanq {
namespace {

// The explanation of the best scheme, with the hospital's part when the
// compensation of the standard amount is the larger one.
std::string Explanation(const Decimal& c, const std::optional<Decimal>& hospital_part) {
  // The compensation is printed to two places, the hospital's part without trailing zeros: 120.50
  // appears as 120.5.
  std::string text = "本次合作医疗补偿(" + c.ToString(2) + ")元;";
  if (hospital_part) text += "其中医院补偿" + hospital_part->Normalized().ToString() + "元;";
  return text;
}

// Computes scheme `scheme` of policy `policy`; false when the computation
// fails (the message, if any, is in the record's as_out).
bool ComputeScheme(Transaction& session, const Decimal& kbje, s_hospital_fyjs& record, int policy,
                   const std::string& scheme, DataSet& factors, const FunctionRegistry* functions,
                   SchemeCompensation& out) {
  out.scheme = scheme;
  const int year = record.zhnd;
  const bool ordinary = is_ordinary_policy(policy);
  const bool assistance = policy == kMedicalAssistancePolicy;

  // A scheme whose adjustments cannot be read is computed without them.
  Result<DataSet> adjustments = retrieve_adjustments(session, policy, scheme, year);
  const Decimal k =
      adjustments.ok() ? adjust_compensable_amount(*adjustments, factors, kbje, functions) : kbje;
  out.k = k;

  std::optional<std::string> standard_formula;
  std::optional<int64_t> standard_on;
  session.SelectInto(
      "SELECT JSGS_BZSHJE, SFQY_BZSHJE FROM NB_BCFASJDETAIL"
      " WHERE ZCCSBH = ? AND CSFABH = ? AND ND = ?",
      {Value(policy), Value(scheme), Value(year)}, {&standard_formula, &standard_on});
  // With no row, or the switch at 0 or NULL, S keeps its initial value and no standard formula is
  // evaluated.
  if (session.SQLCode == 0 && standard_on.value_or(0) > 0) {
    out.s = gf_get_jsgsje(
        factors, standard_formula, functions,
        formula_source(
            "NB_BCFASJDETAIL",
            {{"ZCCSBH", std::to_string(policy)}, {"CSFABH", scheme}, {"ND", std::to_string(year)}},
            "JSGS_BZSHJE"));
  }

  // A policy of neither kind skips the deductible and the bands, so its C starts from the empty
  // band result. The cap rows still run, and a floor or fixed amount can raise it.
  if (ordinary || assistance) {
    int placement = 0;
    int accumulation = 0;
    Decimal q = gf_get_bckqfx(session, policy, factors, year, scheme, placement, functions);
    // Tested before Q is limited to K, because a negative deductible is a configuration error that
    // ends the whole computation.
    if (q.IsNegative()) {
      record.as_out = ordinary ? kDeductibleErrorMessage : kAssistanceDeductibleErrorMessage;
      return false;
    }
    // Keeps K - Q from going below zero: with K 300 and a deductible of 500, Q becomes 300 and the
    // bands get 0.
    if (q > k) q = k;
    const Decimal l =
        gf_get_faljkbcje(session, policy, factors, year, scheme, accumulation, functions);
    out.q = q;
    out.l = l;
    out.placement = placement;
    out.accumulation = accumulation;
    // Catches the -1 that gf_get_faljkbcje returns for a missing formula, and also a formula whose
    // own value is negative.
    if (l.IsNegative()) {
      record.as_out = ordinary ? kAccumulationErrorMessage : kAssistanceAccumulationErrorMessage;
      return false;
    }
    if (ordinary) {
      out.zfdje = q;
      // The same band computation with S in place of K, but with Q still limited to K. Only its
      // amount is kept; the breakdown that becomes band lines is the one for K.
      if (out.s > k) {
        out.bxje_ff = banded_compensation(session, policy, scheme, year, factors, out.s, q, l,
                                          accumulation, placement, functions)
                          .c;
      }
    }
    out.bands = banded_compensation(session, policy, scheme, year, factors, k, q, l, accumulation,
                                    placement, functions);
  }
  out.c = out.bands.c;

  Decimal t;
  if ((ordinary || assistance) && adjustments.ok()) {
    // Only the ordinary policies record their compensation adjustments.
    const std::optional<std::string> lines_for =
        ordinary ? std::optional<std::string>(record.djlsh) : std::nullopt;
    // Passing no registration number makes adjust_compensation sum the values without recording
    // lines.
    std::optional<Decimal> sum =
        adjust_compensation(session, *adjustments, factors, lines_for, policy, functions);
    if (!sum) return false;
    t = *sum;
    out.c += t;
  }
  out.t = t;
  // Kept after the adjustments and before the caps, since gf_getfdxe changes out.c in place.
  out.before_caps = out.c;

  gf_getfdxe(session, policy, factors, year, scheme, out.cap_flag, out.c, functions, &out.caps);
  if (ordinary && out.s > k) {
    // The standard amount's compensation gets the same T and passes through the same cap rows. No
    // list is passed for the applied caps, so out.caps describes C alone.
    out.bxje_ff += t;
    int standard_cap_flag = 0;  // the cap marker comes from the caps on C alone
    gf_getfdxe(session, policy, factors, year, scheme, standard_cap_flag, out.bxje_ff, functions);
  }
  return true;
}

}  // namespace

Decimal gf_getfybc(Transaction& session, const Decimal& adc_kbje,
                   s_hospital_fyjs& ast_hospital_fyjs, int ai_zxbh, int /*ai_jslx*/,
                   DataSet& ads_xgysz, const FunctionRegistry* functions) {
  FormulaFunctions formula_functions(session, functions);
  if (ComputationWrites* computation = ComputationWrites::Active()) {
    computation->NotePolicy(ai_zxbh);
  }
  std::vector<std::string> schemes;
  if (select_schemes(session, ast_hospital_fyjs, ai_zxbh, ads_xgysz, schemes) < 0) {
    return Decimal(-1);
  }

  std::vector<SchemeCompensation> computed;
  for (const std::string& scheme : schemes) {
    SchemeCompensation result;
    // One failing scheme fails the whole call, even when others have already been computed.
    if (!ComputeScheme(session, adc_kbje, ast_hospital_fyjs, ai_zxbh, scheme, ads_xgysz,
                       formula_functions.get(), result)) {
      return Decimal(-1);
    }
    computed.push_back(std::move(result));
  }

  // The winner points into `computed`, so that vector must not change or go away while the pointer
  // is in use.
  const SchemeCompensation* winner = best_scheme(computed);
  Decimal best;
  std::string explanation;
  if (winner != nullptr) {
    const SchemeCompensation& result = *winner;
    best = result.c;
    s_hospital_fyjs& record = ast_hospital_fyjs;
    record.fdbj = result.cap_flag > 0;
    record.xzjj = result.c;
    record.shje_ff = result.s;
    record.bxje_ff = result.bxje_ff;
    if (is_ordinary_policy(ai_zxbh)) record.zfdje = result.zfdje;
    std::optional<Decimal> hospital_part;
    // With 1700 for the standard amount and C at 1500, the hospital's part is 200.
    if (result.bxje_ff > result.c) hospital_part = result.bxje_ff - result.c;
    // A winner without a hospital part must not keep the part of a scheme
    // it beat.
    record.sfje_bc = hospital_part.value_or(Decimal());
    explanation = Explanation(result.c, hospital_part);
  }

  // Without a winner there are no band lines to write. When writing fails, the winner's fields are
  // already in the record, but BZ and BXJE still hold their earlier values.
  if (winner != nullptr && !write_band_lines(session, ast_hospital_fyjs.djlsh, winner->bands.all,
                                             winner->bands.lj, ai_zxbh)) {
    ast_hospital_fyjs.as_out = kBandLineErrorMessage;
    return Decimal(-1);
  }
  // Set without a winner too: the explanation is then empty and the compensation 0, replacing
  // whatever the record held.
  ast_hospital_fyjs.bz = explanation;
  ast_hospital_fyjs.bxje = best;
  return best;
}

const SchemeCompensation* best_scheme(const std::vector<SchemeCompensation>& schemes) {
  const SchemeCompensation* best = nullptr;
  Decimal best_amount;
  for (const SchemeCompensation& s : schemes) {
    // The comparison starts from 0, so a scheme with nothing or less never wins, and the result is
    // null when none is positive. Ties keep the earlier scheme: of 500, 800 and 800, the second
    // wins.
    if (s.c <= best_amount) continue;
    best = &s;
    best_amount = s.c;
  }
  return best;
}

int compensation_of_schemes(Transaction& session, const Decimal& adc_kbje,
                            s_hospital_fyjs& ast_hospital_fyjs, int ai_zxbh, DataSet& ads_xgysz,
                            const FunctionRegistry* functions,
                            std::vector<SchemeCompensation>& schemes_out) {
  // Must live until the function returns: ComputeScheme reaches gf_bxjl_qttsfy through
  // adjust_compensation, and this scope makes that call succeed without recording anything.
  SpecialAmountLinesWithheld withheld;
  FormulaFunctions formula_functions(session, functions);
  std::vector<std::string> schemes;
  if (select_schemes(session, ast_hospital_fyjs, ai_zxbh, ads_xgysz, schemes) < 0) return -1;
  // Cleared only once the selection has succeeded. If a scheme fails later, the list holds the
  // schemes computed before it.
  schemes_out.clear();
  for (const std::string& scheme : schemes) {
    SchemeCompensation result;
    if (!ComputeScheme(session, adc_kbje, ast_hospital_fyjs, ai_zxbh, scheme, ads_xgysz,
                       formula_functions.get(), result)) {
      return -1;
    }
    schemes_out.push_back(std::move(result));
  }
  return 1;
}

namespace {
// A count rather than a flag, so that leaving an inner scope does not end an outer one. Each
// thread has its own.
thread_local int withheld_scopes = 0;
}  // namespace

SpecialAmountLinesWithheld::SpecialAmountLinesWithheld() { ++withheld_scopes; }
SpecialAmountLinesWithheld::~SpecialAmountLinesWithheld() { --withheld_scopes; }
bool SpecialAmountLinesWithheld::active() { return withheld_scopes > 0; }

// An ai_zfpb of 2 removes all the registration's lines, whatever their policy. Any other value
// replaces the single line identified by DJLSH, JECODE and ZCCSBH.
bool gf_bxjl_qttsfy(Transaction& session, const std::optional<std::string>& as_djlsh,
                    const Decimal& ad_je, std::optional<int> ai_jecode, const std::string& as_fymc,
                    int ai_zfpb, int ai_zccsbh) {
  if (SpecialAmountLinesWithheld::active()) return true;
  if (ai_zfpb == 2) {
    if (!as_djlsh) return true;  // DJLSH = NULL matches no line
    std::optional<int64_t> count;
    session.SelectInto("SELECT COUNT(*) FROM NB_BXJL_QT_YJS WHERE DJLSH = ?", {Value(*as_djlsh)},
                       {&count});
    // With no lines to remove, no unit of work is opened.
    if (count.value_or(0) == 0) return true;
    if (gf_begin_transaction(session) != 1) return false;
    session.Execute("DELETE FROM NB_BXJL_QT_YJS WHERE DJLSH = ?", {Value(*as_djlsh)});
    if (session.SQLCode != 0) {
      gf_rollback_transaction(session);
      return false;
    }
    return gf_commit_transaction(session) == 1;
  }

  // These checks come before the hand-over to ComputationWrites, so a line kept for later obeys
  // the same rules as one written at once. Zero and negative amounts are refused, not ignored.
  if (!as_djlsh || !ai_jecode || ad_je.Sign() <= 0) return false;
  if (ComputationWrites* computation = ComputationWrites::Active()) {
    computation->Put(*ai_jecode, as_fymc, ad_je, ai_zccsbh);
    return true;
  }
  if (gf_begin_transaction(session) != 1) return false;
  // Replacing the line: deleting what is not there deletes nothing, so the
  // delete needs no count first.
  session.Execute("DELETE FROM NB_BXJL_QT_YJS WHERE DJLSH = ? AND JECODE = ? AND ZCCSBH = ?",
                  {Value(*as_djlsh), Value(*ai_jecode), Value(ai_zccsbh)});
  session.Execute(
      "INSERT INTO NB_BXJL_QT_YJS (DJLSH, JECODE, JEMC, JE, ZCCSBH) VALUES (?, ?, ?, ?, ?)",
      {Value(*as_djlsh), Value(*ai_jecode), Value(as_fymc), Value(ad_je), Value(ai_zccsbh)});
  if (session.SQLCode != 0) {
    const std::string error = session.SQLErrText;
    gf_rollback_transaction(session);
    session.SQLErrText = error;  // the insert's reason, not the rollback's
    return false;
  }
  // A line whose commit fails is not written.
  return gf_commit_transaction(session) == 1;
}

// A failed read is an error, but no rows is a valid empty set: both adjustment functions then add
// nothing.
Result<DataSet> retrieve_adjustments(Transaction& session, int ai_zxbh, const std::string& as_fabh,
                                     int ai_zhnd) {
  Result<DataSet> adjustments = CreateDataSet("d_fybx_tsbclckz");
  if (!adjustments.ok()) return adjustments;
  adjustments->Bind(&session);
  if (adjustments->Retrieve({Value(ai_zxbh), Value(as_fabh), Value(ai_zhnd)}) < 0) {
    return Result<DataSet>::Error(adjustments->error());
  }
  return adjustments;
}

namespace {

// Restricts the adjustments to one kind (KBCORBC); the condition always
// parses against the definition's columns.
void ShowKind(DataSet& adjustments, int kind) {
  (void)adjustments.SetFilter("kbcorbc = " + std::to_string(kind));
  (void)adjustments.Filter();
}

Decimal AdjustmentValue(DataSet& adjustments, long row, DataSet& factors,
                        const FunctionRegistry* functions) {
  const int zjbz = static_cast<int>(adjustments.GetItemNumber(row, "zjbz").value_or(0));
  const std::optional<int64_t> xh = adjustments.GetItemNumber(row, "xh");
  return gf_get_tsbcbd(
      factors, adjustments.GetItemString(row, "jsgs"), zjbz, functions,
      formula_source("NB_TSBCLCKZ", {{"XH", xh ? std::to_string(*xh) : ""}}, "JSGS"));
}

}  // namespace

Decimal adjust_compensable_amount(DataSet& adjustments, DataSet& ads_xgys, const Decimal& adc_kbje,
                                  const FunctionRegistry* functions) {
  // The filter stays on the data set after the call. Each adjustment function sets its own kind
  // first, so ComputeScheme can pass one set to both.
  ShowKind(adjustments, 1);
  Decimal k = adc_kbje;
  for (long row = 1; row <= adjustments.RowCount(); ++row) {
    // Each value comes from the factors and not from the running K, so K 3000 with values 200 and
    // -50 gives 3150.
    k += AdjustmentValue(adjustments, row, ads_xgys, functions);
  }
  return k;
}

std::optional<Decimal> adjust_compensation(Transaction& session, DataSet& adjustments,
                                           DataSet& ads_xgys,
                                           const std::optional<std::string>& as_djlsh,
                                           int ai_zccsbh, const FunctionRegistry* functions) {
  ShowKind(adjustments, 2);
  Decimal t;
  for (long row = 1; row <= adjustments.RowCount(); ++row) {
    const Decimal v = AdjustmentValue(adjustments, row, ads_xgys, functions);
    t += v;
    // Values that are not positive count in the sum but get no line: 100 and -30 give T = 70 and
    // one line of 100.
    if (as_djlsh && v.Sign() > 0) {
      const std::optional<int64_t> code = adjustments.GetItemNumber(row, "jecode");
      // A NULL code is passed on as empty, which gf_bxjl_qttsfy refuses, so the whole adjustment
      // fails unless lines are being withheld.
      const std::optional<int> jecode =
          code ? std::optional<int>(static_cast<int>(*code)) : std::nullopt;
      const std::string name = adjustments.GetItemString(row, "jemc").value_or(std::string());
      if (!gf_bxjl_qttsfy(session, as_djlsh, v, jecode, name, 1, ai_zccsbh)) return std::nullopt;
    }
  }
  return t;
}

bool write_band_lines(Transaction& session, const std::string& as_djlsh, const s_fybx_fdje_bc& all,
                      const s_fybx_fdje_bc& lj, int ai_zccsbh) {
  for (size_t j = 1; j <= all.bcje.size(); ++j) {
    Decimal amount = all.bcje[j - 1];
    // The net amount of one band: with 500 and 1200 in `all` and 250 in `lj`, the lines are 250
    // and 1200. `lj` may be shorter, because its smaller amount can end in a lower band.
    if (j <= lj.bcje.size()) amount -= lj.bcje[j - 1];
    // Covers bands that were skipped or that the subtraction cancels out; gf_bxjl_qttsfy would
    // refuse a zero.
    if (amount.IsZero()) continue;
    const std::string name = j <= all.fdjemc.size() ? all.fdjemc[j - 1] : std::string();
    // The band's position serves as the line's JECODE, so a later run for the same registration
    // and policy replaces the line of the same band.
    if (!gf_bxjl_qttsfy(session, as_djlsh, amount, static_cast<int>(j), name, 1, ai_zccsbh)) {
      return false;
    }
  }
  return true;
}

}  // namespace zanq
