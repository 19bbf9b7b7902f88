/*
 * Puts two sets of a claim's figures side by side and words the differences as a short Chinese
 * text. One set is copied from an explanation already read; for a fresh pre-settlement, the
 * special-amount lines are queried here and the other figures must be filled in by the caller. The
 * comparison itself touches no database, and both sets must hold the lines of one policy, because
 * lines are matched by code alone.
 */
#include "insight/claim_change_summary.h"

#include <map>
#include <utility>

namespace zanq::insight {
namespace {

std::string Money(const Decimal& d) { return d.ToString(2); }

std::string Change(const std::string& what, const Decimal& before, const Decimal& after) {
  return what + " " + Money(before) + " → " + Money(after);
}

// A line's name as the report shows it: a band's bounds ("0 - 5000") read
// as the band they are.
std::string LineName(const AmountLine& line) {
  // A nameless line is shown by its code, so code 18 reads "金额代码18".
  if (line.name.empty()) return "金额代码" + std::to_string(line.jecode);
  if (line.name.find(" - ") != std::string::npos) return line.name + " 段";
  return line.name;
}

}  // namespace

ComputedFigures FiguresOf(const ClaimExplanation& e, int policy) {
  ComputedFigures f;
  f.compensable = e.compensable;
  f.deductible = e.deductible;
  f.scheme_paid = e.scheme_paid;
  f.assistance = e.assistance;
  f.paid = e.paid;
  f.capped = e.cap_marker;
  for (const AmountLine& line : e.lines) {
    // Lines of other policies stay out: ChangeSummary keys by code, so two policies sharing a code
    // would overwrite each other.
    if (line.policy == policy) f.lines.push_back(line);
  }
  return f;
}

Result<std::vector<AmountLine>> ComputedLines(Transaction& session, const std::string& djlsh,
                                              int policy) {
  Result<RowSet> rows = session.Query(
      "SELECT JECODE, JEMC, JE FROM NB_BXJL_QT_YJS WHERE DJLSH = ? AND ZCCSBH = ?"
      " ORDER BY JECODE",
      {Value(djlsh), Value(policy)});
  if (!rows.ok()) {
    return Result<std::vector<AmountLine>>::Error("读取补偿金额明细失败: " + rows.error());
  }
  std::vector<AmountLine> lines;
  for (const std::vector<Value>& r : rows->rows) {
    // A NULL code or amount becomes 0 and a NULL name becomes empty. The policy is not selected,
    // since the query already fixes it.
    lines.push_back({static_cast<int>(r[0].as_integer().value_or(0)),
                     r[1].is_null() ? std::string() : r[1].as_text(),
                     r[2].as_decimal().value_or(Decimal()), policy});
  }
  return lines;
}

std::string ChangeSummary(const ComputedFigures& before, const ComputedFigures& after) {
  std::vector<std::string> parts;
  if (before.compensable != after.compensable) {
    parts.push_back(Change("可补偿金额", before.compensable, after.compensable));
  }
  if (before.deductible != after.deductible) {
    parts.push_back(Change("起付线", before.deductible, after.deductible));
  }
  // The lines by code: a band or adjustment that appears, goes or changes.
  std::map<int, std::pair<const AmountLine*, const AmountLine*>> lines;
  // The map points into the caller's vectors and copies nothing; if a code occurs twice on one
  // side, the later line wins.
  for (const AmountLine& l : before.lines) lines[l.jecode].first = &l;
  for (const AmountLine& l : after.lines) lines[l.jecode].second = &l;
  for (const auto& [code, pair] : lines) {
    const auto& [b, a] = pair;
    // A line absent from one side counts as 0 there: a new band of 120 reads "0.00 → 120.00",
    // while a new line of 0 is not mentioned.
    const Decimal was = b != nullptr ? b->amount : Decimal();
    const Decimal now = a != nullptr ? a->amount : Decimal();
    if (was == now) continue;
    // The newer name is preferred. One of the two pointers is always set, because a code enters
    // the map only through a line.
    parts.push_back(Change(LineName(a != nullptr ? *a : *b), was, now));
  }
  // When the cap starts or stops applying, only that switch is named; the capped amount is
  // compared only if the cap holds on both sides.
  if (before.capped != after.capped) {
    parts.push_back(std::string("封顶 ") + (before.capped ? "是" : "否") + " → " +
                    (after.capped ? "是" : "否"));
  } else if (after.capped && before.scheme_paid != after.scheme_paid) {
    parts.push_back(Change("封顶后补偿", before.scheme_paid, after.scheme_paid));
  }
  if (before.assistance != after.assistance) {
    parts.push_back(Change("医疗救助", before.assistance, after.assistance));
  }
  // Two lines at most: the first three reasons, then the rest.
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Four parts come out as "a; b; c", a line break, then "d"; from the fifth on the separator is
    // "; " again.
    if (i > 0) text += i == 3 ? "\n" : "; ";
    text += parts[i];
  }
  return text;
}

}  // namespace zanq::insight
