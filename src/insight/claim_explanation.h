#pragma once
// Reading a claim back: why a pre-settled or settled claim paid what it
// paid.
//
// The figures are those the computation stored: the claim header
// (NB_BXJL_YJS before settlement, NB_BXJL after), its special-amount lines
// (NB_BXJL_QT(_YJS): the ratio bands of the best scheme, the compensation
// adjustments, the special care and assistance codes), its per-category
// totals (NB_BXJL_SFXM(_YJS)) and its cost lines with their self-pay ratio,
// price limit and eligible amount. What the computation does not store (the
// scheme chosen, the band ratios, what the other schemes would have paid,
// whether a cap cut the amount) is recomputed with the compensation engine
// in a unit of work that only reads and is always rolled back, with the
// special-amount lines withheld; the recomputation is compared with the
// stored figures and the comparison is part of the explanation.
//
// Thread rules: the session's thread. The session must be connected and
// hold no unit of work.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/transaction.h"
#include "platform/status.h"
#include "platform/text/decimal.h"

namespace zanq::insight {

// Which claim: a settled claim by its id, or the pre-settlement of a
// registration by its serial.
struct ClaimKey {
  std::optional<int64_t> bxid;
  std::optional<std::string> djlsh;
};

// A charge category: the stored per-category totals (NB_BXJL_SFXM(_YJS)),
// or, for a claim that has none stored (outpatient), its cost lines summed
// by category.
struct CategoryLine {
  std::string code;     // SFXM / FYGB
  Decimal total;        // ZJE
  Decimal eligible;     // SHJE
  Decimal compensable;  // BCSHJE: eligible after the category's limit
  bool stored = true;   // false: summed from the cost lines
  Decimal self_paid() const { return total - eligible; }
  Decimal limit_cut() const { return eligible - compensable; }
};

// A cost line that did not count whole: capped by its price limit, wholly
// self-paid, or partly self-paid by its ratio.
struct CostLine {
  std::string name;      // FYMC
  std::string category;  // FYGB
  Decimal price;         // XMDJ
  Decimal quantity;      // XMSL
  Decimal price_limit;   // DJXE (0: none)
  Decimal ratio;         // ZFBL
  Decimal total;         // ZJE
  Decimal eligible;      // SHJE
  std::string reason;    // "wholly self-paid", "price limit", "self-pay ratio"
};

// One special-amount line as stored.
struct AmountLine {
  int jecode = 0;
  std::string name;  // JEMC
  Decimal amount;    // JE
  int policy = 0;    // ZCCSBH
};

// One ratio band of the chosen scheme, recomputed.
struct BandLine {
  int position = 0;     // 1 = the lowest valid band
  std::string bounds;   // "lower - upper"
  Decimal amount;       // placed in the band (net of the lower computation)
  Decimal ratio;        // the band's ratio
  Decimal paid;         // the stored line (JECODE = position) of the policy
  bool stored = false;  // the stored line exists
  Decimal recomputed;   // what the recomputation gives the band
};

struct SchemeFigure {
  std::string scheme;  // CSFABH
  std::string name;    // CSFAMC
  Decimal compensation;
  bool chosen = false;
};

// One factor of the policy with the values the claim gives it.
struct FactorFigure {
  std::string code;           // XGYS
  std::string value;          // faz: compared with the schemes' conditions
  std::string formula_value;  // ysz: what the policy's formulas use
  bool selects = false;       // XSKZ 1: takes part in choosing the scheme
};

// A cap row that changed the chosen scheme's compensation.
struct CapLine {
  std::string kind;  // "upper cap", "floor", "fixed amount"
  Decimal cap;       // its amount (ZYFDJE) or its formula's value
  std::string note;  // BZ
  Decimal before, after;
};

// How the chosen scheme of a policy made up its compensation, recomputed.
struct SchemeSteps {
  std::string scheme;   // empty: no scheme compensates anything
  Decimal compensable;  // K after the compensable-amount adjustments
  Decimal raised_to;    // special care: the standard amount K is raised to (0: none)
  Decimal deductible;   // Q, at most K
  Decimal accumulated;  // L
  bool deductible_in_bands = false;
  bool on_top_of_year = false;
  Decimal adjustments;        // T, the compensation adjustments
  Decimal before_caps;        // bands + T
  Decimal compensation;       // after the caps
  bool capped = false;        // a cap or a fixed amount set the amount
  Decimal cap_cut;            // before_caps - compensation
  std::vector<CapLine> caps;  // the rows that changed it, in order
  std::vector<BandLine> bands;
};

// A compensation the pre-settlement adds after the claim's own policy:
// the special-care group compensation (policy 8, on the part of the
// compensable amount the policy left to the patient) or the medical
// assistance (policy 7, on the amount its formula derives from the
// compensation so far). Each is recomputed from the stored figures before
// it, so that a difference points at the step that differs.
struct AddedCompensation {
  int policy = 0;
  bool on = false;      // switched on by its parameter (SFQYYFDX > 0, HZYLSSYLJZ 1)
  bool done = false;    // recomputed (when on)
  std::string failure;  // why it could not be recomputed, or why it pays nothing
  std::string formula;  // assistance: the formula of its compensable amount (ZCJSGS)
  Decimal before;       // the compensation before the step (stored)
  Decimal base;         // the amount the step compensates, recomputed
  bool base_stored = false;
  Decimal stored_base;  // assistance: YQSHJE
  std::vector<FactorFigure> factors;
  std::vector<SchemeFigure> schemes;
  SchemeSteps chosen;
  Decimal amount;            // what the step pays, recomputed
  bool stored_known = true;  // false: the claim keeps no amount of the step
  Decimal stored;            // what the claim stores for it
  bool agrees = false;       // amount, base and each band agree with the stored figures
};

// A negated copy set against the claim it cancels: every figure the copy
// stores (the header's amounts, the special-amount lines, the category
// totals, the cost lines) must be the claim's, negated, and every text and
// price the claim's.
struct NegationCheck {
  bool done = false;
  int64_t claim = 0;  // the claim it negates
  int figures = 0;    // how many figures were compared
  std::vector<std::string> differences;
};

// A case-group claim (BXLX 4), priced by its disease group: the breakdown
// lines 18 to 27 (policy 5) set against what the group's price and the
// case-group policy give again. The treatment mode the hospital sent is not
// kept, so the price is looked for among the group's rows rather than
// chosen again; the special care and assistance are those of the last
// pricing (of the group cost counted, or of the price when the cost
// reaches it), which keeps only the assistance.
struct CaseGroupFigures {
  int group = 0;                   // GY_JBBM.CODE of the diagnosis
  std::string institution_class;   // the hospital's JGLB
  Decimal price;                   // line 18
  std::string price_row;           // where GY_JBBM_DRGS holds it ("": nowhere)
  Decimal category_excess;         // what the category limits take off each priced amount
  Decimal group_cost;              // line 19: the cost the group covers
  Decimal counted;                 // that cost, at most the price (XZSHJE)
  Decimal fund_share;              // the policy on the price (line 20, XZJJ), recomputed
  Decimal policy_on_counted;       // the policy on the counted cost, recomputed
  Decimal group_patient_share;     // counted less that (line 21), recomputed
  Decimal patient_share;           // the patient's share, from the stored gain
  Decimal patient_share_uncapped;  // line 21 plus the items the group does not cover
  Decimal hospital_gain;           // line 22
  std::vector<std::string> differences;
};

// What the engine gives the claim again, in a unit of work rolled back.
struct Recomputation {
  bool done = false;
  std::string failure;  // why it could not be done (when !done)
  int policy = 0;
  std::vector<FactorFigure> factors;
  std::vector<SchemeFigure> schemes;
  SchemeSteps chosen;  // the claim's own policy
  AddedCompensation special_care;
  AddedCompensation assistance;
  NegationCheck negation;   // a negated copy: checked instead of computed
  bool case_group = false;  // a case-group claim: `group` holds its figures
  CaseGroupFigures group;
  // The policy's compensation equals the stored XZJJ and each band its
  // line, and the special care and assistance agree.
  bool agrees = false;
};

struct ClaimExplanation {
  // Which rows were read.
  bool settled = false;  // NB_BXJL (else NB_BXJL_YJS)
  int64_t bxid = 0;
  std::string djlsh;
  int bxlx = 0;   // 1 outpatient, 2 inpatient, 4 case group
  int tbclb = 0;  // 9: a case-group pre-settlement wrote the claim

