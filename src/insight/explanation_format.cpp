// The explanation of a claim as text and as JSON.

#include <sstream>
#include <string>
#include <vector>

#include "insight/claim_explanation.h"

namespace zanq::insight {
namespace {

// Turns one filled ClaimExplanation into an indented report for people or a JSON document for
// programs. ExplanationText and ExplanationJson are the entry points: each walks the struct from
// top to bottom and passes the nested parts to the Text or Json helpers, which append to the
// caller's stream. The helpers share no other state, so the order of calls is the order of the
// output. The text leaves out many parts that are empty or zero, while the JSON writes the same
// keys for every claim and leaves it to flags such as "settled" and "done" to say which of them
// count.
std::string Money(const Decimal& d) { return d.ToString(2); }

// A code outside 1, 2 and 4 becomes "unknown" instead of failing. The JSON also writes the raw
// bxlx beside this word, so the code itself is not lost there.
const char* ClaimType(int bxlx) {
  switch (bxlx) {
    case 1:
      return "outpatient";
    case 2:
      return "inpatient";
    case 4:
      return "case group";
    default:
      return "unknown";
  }
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  // The bytes must be unsigned: where plain char is signed, the bytes of a non-ASCII UTF-8
  // character would be negative, pass the test for control characters below and index kHex out of
  // range. As it is, they are copied unchanged.
  for (const unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Amounts go out as JSON strings with two places, so that no reader turns
// them into binary fractions.
std::string JsonMoney(const Decimal& d) { return "\"" + d.ToString(2) + "\""; }
// Does not force two places, which would lose digits of a ratio such as 0.655. Item prices and
// quantities go through here too, so an item's "price" may show other places than the
// "price_limit" beside it.
std::string JsonRatio(const Decimal& d) { return "\"" + d.Normalized().ToString() + "\""; }
// A stream writes a bool as 1 or 0 by default, which a JSON reader would take for a number.
const char* JsonBool(bool b) { return b ? "true" : "false"; }

void TextFactors(std::ostringstream& o, const std::vector<FactorFigure>& factors,
                 const char* indent) {
  for (const FactorFigure& f : factors) {
    o << indent << f.code << " = " << (f.value.empty() ? "(none)" : f.value);
    // This compares text, not numbers, so "1" and "1.0" count as different and both are shown. A
    // factor without a value that formulas read as 0 prints "(none), in formulas 0".
    if (f.formula_value != f.value) o << ", in formulas " << f.formula_value;
    o << (f.selects ? " (chooses the scheme)" : "") << "\n";
  }
}

// The arrow follows each scheme's own flag; nothing here checks that exactly one is chosen. An
// empty list leaves the caller's heading with no lines under it.
void TextSchemes(std::ostringstream& o, const std::vector<SchemeFigure>& schemes,
                 const char* indent) {
  for (const SchemeFigure& s : schemes) {
    o << indent << s.scheme << " " << s.name << ": " << Money(s.compensation)
      << (s.chosen ? "  <- chosen" : "") << "\n";
  }
}

// Prints the chosen scheme in the order the money moves: compensable amount, deductible, bands,
// adjustments, caps. Callers test that the scheme code is not empty first, because this prints its
// main lines even for a SchemeSteps that holds no scheme.
void TextSteps(std::ostringstream& o, const SchemeSteps& r, const std::string& indent) {
  o << indent << "compensable after adjustments " << Money(r.compensable);
  // Zero stands for "not raised", so the note appears only when a standard amount replaced a lower
  // one.
  if (!r.raised_to.IsZero()) o << " (raised to the standard amount " << Money(r.raised_to) << ")";
  o << "\n";
  o << indent << "deductible " << Money(r.deductible)
    << (r.deductible_in_bands ? " (occupies the lowest bands)" : " (taken off first)") << "\n";
  if (r.on_top_of_year) o << indent << "on top of the year's " << Money(r.accumulated) << "\n";
  o << indent << "bands:\n";
  for (const BandLine& b : r.bands) {
    // A band reads as a multiplication, for example "1000.00 x 0.6 = 600.00". The product is the
    // paid figure handed in, not one worked out here.
    o << indent << "  " << b.position << ". " << b.bounds << ": " << Money(b.amount) << " x "
      << b.ratio.Normalized().ToString() << " = " << Money(b.paid)
      << (b.stored ? " (stored)" : " (no stored line)");
    // The Decimals themselves are compared, not their two printed places: 10.004 against 10.001
    // would be reported as a difference although both print as 10.00.
    if (b.paid != b.recomputed) o << ", recomputed " << Money(b.recomputed);
    o << "\n";
  }
  if (!r.adjustments.IsZero()) o << indent << "adjustments " << Money(r.adjustments) << "\n";
  // Either sign of a cap opens this part. With the flag set and no cut, the line still appears
  // with the same amount on both sides, such as "500.00 -> 500.00".
  if (r.capped || !r.cap_cut.IsZero()) {
    o << indent << "caps: " << Money(r.before_caps) << " -> " << Money(r.compensation) << "\n";
    for (const CapLine& c : r.caps) {
      o << indent << "  " << c.kind << " " << Money(c.cap);
      if (!c.note.empty()) o << " (" << c.note << ")";
      o << ": " << Money(c.before) << " -> " << Money(c.after) << "\n";
    }
  }
}

// Serves both special care and medical assistance. The first line either gives the reason why
// nothing was computed and ends there, or opens the full account: base, factors, schemes, steps
// and result.
void TextAdded(std::ostringstream& o, const char* title, const AddedCompensation& a) {
  o << "  " << title << " (policy " << a.policy << "): ";
  if (!a.on || !a.done) {
    // Here failure holds the reason for stopping. The stored amount is added only on disagreement,
    // for example when the claim stores 50.00 for a compensation that was not computed.
    o << a.failure << (a.agrees ? "" : "; the claim stores " + Money(a.stored)) << "\n";
    return;
  }
  o << "after " << Money(a.before) << " of compensation, on " << Money(a.base);
  if (!a.formula.empty()) o << " (" << a.formula << ")";
  // The computed base can have more than two places, so it is rounded before the comparison:
  // 123.456 agrees with a stored 123.46. Without base_stored there is nothing to compare with, and
  // the JSON writes null for it.
  if (a.base_stored && a.base.Round(2) != a.stored_base) {
    o << ", stored " << Money(a.stored_base);
  }
  o << "\n";
  // A failure text can also come with a finished computation. It is then a remark, and the figures
  // still follow.
  if (!a.failure.empty()) o << "    " << a.failure << "\n";
  if (!a.factors.empty()) {
    o << "    its factors:\n";
    TextFactors(o, a.factors, "      ");
  }
  if (!a.schemes.empty()) {
    o << "    schemes that apply:\n";
    TextSchemes(o, a.schemes, "      ");
  }
  // An empty scheme code means that no scheme was chosen, so there are no steps to show.
  if (!a.chosen.scheme.empty()) TextSteps(o, a.chosen, "    ");
  o << "    pays " << Money(a.amount) << ", stored " << Money(a.stored) << "\n";
}

// Every figure comes from g except the hospital's cost at the end, which is the claim's total. The
// equations are printed from finished figures and not worked out here, so a change to how one is
// computed must keep them true.
void TextCaseGroup(std::ostringstream& o, const ClaimExplanation& e, const CaseGroupFigures& g) {
  o << "  case group " << g.group << " at institution class " << g.institution_class << ": price "
    << Money(g.price) << " (line 18"
    << (g.price_row.empty() ? ", not among the group's prices" : ", " + g.price_row) << ")\n";
  o << "  group cost " << Money(g.group_cost) << " (line 19), counted " << Money(g.counted)
    << " (at most the price)\n";
  if (!g.category_excess.IsZero()) {
    o << "  the category limits take " << Money(g.category_excess)
      << " off each amount the policy prices\n";
  }
  o << "  the fund pays the policy on the price: " << Money(g.fund_share) << " (line 20)\n";
  // For example, with 5000.00 counted and 3200.00 from the policy, the patient's share of the
  // group is 1800.00.
  o << "  the policy on the counted cost " << Money(g.policy_on_counted)
    << "; the patient's share of the group " << Money(g.counted) << " - "
    << Money(g.policy_on_counted) << " = " << Money(g.group_patient_share) << " (line 21)\n";
  o << "  the patient's share with the items the group does not cover: " << Money(g.patient_share);
  if (g.patient_share < g.patient_share_uncapped) {
    o << " (capped from " << Money(g.patient_share_uncapped) << " by the complication)";
  }
  o << "\n";
  // For example, 4000.00 from the fund plus 1800.00 from the patient less a cost of 5500.00 leaves
  // a gain of 300.00. A cost above the two shares gives a negative gain. The cost is e.total, not
  // the group cost printed above.
  o << "  the hospital gains " << Money(g.hospital_gain) << " (line 22) = fund "
    << Money(g.fund_share) << " + patient " << Money(g.patient_share) << " - cost "
    << Money(e.total) << "\n";
  for (const std::string& d : g.differences) o << "  DIFFERS: " << d << "\n";
}

void JsonFactors(std::ostringstream& o, const std::vector<FactorFigure>& factors) {
  o << "[";
  for (size_t i = 0; i < factors.size(); ++i) {
    const FactorFigure& f = factors[i];
    // The separator goes before each element but the first, because JSON allows no comma after the
    // last. An empty list gives []. Unlike in the text, a missing value stays an empty string.
    o << (i ? ", " : "") << "{\"code\": " << JsonString(f.code)
      << ", \"value\": " << JsonString(f.value)
      << ", \"formula_value\": " << JsonString(f.formula_value)
      << ", \"selects\": " << JsonBool(f.selects) << "}";
  }
  o << "]";
}

void JsonSchemes(std::ostringstream& o, const std::vector<SchemeFigure>& schemes) {
  o << "[";
  for (size_t i = 0; i < schemes.size(); ++i) {
    const SchemeFigure& s = schemes[i];
    o << (i ? ", " : "") << "{\"scheme\": " << JsonString(s.scheme)
      << ", \"name\": " << JsonString(s.name) << ", \"compensation\": " << JsonMoney(s.compensation)
      << ", \"chosen\": " << JsonBool(s.chosen) << "}";
  }
  o << "]";
}

// The chosen scheme's members, `indent` before the band lines.
void JsonSteps(std::ostringstream& o, const SchemeSteps& r, const std::string& indent) {
  // Writes bare members without braces: the caller must have an object open and supply the commas
  // around them. The names land directly in that object, so a new key here must not clash with one
  // of either caller's. With no scheme chosen the members are still written, and "scheme" is then
  // empty.
  o << "\"scheme\": " << JsonString(r.scheme) << ", \"compensable\": " << JsonMoney(r.compensable)
    << ", \"raised_to\": " << JsonMoney(r.raised_to)
    << ", \"deductible\": " << JsonMoney(r.deductible)
    << ", \"deductible_in_bands\": " << JsonBool(r.deductible_in_bands)
    << ", \"accumulated\": " << JsonMoney(r.accumulated)
    << ", \"on_top_of_year\": " << JsonBool(r.on_top_of_year)
    << ", \"adjustments\": " << JsonMoney(r.adjustments)
    << ", \"before_caps\": " << JsonMoney(r.before_caps)
    << ", \"compensation\": " << JsonMoney(r.compensation) << ", \"capped\": " << JsonBool(r.capped)
    << ", \"cap_cut\": " << JsonMoney(r.cap_cut) << ", \"caps\": [";
  for (size_t i = 0; i < r.caps.size(); ++i) {
    const CapLine& c = r.caps[i];
    o << (i ? ", " : "") << "{\"kind\": " << JsonString(c.kind) << ", \"cap\": " << JsonMoney(c.cap)
      << ", \"note\": " << JsonString(c.note) << ", \"before\": " << JsonMoney(c.before)
      << ", \"after\": " << JsonMoney(c.after) << "}";
  }
  o << "],\n" << indent << "\"bands\": [";
  for (size_t i = 0; i < r.bands.size(); ++i) {
    const BandLine& b = r.bands[i];
    // Each band starts on a new line, with the comma left at the end of the line before. Without
    // bands the array closes at once as [].
    o << (i ? "," : "") << "\n"
      << indent << "  {\"position\": " << b.position << ", \"bounds\": " << JsonString(b.bounds)
      << ", \"amount\": " << JsonMoney(b.amount) << ", \"ratio\": " << JsonRatio(b.ratio)
      << ", \"paid\": " << JsonMoney(b.paid) << ", \"stored\": " << JsonBool(b.stored)
      << ", \"recomputed\": " << JsonMoney(b.recomputed) << "}";
  }
  o << "]";
}

void JsonAdded(std::ostringstream& o, const AddedCompensation& a) {
  const std::string indent = "      ";
  // Unlike TextAdded, this does not stop when the compensation is off or not done, so a reader
  // must look at "on" and "done" before using the figures. A null "stored_base" tells a base that
  // was not stored from one of 0.00.
  o << "{\"policy\": " << a.policy << ", \"on\": " << JsonBool(a.on)
    << ", \"done\": " << JsonBool(a.done) << ", \"failure\": " << JsonString(a.failure)
    << ", \"formula\": " << JsonString(a.formula) << ", \"before\": " << JsonMoney(a.before)
    << ", \"base\": " << JsonMoney(a.base)
    << ", \"stored_base\": " << (a.base_stored ? JsonMoney(a.stored_base) : std::string("null"))
    << ",\n"
    << indent << "\"factors\": ";
  JsonFactors(o, a.factors);
  o << ",\n" << indent << "\"schemes\": ";
  JsonSchemes(o, a.schemes);
  o << ",\n" << indent;
  JsonSteps(o, a.chosen, indent);
  o << ",\n"
    << indent << "\"amount\": " << JsonMoney(a.amount)
    << ", \"stored\": " << (a.stored_known ? JsonMoney(a.stored) : std::string("null"))
    << ", \"agrees\": " << JsonBool(a.agrees) << "}";
}

}  // namespace

std::string ExplanationText(const ClaimExplanation& e) {
  std::ostringstream o;
  // The claim id appears only for a settled claim; a pre-settlement is identified by its
  // registration alone.
  o << (e.settled ? "Settled claim " + std::to_string(e.bxid) : "Pre-settlement")
    << " of registration " << e.djlsh << " (" << ClaimType(e.bxlx) << ", year " << e.year << ")\n";
  // Both halves of a refund have refunded set, and is_negated_copy tells which one this is. Each
  // names the other as its counterpart.
  if (e.refunded) {
    if (e.is_negated_copy) {
      o << "REFUND: this is the negated copy of claim " << e.counterpart_bxid << "\n";
    } else {
      o << "REFUNDED: cancelled by its negated copy, claim " << e.counterpart_bxid << " (total "
        << Money(e.counterpart_total) << ", paid " << Money(e.counterpart_paid) << ")\n";
    }
  }
  o << "Patient:   " << e.patient_name << " (person " << e.person << ", family card "
    << e.family_card << ", card " << e.card << ")\n";
  o << "Hospital:  " << e.hospital_name << " (" << e.hospital << ")\n";
  if (!e.admitted.empty()) o << "Admitted:  " << e.admitted << "\n";
  if (!e.discharged.empty()) o << "Discharged: " << e.discharged << "\n";
  if (!e.invoice_date.empty()) o << "Invoice:   " << e.invoice << " of " << e.invoice_date << "\n";
  o << "Diagnosis: " << e.diagnosis_code << " " << e.diagnosis_name << "\n\n";

  o << "Charges by category (total / self-paid / eligible):\n";
  for (const CategoryLine& c : e.categories) {
    o << "  " << c.code << "  " << Money(c.total) << " / " << Money(c.self_paid()) << " / "
      << Money(c.eligible);
    // A cut is shown with what remains, as in "category limit takes 300.00 off: 500.00", where the
    // last figure is the category's compensable amount.
    if (c.limit_cut().Sign() != 0) {
      o << ", category limit takes " << Money(c.limit_cut()) << " off: " << Money(c.compensable);
    }
    o << (c.stored ? "" : " (summed from the cost lines)") << "\n";
  }
  o << "  total " << Money(e.total) << ", self-paid " << Money(e.self_paid) << "\n";
  if (!e.cost_lines.empty()) {
    o << "Items that did not count whole:\n";
    for (const CostLine& l : e.cost_lines) {
      o << "  " << l.name << " [" << l.category << "] " << Money(l.total) << ", eligible "
        << Money(l.eligible) << ": " << l.reason;
      // The detail depends on the exact wording of the reason. Rewording it where it is set would
      // silently drop the figures here. The limit comes before the price, as in "12.00 < 15.00".
      if (l.reason == "price limit") o << " " << Money(l.price_limit) << " < " << Money(l.price);
      if (l.reason == "self-pay ratio") o << " " << l.ratio.Normalized().ToString();
      o << "\n";
    }
  }
  o << "Compensable amount: " << Money(e.compensable) << "\n\n";

  const Recomputation& r = e.recomputed;
  // The order of these tests matters: a finished negation check replaces the whole recomputation
  // part, whatever r.done and r.failure say. The closing verdict in both successful branches is
  // the same field, r.agrees.
  if (r.negation.done) {
    o << "Checked (not computed): " << r.negation.figures << " figures against claim "
      << r.negation.claim << ", each the claim's negated\n";
    for (const std::string& d : r.negation.differences) o << "  DIFFERS: " << d << "\n";
    o << "  " << (r.agrees ? "agrees with the claim" : "DIFFERS from the claim") << "\n";
  } else if (!r.done) {
    o << "Recomputed: not available: " << r.failure << "\n";
  } else {
    o << "Recomputed (a unit of work rolled back; nothing written):\n";
    o << "  policy " << r.policy << ", its factors for this claim:\n";
    TextFactors(o, r.factors, "    ");
    o << "  schemes that apply:\n";
    TextSchemes(o, r.schemes, "    ");
    if (r.case_group) TextCaseGroup(o, e, r.group);
    if (!r.chosen.scheme.empty()) {
      // For a case group the steps explain the policy applied to the group's price, so they get
      // their own heading and sit two spaces deeper than for an ordinary claim.
      if (r.case_group) o << "  the policy on the price, step by step:\n";
      TextSteps(o, r.chosen, r.case_group ? "    " : "  ");
    }
    TextAdded(o, "Special care", r.special_care);
    TextAdded(o, "Medical assistance", r.assistance);
    o << "  " << (r.agrees ? "agrees with the stored figures" : "DIFFERS from the stored figures")
      << "\n";
  }
  o << "\n";
  // From here on the claim's own figures are printed, whichever branch ran above, so a failed
  // recomputation does not hide them.
  o << "Deductible (stored): " << Money(e.deductible) << "\n";
  // The note follows the claim's own cap_marker, not the capped flag of the recomputed scheme; the
  // two can be compared in the report.
  o << "Scheme pays:         " << Money(e.scheme_paid) << (e.cap_marker ? " (capped)" : "") << "\n";
  if (!e.special_care().IsZero()) {
    o << "Special care:        " << Money(e.special_care()) << "\n";
  }
  o << "Assistance:          " << Money(e.assistance) << " (on " << Money(e.assistance_base)
    << ")\n";
  o << "Total paid:          " << Money(e.paid) << "\n";
  o << "Patient pays:        " << Money(e.patient_pays) << "\n";
  if (!e.lines.empty()) {
    o << "Stored special amounts:\n";
    for (const AmountLine& l : e.lines) {
      o << "  policy " << l.policy << " code " << l.jecode << " " << l.name << ": "
        << Money(l.amount) << "\n";
    }
  }
  if (!e.remark.empty()) o << "Remark: " << e.remark << "\n";
  return o.str();
}

// No member is left out for an empty or zero value, so a reader can rely on the keys. Text goes
// through JsonString and amounts through JsonMoney, while ids, codes and the year are written as
// plain numbers.
std::string ExplanationJson(const ClaimExplanation& e) {
  std::ostringstream o;
  o << "{\n";
  o << "  \"claim\": {\"settled\": " << JsonBool(e.settled) << ", \"bxid\": " << e.bxid
    << ", \"djlsh\": " << JsonString(e.djlsh) << ", \"type\": " << JsonString(ClaimType(e.bxlx))
    << ", \"bxlx\": " << e.bxlx << ", \"year\": " << e.year << "},\n";
  // The counterpart's id and amounts are written even without a refund, so they mean something
  // only when "refunded" is true.
  o << "  \"refund\": {\"refunded\": " << JsonBool(e.refunded)
    << ", \"negated_copy\": " << JsonBool(e.is_negated_copy)
    << ", \"counterpart_bxid\": " << e.counterpart_bxid
    << ", \"counterpart_total\": " << JsonMoney(e.counterpart_total)
    << ", \"counterpart_paid\": " << JsonMoney(e.counterpart_paid) << "},\n";
  o << "  \"patient\": {\"name\": " << JsonString(e.patient_name)
    << ", \"person\": " << JsonString(e.person)
    << ", \"family_card\": " << JsonString(e.family_card) << ", \"card\": " << JsonString(e.card)
    << "},\n";
  o << "  \"hospital\": {\"code\": " << JsonString(e.hospital)
    << ", \"name\": " << JsonString(e.hospital_name) << "},\n";
  o << "  \"dates\": {\"admitted\": " << JsonString(e.admitted)
    << ", \"discharged\": " << JsonString(e.discharged)
    << ", \"invoice\": " << JsonString(e.invoice_date) << "},\n";
  o << "  \"invoice\": " << JsonString(e.invoice) << ",\n";
  o << "  \"diagnosis\": {\"code\": " << JsonString(e.diagnosis_code)
    << ", \"name\": " << JsonString(e.diagnosis_name) << "},\n";
  o << "  \"categories\": [";
  for (size_t i = 0; i < e.categories.size(); ++i) {
    const CategoryLine& c = e.categories[i];
    o << (i ? ",\n    " : "\n    ") << "{\"code\": " << JsonString(c.code)
      << ", \"total\": " << JsonMoney(c.total) << ", \"self_paid\": " << JsonMoney(c.self_paid())
      << ", \"eligible\": " << JsonMoney(c.eligible)
      << ", \"compensable\": " << JsonMoney(c.compensable)
      << ", \"limit_cut\": " << JsonMoney(c.limit_cut()) << ", \"stored\": " << JsonBool(c.stored)
      << "}";
  }
  o << "],\n";
  o << "  \"items_cut\": [";
  for (size_t i = 0; i < e.cost_lines.size(); ++i) {
    const CostLine& l = e.cost_lines[i];
    // The price limit and the self-pay ratio are both written whatever the reason, whereas the
    // text shows only the one that caused the cut.
    o << (i ? ",\n    " : "\n    ") << "{\"name\": " << JsonString(l.name)
      << ", \"category\": " << JsonString(l.category) << ", \"price\": " << JsonRatio(l.price)
      << ", \"quantity\": " << JsonRatio(l.quantity)
      << ", \"price_limit\": " << JsonMoney(l.price_limit)
      << ", \"self_pay_ratio\": " << JsonRatio(l.ratio) << ", \"total\": " << JsonMoney(l.total)
      << ", \"eligible\": " << JsonMoney(l.eligible) << ", \"reason\": " << JsonString(l.reason)
      << "}";
  }
  o << "],\n";
  o << "  \"amounts\": {\"total\": " << JsonMoney(e.total)
    << ", \"self_paid\": " << JsonMoney(e.self_paid)
    << ", \"compensable\": " << JsonMoney(e.compensable)
    << ", \"deductible\": " << JsonMoney(e.deductible)
    << ", \"scheme_paid\": " << JsonMoney(e.scheme_paid)
    << ", \"capped\": " << JsonBool(e.cap_marker)
    << ", \"special_care\": " << JsonMoney(e.special_care())
    << ", \"assistance\": " << JsonMoney(e.assistance)
    << ", \"assistance_base\": " << JsonMoney(e.assistance_base)
    << ", \"paid\": " << JsonMoney(e.paid) << ", \"patient_pays\": " << JsonMoney(e.patient_pays)
    << "},\n";
  o << "  \"lines\": [";
  for (size_t i = 0; i < e.lines.size(); ++i) {
    const AmountLine& l = e.lines[i];
    o << (i ? ",\n    " : "\n    ") << "{\"policy\": " << l.policy << ", \"code\": " << l.jecode
      << ", \"name\": " << JsonString(l.name) << ", \"amount\": " << JsonMoney(l.amount) << "}";
  }
  o << "],\n";
  const Recomputation& r = e.recomputed;
  // The keys stay the same when "done" is false. A reader should check "done" here and in
  // "negation" to learn which kind of check, if any, stands behind "agrees".
  o << "  \"recomputed\": {\"done\": " << JsonBool(r.done)
    << ", \"failure\": " << JsonString(r.failure) << ", \"policy\": " << r.policy
    << ",\n    \"factors\": ";
  JsonFactors(o, r.factors);
  o << ",\n    \"schemes\": ";
  JsonSchemes(o, r.schemes);
  o << ",\n    ";
  // The chosen scheme's members go straight into "recomputed", beside "policy" and "agrees", not
  // into an object of their own.
  JsonSteps(o, r.chosen, "    ");
  o << ",\n    \"special_care\": ";
  JsonAdded(o, r.special_care);
  o << ",\n    \"assistance\": ";
  JsonAdded(o, r.assistance);
  const CaseGroupFigures& g = r.group;
  // The "case_group" flag says whether the "group" object applies, since the object is written for
  // other claims too.
  o << ",\n    \"case_group\": " << JsonBool(r.case_group) << ", \"group\": {\"group\": " << g.group
    << ", \"institution_class\": " << JsonString(g.institution_class)
    << ", \"price\": " << JsonMoney(g.price) << ", \"price_row\": " << JsonString(g.price_row)
    << ", \"category_excess\": " << JsonMoney(g.category_excess)
    << ", \"group_cost\": " << JsonMoney(g.group_cost) << ", \"counted\": " << JsonMoney(g.counted)
    << ", \"fund_share\": " << JsonMoney(g.fund_share)
    << ", \"policy_on_counted\": " << JsonMoney(g.policy_on_counted)
    << ", \"group_patient_share\": " << JsonMoney(g.group_patient_share)
    << ", \"patient_share\": " << JsonMoney(g.patient_share)
    << ", \"patient_share_uncapped\": " << JsonMoney(g.patient_share_uncapped)
    << ", \"hospital_gain\": " << JsonMoney(g.hospital_gain) << ", \"differences\": [";
  for (size_t i = 0; i < g.differences.size(); ++i) {
    o << (i ? ", " : "") << JsonString(g.differences[i]);
  }
  o << "]}";
  o << ",\n    \"negation\": {\"done\": " << JsonBool(r.negation.done)
    << ", \"claim\": " << r.negation.claim << ", \"figures\": " << r.negation.figures
    << ", \"differences\": [";
  for (size_t i = 0; i < r.negation.differences.size(); ++i) {
    o << (i ? ", " : "") << JsonString(r.negation.differences[i]);
  }
  o << "]}";
  // The last member of "recomputed" closes that object without a comma, because nothing follows it
  // in the document.
  o << ",\n    \"agrees\": " << JsonBool(r.agrees) << "}\n";
  o << "}\n";
  return o.str();
}

}  // namespace zanq::insight
