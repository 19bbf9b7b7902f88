#pragma once
// Formula evaluation for the compensation engine.
//
// Every policy amount that is not a plain number is a formula text kept in
// the policy tables. A formula names the claim's factor values as "@" + the
// factor code, and a few named amounts ("@base", "@shje", "@bxje") that the
// band and cap functions put in themselves before the factors. Substitution
// is plain text replacement; the text is then evaluated by u_compute and the
// value rounded (half away from zero) to the places its use calls for.
//
// A formula is parsed once per text on each thread (engine/formula_template.h):
// when the values put in are plain numbers, they are bound to the parsed
// text's placeholders, with the same value as substituting and parsing.
//
// A null, empty or blank formula evaluates to 0, as does one whose value is
// not a number. A formula that is not blank but does not parse (a
// placeholder without a value stays in the text and normally makes it so)
// also gives 0, and is reported to the innermost FormulaFailureScope of the
// thread: the computation that opened the scope fails with the message,
// naming where the formula is kept, instead of paying on a 0 that no policy
// meant.
//
// Factor sets are data sets of d_fybx_bcfasj (columns xgys and ysz are used
// here). Substitution clears the factor set's filter first: the scheme
// selection leaves "xskz = 1" on it, and a formula may name any factor.
// Thread rules: the factor set belongs to the calling thread.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/formula_template.h"
#include "platform/dataset/data_set.h"
#include "platform/dataset/expression.h"
#include "platform/text/decimal.h"

namespace zanq {

// Places of the rounded results, by use.
inline constexpr int kFormulaPlaces = 4;     // gf_get_jsgsje, gf_get_tsbcbd, deductible line,
                                             // accumulated and assistance compensable amounts
inline constexpr int kBandRatioPlaces = 6;   // band ratio from a band formula
inline constexpr int kCapPlaces = 6;         // cap amount from a cap formula
inline constexpr int kBandAmountPlaces = 2;  // money amounts of the bands

// A number as formulas receive it: the general decimal-to-text conversion
// (no grouping, "." as the decimal point, the value's own scale).
std::string formula_number_text(const Decimal& value);

// The formula with "@" + code replaced by the factor's ysz (an empty text
// when ysz is NULL) for every row of the factor set in order, each factor's
// replacement done on the text the factors before it left. The text put in
// for a factor is not searched again for that factor's placeholder, but it
// is for the factors after it. Clears the factor set's filter (and leaves it
// cleared). A null formula stays null.
std::optional<std::string> substitute_factors(DataSet& ads_xgys,
                                              std::optional<std::string_view> formula);

// Where a formula is kept, for the failure message: "CS_BCXE(ZHND=2024,
// ZCCSBH=2, CSFABH=A).JSGS".
std::string formula_source(std::string_view table,
                           std::initializer_list<std::pair<std::string_view, std::string>> key,
                           std::string_view column);

// Collects the first formula failure on this thread while it lives; scopes
// nest (the innermost one collects). Without a scope a failure is not kept.
// Thread rules: created and destroyed on one thread, innermost first.
class FormulaFailureScope {
 public:
  FormulaFailureScope();
  ~FormulaFailureScope();
  FormulaFailureScope(const FormulaFailureScope&) = delete;
  FormulaFailureScope& operator=(const FormulaFailureScope&) = delete;

  // The message of the first failure ("计算公式错误:" ...), if any.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  friend void report_formula_failure(std::string_view source, std::string_view text,
                                     std::string_view reason);
  FormulaFailureScope* outer_;
  std::optional<std::string> failure_;
};

// Records that the formula `text` kept at `source` does not parse.
void report_formula_failure(std::string_view source, std::string_view text,
                            std::string_view reason);

// Substitutes the amounts before the factors, the factors, and the amounts
// after them (each amount's "@" + code replaced as a factor's is), evaluates
// with a fresh u_compute (which may call the functions of `functions`) and
// rounds to `places`. `source` names where the formula is kept
// (formula_source) for a failure. Clears the factor set's filter.
Decimal evaluate_formula(DataSet& ads_xgys, std::optional<std::string_view> formula, int places,
                         const FunctionRegistry* functions = nullptr, std::string_view source = {},
                         const FormulaAmounts& amounts = {});

// Evaluates a formula text whose placeholders are already replaced, as
// evaluate_formula does after its substitution.
Decimal evaluate_substituted_formula(std::string_view text, int places,
                                     const FunctionRegistry* functions, std::string_view source);

// The value of formula as_jsgs with the factors of ads_xgys, to 4 places.
Decimal gf_get_jsgsje(DataSet& ads_xgys, std::optional<std::string_view> as_jsgs,
                      const FunctionRegistry* functions = nullptr, std::string_view source = {});

// As gf_get_jsgsje; with ai_zjbz 2 (subtract) the sign of the result is
// reversed, with 1 (add) or anything else it is kept.
Decimal gf_get_tsbcbd(DataSet& ads_xgys, std::optional<std::string_view> as_jsgs, int ai_zjbz,
                      const FunctionRegistry* functions = nullptr, std::string_view source = {});

}  // namespace zanq
