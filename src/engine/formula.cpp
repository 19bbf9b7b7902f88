/*
 * Turns a stored formula text into a rounded Decimal. The evaluation first tries the thread's
 * parsed template with values bound to it; when there is no template or it yields no value, the
 * placeholders are replaced in the text and a fresh u_compute parses the result. Texts that do not
 * parse are reported through a per-thread chain of failure scopes, while the caller just receives
 * 0.
 */
#include "engine/formula.h"

#include "common/text_helpers.h"
#include "engine/compute.h"

namespace zanq {

std::string formula_number_text(const Decimal& value) { return value.ToString(); }

std::optional<std::string> substitute_factors(DataSet& ads_xgys,
                                              std::optional<std::string_view> formula) {
  // An empty filter always parses; clearing it cannot fail.
  (void)ads_xgys.SetFilter("");
  (void)ads_xgys.Filter();
  // Tested only after the filter is cleared, so a null formula leaves the factor set in the same
  // state as any other.
  if (!formula) return std::nullopt;
  std::string text(*formula);
  const int code_column = ads_xgys.ColumnNumber("xgys");
  const int value_column = ads_xgys.ColumnNumber("ysz");
  const long rows = ads_xgys.RowCount();
  std::string placeholder;
  for (long row = 1; row <= rows; ++row) {
    const Value code = ads_xgys.GetItem(row, code_column);
    if (code.is_null()) continue;  // a factor without a code has no placeholder
    placeholder.assign(1, '@');
    placeholder += code.as_text();
    if (text.find(placeholder) == std::string::npos) continue;
    // Row order matters, because later rows search the text this one leaves: if row 1 puts in
    // "@B+1" and row 2 has code B with value 3, the text ends as "3+1".
    text = f_replace(text, placeholder, ads_xgys.GetItem(row, value_column).as_text());
  }
  return text;
}

namespace {

// Head of a linked list of live scopes, chained through outer_. Destroying scopes out of order
// would leave this pointing at a dead one.
thread_local FormulaFailureScope* innermost_scope = nullptr;

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string Placeholder(const FormulaAmount& amount) {
  std::string placeholder = "@";
  placeholder += amount.code;
  return placeholder;
}

}  // namespace

std::string formula_source(std::string_view table,
                           std::initializer_list<std::pair<std::string_view, std::string>> key,
                           std::string_view column) {
  std::string out(table);
  out += '(';
  bool first = true;
  for (const auto& [name, value] : key) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += '=';
    out += value;
  }
  out += ").";
  out += column;
  return out;
}

FormulaFailureScope::FormulaFailureScope() : outer_(innermost_scope) { innermost_scope = this; }

FormulaFailureScope::~FormulaFailureScope() { innermost_scope = outer_; }

void report_formula_failure(std::string_view source, std::string_view text,
                            std::string_view reason) {
  FormulaFailureScope* scope = innermost_scope;
  // The first failure wins: once failure_ is set, later ones are dropped.
  if (scope == nullptr || scope->failure_) return;
  std::string message = "计算公式错误:";
  message += source.empty() ? std::string_view("政策公式") : source;
  message += "的公式[";
  message += text;
  message += "]不能计算";
  if (!reason.empty()) {
    message += "(";
    message += reason;
    message += ")";
  }
  message += "!";
  scope->failure_ = std::move(message);
}

Decimal evaluate_substituted_formula(std::string_view text, int places,
                                     const FunctionRegistry* functions, std::string_view source) {
  // Must come before of_verify, which rejects an empty text and would get a blank formula reported
  // as a failure.
  if (IsBlank(text)) return Decimal().Round(places);
  u_compute compute(functions);
  if (!compute.of_verify(text)) {
    report_formula_failure(source, text, compute.error());
    return Decimal().Round(places);
  }
  // Does not parse again, since of_verify finds the same text installed. An evaluation error such
  // as a division by zero gives 0 here and is not reported.
  return compute.of_compute(text).Round(places);
}

Decimal evaluate_formula(DataSet& ads_xgys, std::optional<std::string_view> formula, int places,
                         const FunctionRegistry* functions, std::string_view source,
                         const FormulaAmounts& amounts) {
  if (!formula) {
    (void)substitute_factors(ads_xgys, formula);  // clears the filter all the same
    return Decimal().Round(places);
  }
  if (const FormulaTemplate* parsed = FormulaTemplateCache::ForThread().Find(*formula, functions)) {
    // An empty filter always parses; clearing it cannot fail.
    (void)ads_xgys.SetFilter("");
    (void)ads_xgys.Filter();
    if (std::optional<Decimal> value = parsed->Evaluate(amounts, ads_xgys)) {
      return value->Round(places);
    }
  }
  std::string text(*formula);
  for (const FormulaAmount& amount : amounts.before)
    text = f_replace(text, Placeholder(amount), amount.text);
  // The dereference holds because only a null formula gives nullopt, and that case returned above.
  text = *substitute_factors(ads_xgys, text);
  // Runs last so that these placeholders are also replaced where a factor's value brought them in.
  for (const FormulaAmount& amount : amounts.after)
    text = f_replace(text, Placeholder(amount), amount.text);
  return evaluate_substituted_formula(text, places, functions, source);
}

Decimal gf_get_jsgsje(DataSet& ads_xgys, std::optional<std::string_view> as_jsgs,
                      const FunctionRegistry* functions, std::string_view source) {
  return evaluate_formula(ads_xgys, as_jsgs, kFormulaPlaces, functions, source);
}

Decimal gf_get_tsbcbd(DataSet& ads_xgys, std::optional<std::string_view> as_jsgs, int ai_zjbz,
                      const FunctionRegistry* functions, std::string_view source) {
  Decimal value = gf_get_jsgsje(ads_xgys, as_jsgs, functions, source);
  // Negates the rounded value: 12.34565 becomes 12.3457, then -12.3457.
  if (ai_zjbz == 2) value = -value;
  return value;
}

}  // namespace zanq