  // Who, where, when, why.
  std::string patient_name, person, family_card, card;
  std::string hospital, hospital_name;
  std::string admitted, discharged, invoice_date, invoice;
  std::string diagnosis_code, diagnosis_name;
  int year = 0;

  // What it cost.
  Decimal total;        // ZJJE
  Decimal self_paid;    // ZFJE
  Decimal compensable;  // XZSHJE: the compensable amount the engine used
  std::vector<CategoryLine> categories;
  std::vector<CostLine> cost_lines;

  // What the scheme paid.
  Decimal deductible;       // ZFDJE
  Decimal scheme_paid;      // XZJJ
  Decimal assistance;       // YQJJ
  Decimal assistance_base;  // YQSHJE: the assistance's compensable amount
  Decimal paid;             // BXJE
  Decimal patient_pays;     // GRZF
  // The special-care compensation: not stored on its own, the rest of
  // BXJE after XZJJ and YQJJ.
  Decimal special_care() const { return paid - scheme_paid - assistance; }
  bool cap_marker = false;  // YDFDX "1"
  std::string remark;       // BZ
  std::vector<AmountLine> lines;

  Recomputation recomputed;

  // Refund: the claim was cancelled (GLZF 1) and has a negated copy, or it
  // is that copy.
  bool refunded = false;
  bool is_negated_copy = false;
  int64_t counterpart_bxid = 0;  // the copy of a refunded claim / the claim of a copy
  Decimal counterpart_total, counterpart_paid;
};

// Reads the claim and recomputes what is not stored. An error when the
// claim does not exist or a read fails; a recomputation that cannot be done
// is not an error (Recomputation::failure says why).
Result<ClaimExplanation> ExplainClaim(Transaction& session, const ClaimKey& key);

// The explanation as text for a person to read (UTF-8, one figure a line).
std::string ExplanationText(const ClaimExplanation& e);

// The explanation as a JSON document (docs/explain.md describes it).
std::string ExplanationJson(const ClaimExplanation& e);

}  // namespace zanq::insight
