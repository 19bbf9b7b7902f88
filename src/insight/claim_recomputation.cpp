/*
 * Recomputes what a claim should have paid and compares it with the stored figures. RecomputeClaim
 * sends a case-group claim to its own routine; for other types it finds the policy, loads its
 * factors, computes the schemes and then runs the special-care and assistance steps in that order.
 * Each later step starts from the stored compensation before it, not from the recomputed one, so
 * an early difference does not spread. One factor set serves all three policies and is reloaded
 * for each, so a policy's schemes must be computed before the next load. A failed read of a switch
 * parameter or of the assistance formula is returned as an error, while a computation that cannot
 * be done leaves its reason in a failure text.
 */
#include "insight/claim_recomputation.h"

#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/parameter_table.h"
#include "engine/assistance.h"
#include "engine/compensation.h"
#include "engine/compensation_functions.h"
#include "engine/factors.h"
#include "engine/formula.h"
#include "engine/limit_rules.h"
#include "engine/preferential_care.h"
#include "engine/presettlement_compute.h"
#include "insight/claim_recomputation_steps.h"

namespace zanq::insight::detail {
namespace {

std::string Text(const Value& v) { return v.is_null() ? std::string() : v.as_text(); }

// Strips blanks at both ends, and only blanks. For a text of blanks alone the first search finds
// nothing, its result plus one wraps to 0, and the whole text is erased; a null gives an empty
// string.
std::string Trimmed(std::optional<std::string> text) {
  std::string t = text.value_or("");
  t.erase(t.find_last_not_of(' ') + 1);
  t.erase(0, t.find_first_not_of(' '));
  return t;
}

// The pre-settlement computes with the registration's serial as the claim
// id (the claim has none yet), so the factors see that.
int32_t ComputedClaimId(const ClaimExplanation& e) {
  // Stays 0 when the serial does not begin with a number or the number does not fit in 32 bits;
  // parsing stops at the first character that is not a digit.
  int32_t id = 0;
  std::from_chars(e.djlsh.data(), e.djlsh.data() + e.djlsh.size(), id);
  return id;
}

}  // namespace

// Only the identifying fields are filled; the amounts keep their defaults, which the assistance
// step relies on.
s_hospital_fyjs RecordOf(const ClaimExplanation& e) {
  s_hospital_fyjs record;
  record.bxid = ComputedClaimId(e);
  record.djlsh = e.djlsh;
  record.ickh = e.family_card;
  record.grbh = e.person;
  record.zhnd = e.year;
  return record;
}

// Replaces the rows that the previous policy left in the shared set. The filter is cleared first
// so that one set earlier cannot hide rows of this policy. On false, `shown` is left as it was.
bool LoadFactors(Transaction& session, DataSet& factors, int policy, const ClaimExplanation& e,
                 std::vector<FactorFigure>& shown) {
  (void)factors.SetFilter("");
  (void)factors.Filter();
  if (factors.Retrieve({Value(policy)}) <= 0) return false;
  s_xgys_data key;
  key.grbh = e.person;
  key.ickh = e.family_card;
  key.zhnd = e.year;
  key.bxid = ComputedClaimId(e);
  key.djlsh = e.djlsh;
  load_factor_values(session, factors, key, 2);
  shown.clear();
  // Data set rows are numbered from 1.
  for (long row = 1; row <= factors.RowCount(); ++row) {
    // A null xskz counts as 0, so the factor is shown as not selecting a scheme.
    shown.push_back({Trimmed(factors.GetItemString(row, "xgys")),
                     Trimmed(factors.GetItemString(row, "faz")),
                     Trimmed(factors.GetItemString(row, "ysz")),
                     factors.GetItem(row, "xskz").as_integer().value_or(0) == 1});
  }
  return true;
}

void ShowSchemes(Transaction& session, int policy, int year,
                 const std::vector<SchemeCompensation>& schemes, const SchemeCompensation* best,
                 std::vector<SchemeFigure>& out) {
  // The names are only for display: if the query fails, the schemes are still listed, with empty
  // names.
  std::map<std::string, std::string> names;
  if (Result<RowSet> rows =
          session.Query("SELECT CSFABH, CSFAMC FROM NB_BCFASJDETAIL WHERE ZCCSBH = ? AND ND = ?",
                        {Value(policy), Value(static_cast<int64_t>(year))});
      rows.ok()) {
    for (const std::vector<Value>& r : rows->rows) names[Text(r[0])] = Text(r[1]);
  }
  out.clear();
  for (const SchemeCompensation& s : schemes) {
    // The chosen scheme is recognised by its address, so `best` must point into this same
    // `schemes` vector; a copy would never be marked. Null marks none.
    out.push_back({s.scheme, names[s.scheme], s.c, &s == best});
  }
}

// Copies the engine's result into the explanation and judges only the bands; callers compare the
// total themselves.
bool StepsOf(const SchemeCompensation& best, int policy, const std::vector<AmountLine>* lines,
             SchemeSteps& out) {
  out.scheme = best.scheme;
  out.compensable = best.k;
  out.raised_to = best.m;
  out.deductible = best.q;
  out.accumulated = best.l;
  out.deductible_in_bands = best.placement == 1;
  out.on_top_of_year = best.accumulation == 1;
  out.adjustments = best.t;
  out.before_caps = best.before_caps;
  out.compensation = best.c;
  out.capped = best.cap_flag > 0;
  // Negative when a floor raised the amount: 80 before the caps and 100 after gives -20.
  out.cap_cut = best.before_caps - best.c;
  for (const AppliedCap& cap : best.caps) {
    const char* kind = cap.kind == kCapUpper   ? "upper cap"
                       : cap.kind == kCapFloor ? "floor"
                                               : "fixed amount";
    out.caps.push_back({kind, cap.cap, cap.note.value_or(""), cap.before, cap.after});
  }

  bool agree = true;
  const s_fybx_fdje_bc& all = best.bands.all;
  const s_fybx_fdje_bc& lj = best.bands.lj;
  // Bands are numbered from 1, as their stored codes are. The arrays may differ in length, so each
  // is checked before it is read and a missing entry counts as zero.
  for (size_t j = 1; j <= all.bcje.size(); ++j) {
    BandLine band;
    band.position = static_cast<int>(j);
    band.bounds = j <= all.fdjemc.size() ? all.fdjemc[j - 1] : std::string();
    band.recomputed = all.bcje[j - 1];
    band.amount = j <= all.fdje.size() ? all.fdje[j - 1] : Decimal();
    // The net of the two computations is what the stored line holds: 500 in the first and 200 in
    // the second leave 300, which must equal the line's amount.
    if (j <= lj.bcje.size()) band.recomputed -= lj.bcje[j - 1];
    if (j <= lj.fdje.size()) band.amount -= lj.fdje[j - 1];
    band.ratio = j <= all.bcbl.size() ? all.bcbl[j - 1] : Decimal();
    // A band that has a ratio but no amount is still shown; only one with neither is left out, and
    // the later bands keep their positions.
    if (band.recomputed.IsZero() && band.ratio.IsZero()) continue;  // skipped band
    if (lines == nullptr) band.paid = band.recomputed;
    for (const AmountLine& line : lines ? *lines : std::vector<AmountLine>()) {
      if (line.policy == policy && line.jecode == band.position) {
        band.stored = true;
        band.paid = line.amount;
      }
    }
    // Without a stored line the paid amount is still zero here, so a band recomputed as 300
    // disagrees.
    if (band.paid != band.recomputed) agree = false;
    out.bands.push_back(band);
  }
  return agree;
}

namespace {

// The policy the claim was computed under: 2 for an outpatient; 5 for a
// stay a case-group pre-settlement priced by quota (TBCLB 9); for another
// stay the policy of the inpatient compensation category, as the
// pre-settlement reads it. 0 with the reason when there is none.
int PolicyOf(Transaction& session, const ClaimExplanation& e, std::string& why) {
  // The claim type decides before any read; only an ordinary inpatient stay needs the mapping
  // table.
  if (e.bxlx == 1) return kOutpatientPolicy;
  if (e.bxlx != 2) {
    why = "claim type " + std::to_string(e.bxlx) + " is not computed by a policy's schemes";
    return 0;
  }
  if (e.tbclb == 9) return 5;
  std::optional<int64_t> zcbh;
  session.SelectInto("SELECT ZCBH FROM NB_BCLBDMDZ WHERE BCDMLB = ?", {Value(4)}, {&zcbh});
  // Both tests are needed: the query can succeed and still give a null policy.
  if (session.SQLCode == 0 && zcbh) return static_cast<int>(*zcbh);
  why = "the inpatient compensation category maps to no policy (NB_BCLBDMDZ)";
  return 0;
}

// The step pays nothing and stores nothing: both agree.
void SwitchedOff(AddedCompensation& out, const AddedStepInput& in, const char* parameter) {
  // Done and failure are both set here: the step was fully judged, and the text says why it pays
  // nothing.
  out.done = true;
  out.failure = std::string("switched off (") + parameter + ")";
  bool lines = false;
  for (const AmountLine& line : in.lines ? *in.lines : std::vector<AmountLine>()) {
    lines = lines || line.policy == out.policy;
  }
  // Agreement needs a zero amount, a zero base where one is kept, and no stored line of this
  // policy, even one with a zero amount.
  out.agrees = out.stored.IsZero() && (!out.base_stored || out.stored_base.IsZero()) && !lines;
}

// Takes what the claim keeps of the step.
void Kept(const AddedStepInput& in, AddedCompensation& out) {
  // Absent figures become zero, with flags that tell "not kept" from a stored zero, so that later
  // comparisons skip them.
  out.before = in.before;
  out.stored_known = in.stored.has_value();
  out.stored = in.stored.value_or(Decimal());
  out.base_stored = in.stored_base.has_value();
  out.stored_base = in.stored_base.value_or(Decimal());
}

// The step's schemes shown, the best as the engine picks it taken as the
// step's amount; whether its band lines are those the claim keeps.
bool ShowChosenScheme(Transaction& session, int year,
                      const std::vector<SchemeCompensation>& schemes, const AddedStepInput& in,
                      AddedCompensation& out) {
  // When no scheme is best, the amount stays zero and there are no bands to contradict, so the
  // result is true; the caller still compares the amount.
  const SchemeCompensation* best = best_scheme(schemes);
  ShowSchemes(session, out.policy, year, schemes, best, out.schemes);
  if (best == nullptr) return true;
  out.amount = best->c;
  return StepsOf(*best, out.policy, in.lines, out.chosen);
}

}  // namespace

// The caller must set nothing in `out` beforehand: this fills the policy, the stored figures and
// the result. Missing factors leave it neither done nor agreeing, which makes the whole claim
// disagree.
Status RecomputeSpecialCare(Transaction& session, DataSet& factors,
                            const FunctionRegistry* functions, const ClaimExplanation& e,
                            const AddedStepInput& in, AddedCompensation& out) {
  out.policy = kSpecialCarePolicy;
  Kept(in, out);
  const std::optional<std::string> on = PeekParameter(session, Param::kSfqyyfdx);
  if (!on) return Status::Error("cannot read the parameter SFQYYFDX: " + session.SQLErrText);
  out.on = ParameterInteger(*on) > 0;
  if (!out.on) {
    SwitchedOff(out, in, "SFQYYFDX");
    return Status();
  }
  // The part the policy left to the patient: 1000 compensable with 600 already paid gives a base
  // of 400.
  out.base = in.kbcje - in.before;
  if (!LoadFactors(session, factors, out.policy, e, out.factors)) {
    out.failure = kSpecialCareFactorsMissingMessage;
    return Status();
  }
  std::vector<SchemeCompensation> schemes;
  const int computed = special_care_of_schemes(session, out.base, RecordOf(e), out.policy, factors,
                                               functions, schemes);
  out.done = true;
  bool bands_agree = true;
  // In this case and the next the amount stays zero, so the step agrees only if the claim stores
  // nothing for it or keeps no amount.
  if (computed < 0) {
    out.failure = "a scheme's deductible line or accumulation is wrong: the step pays nothing";
  } else if (computed == 0) {
    out.failure = "no scheme of policy 8 applies: the step pays nothing";
  } else {
    bands_agree = ShowChosenScheme(session, e.year, schemes, in, out);
  }
  out.agrees = bands_agree && (!out.stored_known || out.amount == out.stored);
  return Status();
}

// Works like the special-care step, except that its base comes from a formula evaluated with the
// loaded factors, so the factors must be loaded before the base is computed.
Status RecomputeAssistance(Transaction& session, DataSet& factors,
                           const FunctionRegistry* functions, const ClaimExplanation& e,
                           int claim_policy, const AddedStepInput& in, AddedCompensation& out) {
  out.policy = kMedicalAssistancePolicy;
  Kept(in, out);
  const std::optional<std::string> on = PeekParameter(session, Param::kHzylssyljzPresettle);
  if (!on) return Status::Error("cannot read the parameter HZYLSSYLJZ: " + session.SQLErrText);
  out.on = ParameterInteger(*on) == 1;
  if (!out.on) {
    SwitchedOff(out, in, "HZYLSSYLJZ");
    return Status();
  }
  out.formula = assistance_formula(session);
  // SQLCode describes the session's latest statement, so it must be tested before LoadFactors runs
  // others. Only -1 is an error here.
  if (session.SQLCode == -1) {
    return Status::Error("cannot read the assistance formula: " + session.SQLErrText);
  }
  if (!LoadFactors(session, factors, out.policy, e, out.factors)) {
    out.failure = kAssistanceFactorsMissingMessage;
    return Status();
  }
  out.base = gf_getyljz_kbcje(claim_policy, factors, e.year, out.formula, out.before, functions);
  out.done = true;
  bool bands_agree = true;
  // A zero base skips the schemes; the step still agrees if the claim stores zero too.
  if (out.base.IsZero()) {
    out.failure = "the formula gives no amount to compensate: the step pays nothing";
  } else {
    s_hospital_fyjs copy = RecordOf(e);  // bxje 0, as the step computes
    std::vector<SchemeCompensation> schemes;
    // A negative result leaves its message in as_out, which is why the record is a named local
    // rather than a temporary.
    if (compensation_of_schemes(session, out.base, copy, out.policy, factors, functions, schemes) <
        0) {
      out.failure = (copy.as_out.empty() ? std::string("the computation failed") : copy.as_out) +
                    ": the step pays nothing";
    } else {
      bands_agree = ShowChosenScheme(session, e.year, schemes, in, out);
    }
  }
  // The compensable amount is stored with two places.
  out.agrees = bands_agree && (!out.stored_known || out.amount == out.stored) &&
               (!out.base_stored || out.base.Round(2) == out.stored_base);
  return Status();
}

namespace {

// Needs out.policy set and the factors loaded for it. An engine failure is reported as text with
// an OK status and leaves done false, which stops the caller before the added steps.
Status RecomputeOwnPolicy(Transaction& session, ClaimExplanation& e, DataSet& factors,
                          const FunctionRegistry* functions) {
  Recomputation& out = e.recomputed;
  s_hospital_fyjs record = RecordOf(e);
  std::vector<SchemeCompensation> schemes;
  if (compensation_of_schemes(session, e.compensable, record, out.policy, factors, functions,
                              schemes) < 0) {
    out.failure =
        record.as_out.empty() ? "the engine could not compute the schemes" : record.as_out;
    return Status();
  }
  const SchemeCompensation* best = best_scheme(schemes);
  ShowSchemes(session, out.policy, e.year, schemes, best, out.schemes);
  out.done = true;
  // With no best scheme the policy pays nothing, which matches only a stored XZJJ of zero.
  if (best == nullptr) {
    out.agrees = e.scheme_paid.IsZero();
    return Status();
  }
  const bool bands_agree = StepsOf(*best, out.policy, &e.lines, out.chosen);
  out.agrees = bands_agree && out.chosen.compensation == e.scheme_paid;
  return Status();
}

}  // namespace

namespace {

// The claim's own policy, then the special care and the assistance.
Status RecomputeOrdinaryClaim(Transaction& session, ClaimExplanation& e) {
  Recomputation& out = e.recomputed;
  std::string why;
  out.policy = PolicyOf(session, e, why);
  if (out.policy == 0) {
    out.failure = why;
    return Status();
  }
  Result<DataSet> factors = create_factor_set(session);
  if (!factors.ok()) return Status::Error(factors.error());
  if (!LoadFactors(session, *factors, out.policy, e, out.factors)) {
    out.failure = missing_factors_message(out.policy);
    return Status();
  }
  // Lives until the function returns, because the registry passed to all three computations
  // belongs to it.
  CompensationFunctions functions(session);
  if (Status own = RecomputeOwnPolicy(session, e, *factors, &functions.registry()); !own.ok()) {
    return own;
  }
  if (!out.done) return Status();
  // The special-care amount is itself derived: BXJE 900 less XZJJ 600 less YQJJ 100 gives 200. The
  // claim keeps no base for this step, hence the nullopt.
  const AddedStepInput care{e.compensable, e.scheme_paid, e.special_care(), std::nullopt, &e.lines};
  if (Status s =
          RecomputeSpecialCare(session, *factors, &functions.registry(), e, care, out.special_care);
      !s.ok()) {
    return s;
  }
  // Starts from the compensation including special care: with the same figures, 600 + 200 = 800.
  const AddedStepInput help{e.compensable, e.scheme_paid + e.special_care(), e.assistance,
                            e.assistance_base, &e.lines};
  if (Status s = RecomputeAssistance(session, *factors, &functions.registry(), e, out.policy, help,
                                     out.assistance);
      !s.ok()) {
    return s;
  }
  // One disagreeing step is enough to make the whole claim disagree; each step keeps its own flag
  // to show which.
  out.agrees = out.agrees && out.special_care.agrees && out.assistance.agrees;
  return Status();
}

}  // namespace

Status RecomputeClaim(Transaction& session, ClaimExplanation& e) {
  // A policy formula that does not parse fails the computation, as it
  // fails the pre-settlement.
  FormulaFailureScope formulas;
  // The failure scope is declared before this call so that it covers every formula evaluated
  // during the recomputation.
  Status done = e.bxlx == 4 ? RecomputeCaseGroup(session, e) : RecomputeOrdinaryClaim(session, e);
  if (!done.ok()) return done;
  // One failed formula discards all the results, even steps that finished, since their amounts may
  // rest on it. Only the policy number is kept, beside the reason.
  if (formulas.failure()) {
    const int policy = e.recomputed.policy;
    e.recomputed = Recomputation();
    e.recomputed.policy = policy;
    e.recomputed.failure = *formulas.failure();
  }
  return Status();
}

}  // namespace zanq::insight::detail
