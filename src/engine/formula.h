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
// A null, empty or unparsable formula, and one whose value is not a number,
// evaluates to 0 without any message: callers cannot tell it from a formula
// whose value is 0. A placeholder without a value stays in the text, which
// normally makes the formula unparsable and its value 0.
//
// Factor sets are data sets of d_fybx_bcfasj (columns xgys and ysz are used
// here). Substitution clears the factor set's filter first: the scheme
// selection leaves "xskz = 1" on it, and a formula may name any factor.
// Thread rules: the factor set belongs to the calling thread.

#include <optional>
#include <string>
#include <string_view>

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

// Substitutes the factors, evaluates with a fresh u_compute (which may call
// the functions of `functions`) and rounds to `places`.
Decimal evaluate_formula(DataSet& ads_xgys, std::optional<std::string_view> formula, int places,
                         const FunctionRegistry* functions = nullptr);

// The value of formula as_jsgs with the factors of ads_xgys, to 4 places.
Decimal gf_get_jsgsje(DataSet& ads_xgys, std::optional<std::string_view> as_jsgs,
                      const FunctionRegistry* functions = nullptr);

// As gf_get_jsgsje; with ai_zjbz 2 (subtract) the sign of the result is
// reversed, with 1 (add) or anything else it is kept.
Decimal gf_get_tsbcbd(DataSet& ads_xgys, std::optional<std::string_view> as_jsgs, int ai_zjbz,
                      const FunctionRegistry* functions = nullptr);

}  // namespace zanq
