// A case-group claim recomputed (claim_recomputation.h): the group's price
// found again among its rows, the case-group policy on the price and on the
// group cost counted, the patient's share and the hospital's gain, set
// against the breakdown lines the claim keeps.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/class_lookups.h"
#include "engine/compensation_functions.h"
#include "engine/factors.h"
#include "engine/presettlement_compute.h"
#include "insight/claim_recomputation.h"
#include "insight/claim_recomputation_steps.h"
#include "settlement/case_group.h"

namespace zanq::insight::detail {
namespace {

class Differences {
 public:
  explicit Differences(std::vector<std::string>& out) : out_(out) {}
  void Compare(const std::string& what, const Decimal& stored, const Decimal& recomputed) {
    if (stored == recomputed) return;
    out_.push_back(what + ": stored " + stored.ToString(2) + ", recomputed " +
                   recomputed.ToString(2));
  }
  void Add(const std::string& text) { out_.push_back(text); }

 private:
  std::vector<std::string>& out_;
};

// Where GY_JBBM_DRGS holds `price` for the group at the class: the group's
// own row (no treatment mode), or a treatment mode's row; "" when nowhere.
Result<std::string> PriceRow(Transaction& session, const CaseGroupFigures& g) {
  const case_group::GroupRow own = case_group::ReadGroup(session, g.group, g.institution_class, 0);
  if (session.SQLCode == -1) {
    return Result<std::string>::Error("cannot read the group's price: " + session.SQLErrText);
  }
  if (session.SQLCode == 0 && own.price && *own.price == g.price) {
    return std::string("the group's own row");
  }
  std::optional<int64_t> rows;
  session.SelectInto(
      "SELECT COUNT(*) FROM GY_JBBM_DRGS WHERE (CODE = ? OR ICD10 IN (SELECT ICD10 FROM GY_JBBM"
      " WHERE CODE = ?)) AND JGLB = ? AND MZFS <> 0 AND BZJG = ?",
      {Value(static_cast<int64_t>(g.group)), Value(static_cast<int64_t>(g.group)),
       Value(g.institution_class), Value(g.price)},
      {&rows});
  if (session.SQLCode != 0) {
    return Result<std::string>::Error("cannot read the group's prices: " + session.SQLErrText);
  }
  if (rows.value_or(0) > 0) {
    return std::string("a treatment mode's row (the mode the hospital sent is not kept)");
  }
  return std::string();
}

}  // namespace

Status RecomputeCaseGroup(Transaction& session, ClaimExplanation& e) {
  Recomputation& r = e.recomputed;
  CaseGroupFigures& g = r.group;
  r.policy = case_group::kPolicy;
  r.case_group = true;
  std::map<int, Decimal> line;
  for (const AmountLine& l : e.lines) {
    if (l.policy == case_group::kLinePolicy && l.jecode >= 18 && l.jecode <= 27) {
      line[l.jecode] = l.amount;
    }
  }
  if (line.size() != std::size(case_group::kBreakdownLines)) {
    r.failure = "the claim keeps no whole group breakdown (lines 18 to 27 of policy 5)";
    return Status();
  }
  g.group = case_group::GroupOfDisease(session, e.diagnosis_code);
  if (g.group == 0) {
    r.failure = "the diagnosis " + e.diagnosis_code + " belongs to no case group";
    return Status();
  }
  g.institution_class = get_jglb(session, e.hospital);
  g.price = line[18];
  Result<std::string> row = PriceRow(session, g);
  if (!row.ok()) return Status::Error(row.error());
  g.price_row = *row;

  // Each amount the policy prices is a pre-settlement of its own, whose
  // category limits take the registration's excess off it.
  for (const CategoryLine& c : e.categories) g.category_excess += c.limit_cut();
  Result<DataSet> factors = create_factor_set(session);
  if (!factors.ok()) return Status::Error(factors.error());
  if (!LoadFactors(session, *factors, r.policy, e, r.factors)) {
    r.failure = missing_factors_message(r.policy);
    return Status();
  }
  CompensationFunctions functions(session);
  std::string failure;
  auto policy_on = [&](const Decimal& amount, std::vector<SchemeCompensation>& schemes) {
    s_hospital_fyjs record = RecordOf(e);
    const Decimal compensable = g.category_excess.Sign() > 0 ? amount - g.category_excess : amount;
    if (compensation_of_schemes(session, compensable, record, r.policy, *factors,
                                &functions.registry(), schemes) < 0) {
      failure = record.as_out.empty() ? "the engine could not compute the schemes" : record.as_out;
      return std::optional<Decimal>();
    }
    const SchemeCompensation* best = best_scheme(schemes);
    return std::optional<Decimal>(best ? best->c : Decimal());
  };

  std::vector<SchemeCompensation> on_price;
  const std::optional<Decimal> fund = policy_on(g.price, on_price);
  if (!fund) {
    r.failure = failure;
    return Status();
  }
  g.fund_share = *fund;
  const SchemeCompensation* best = best_scheme(on_price);
  ShowSchemes(session, r.policy, e.year, on_price, best, r.schemes);
  if (best != nullptr) StepsOf(*best, r.policy, nullptr, r.chosen);

  g.group_cost = line[19];
  g.counted = g.group_cost < g.price ? g.group_cost : g.price;
  g.policy_on_counted = g.fund_share;
  if (g.counted < g.price) {
    std::vector<SchemeCompensation> on_counted;
    const std::optional<Decimal> counted = policy_on(g.counted, on_counted);
    if (!counted) {
      r.failure = failure;
      return Status();
    }
    g.policy_on_counted = *counted;
  }
  g.group_patient_share = g.counted - g.policy_on_counted;
  g.hospital_gain = line[22];
  // The gain is the fund's and the patient's shares less the cost; the
  // patient's share is line 21 with the items the group does not cover
  // (the cost outside the group cost and the group lines), at most the
  // complication group's amount.
  g.patient_share = line[22] - line[20] + e.total;
  g.patient_share_uncapped = line[21] + e.total - line[23] - line[19];

  Differences d(g.differences);
  if (g.price_row.empty()) {
    d.Add("line 18: " + g.price.ToString(2) + " is no price of group " + std::to_string(g.group) +
          " at institution class " + g.institution_class);
  }
  d.Compare("line 20, the fund's share", line[20], g.fund_share);
  d.Compare("XZJJ", e.scheme_paid, g.fund_share);
  d.Compare("XZSHJE, the group cost counted", e.compensable, g.counted);
  d.Compare("line 21, the patient's share of the group", line[21], g.group_patient_share);
  if (g.patient_share > g.patient_share_uncapped) {
    d.Add("line 22: the gain gives the patient " + g.patient_share.ToString(2) +
          ", more than the " + g.patient_share_uncapped.ToString(2) + " of the lines");
  }
  d.Compare("line 24, group lines not eligible", line[24], line[23] - line[25]);
  d.Compare("line 26, the self-paid cost (ZFJE)", line[26], e.self_paid);
  d.Compare("line 27, the patient's share of it", line[27], line[26]);
  d.Compare("BXJE, the fund and the assistance", e.paid, e.scheme_paid + e.assistance);
  r.done = true;

  // The last pricing's special care and assistance: of the counted cost,
  // or of the price when the cost reaches it.
  const Decimal last = g.counted < g.price ? g.counted : g.price;
  const Decimal kbcje = g.category_excess.Sign() > 0 ? last - g.category_excess : last;
  const AddedStepInput care{kbcje, g.policy_on_counted, std::nullopt, std::nullopt, nullptr};
  if (Status s =
          RecomputeSpecialCare(session, *factors, &functions.registry(), e, care, r.special_care);
      !s.ok()) {
    return s;
  }
  const AddedStepInput help{kbcje, g.policy_on_counted + r.special_care.amount, e.assistance,
                            std::nullopt, nullptr};
  if (Status s = RecomputeAssistance(session, *factors, &functions.registry(), e, r.policy, help,
                                     r.assistance);
      !s.ok()) {
    return s;
  }
  r.agrees = g.differences.empty() && r.special_care.agrees && r.assistance.agrees;
  return Status();
}

}  // namespace zanq::insight::detail
