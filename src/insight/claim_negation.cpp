// A negated copy against the claim it cancels (claim_recomputation.h).

#include <map>
#include <string>
#include <utility>

#include "insight/claim_recomputation.h"

namespace zanq::insight::detail {
namespace {

// Gathers the outcome of one check into the caller's NegationCheck, held by reference, so that
// object must outlive the comparison. Nothing stops at the first difference.
class Comparison {
 public:
  explicit Comparison(NegationCheck& out) : out_(out) {}

  // The copy's figure must be the claim's negated.
  void Negated(const std::string& what, const Decimal& copy, const Decimal& claim) {
    // Counted before the test, so the number of figures covers matches and mismatches alike. A
    // copy of -12.50 against a claim of 12.50 passes; 12.50 against 12.50 is reported.
    ++out_.figures;
    if (copy == -claim) return;
    out_.differences.push_back(what + ": " + copy.ToString(2) + ", the claim " + claim.ToString(2));
  }
  // The copy's text or price must be the claim's.
  template <typename T>
  void Same(const std::string& what, const T& copy, const T& claim) {
    ++out_.figures;
    if (copy == claim) return;
    out_.differences.push_back(what + " differs from the claim's");
  }
  // A whole row without a partner adds a difference but no figure, since no values were compared.
  void Missing(const std::string& what) { out_.differences.push_back(what); }

 private:
  NegationCheck& out_;
};

}  // namespace

void CheckNegation(const ClaimExplanation& copy, const ClaimExplanation& claim,
                   NegationCheck& out) {
  // Starts from an empty result, so nothing from an earlier use of the same object remains.
  out = NegationCheck();
  out.done = true;
  out.claim = claim.bxid;
  Comparison c(out);
  const std::pair<const char*, Decimal ClaimExplanation::*> header[] = {
      {"ZJJE", &ClaimExplanation::total},
      {"ZFJE", &ClaimExplanation::self_paid},
      {"XZSHJE", &ClaimExplanation::compensable},
      {"ZFDJE", &ClaimExplanation::deductible},
      {"XZJJ", &ClaimExplanation::scheme_paid},
      {"YQJJ", &ClaimExplanation::assistance},
      {"YQSHJE", &ClaimExplanation::assistance_base},
      {"BXJE", &ClaimExplanation::paid},
      {"GRZF", &ClaimExplanation::patient_pays}};
  for (const auto& [column, member] : header) c.Negated(column, copy.*member, claim.*member);

  // Keyed by policy and code together, because different policies can use the same code. Matched
  // entries are erased, so what is left after the loop has no negated copy, and a second copy line
  // with the same key is reported as not the claim's.
  std::map<std::pair<int, int>, const AmountLine*> lines;
  for (const AmountLine& l : claim.lines) lines[{l.policy, l.jecode}] = &l;
  for (const AmountLine& l : copy.lines) {
    const std::string what =
        "line " + std::to_string(l.jecode) + " of policy " + std::to_string(l.policy);
    auto found = lines.find({l.policy, l.jecode});
    if (found == lines.end()) {
      c.Missing(what + " is not the claim's");
      continue;
    }
    c.Negated(what, l.amount, found->second->amount);
    c.Same(what + " name", l.name, found->second->name);
    lines.erase(found);
  }
  for (const auto& [key, l] : lines) {
    c.Missing("line " + std::to_string(l->jecode) + " of policy " + std::to_string(l->policy) +
              " has no negated copy");
  }

  // Matched and erased in the same way as the special-amount lines, by category code.
  std::map<std::string, const CategoryLine*> categories;
  for (const CategoryLine& k : claim.categories) categories[k.code] = &k;
  for (const CategoryLine& k : copy.categories) {
    const std::string what = "category " + k.code;
    auto found = categories.find(k.code);
    if (found == categories.end()) {
      c.Missing(what + " is not the claim's");
      continue;
    }
    c.Negated(what + " ZJE", k.total, found->second->total);
    c.Negated(what + " SHJE", k.eligible, found->second->eligible);
    c.Negated(what + " BCSHJE", k.compensable, found->second->compensable);
    categories.erase(found);
  }
  for (const auto& [code, k] : categories) c.Missing("category " + code + " has no negated copy");

  // Cost lines in the order of their sequence numbers, which the copy keeps.
  if (copy.cost_lines.size() != claim.cost_lines.size()) {
    c.Missing("the copy has " + std::to_string(copy.cost_lines.size()) + " cost lines, the claim " +
              std::to_string(claim.cost_lines.size()));
    // With different counts, pairing by position would set unrelated lines against each other, so
    // no cost line is compared at all.
    return;
  }
  for (size_t i = 0; i < copy.cost_lines.size(); ++i) {
    const CostLine& a = copy.cost_lines[i];
    const CostLine& b = claim.cost_lines[i];
    const std::string what = "cost line " + std::to_string(i + 1);
    c.Same(what + " name", a.name, b.name);
    c.Same(what + " category", a.category, b.category);
    c.Same(what + " price", a.price, b.price);
    c.Same(what + " price limit", a.price_limit, b.price_limit);
    c.Same(what + " self-pay ratio", a.ratio, b.ratio);
    // The sign is carried by the quantity while the price stays: 3 at 10.00 totalling 30.00 is
    // cancelled by -3 at 10.00 totalling -30.00.
    c.Negated(what + " quantity", a.quantity, b.quantity);
    c.Negated(what + " total", a.total, b.total);
    c.Negated(what + " eligible", a.eligible, b.eligible);
  }
}

}  // namespace zanq::insight::detail
