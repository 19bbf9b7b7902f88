#pragma once
// u_compute: the computing object that evaluates one formula text of the
// policy tables (deductible lines, band ratios, caps, adjustments, ...).
//
// It plays the part of a one-row data set with a text column col_1 (NULL in
// its one row) and a computed field com_1 whose expression is installed
// through the modify text "com_1.Expression='<formula>'": of_verify installs
// a formula, of_compute installs it and reads com_1 of the row. The formula
// is parsed once per installation into the expression language of the data
// sets (platform/dataset/expression.h); it may name col_1 and, when a
// registry is given, the functions registered there.
//
// Because the formula travels inside a quoted modify text, a single quote in
// it ends that text early and the installation fails, as it does for the
// data sets' modify command; "~'" inside the formula stands for a quote.
//
// Ownership: the registry, when given, must outlive the object. Each formula
// function creates its own u_compute for the duration of its call.
// Thread rules: one thread at a time.

#include <optional>
#include <string>
#include <string_view>

#include "platform/dataset/expression.h"
#include "platform/text/decimal.h"

namespace zanq {

// How u_compute reads a formula text: blanks trimmed, taken out of the
// modify text that installs it, and parsed with `names` for its columns
// (u_compute's own names: col_1 alone) and `functions` for the functions it
// calls. The error texts are of_verify's.
Result<Expression> parse_formula_text(std::optional<std::string_view> as_exp,
                                      const NameResolver& names, const FunctionRegistry* functions);

// The number a formula's value gives: an integer or a decimal as it is; 0
// for anything else (NULL, a text, a datetime) and for an evaluation error,
// with the reason in *error (left alone on success).
Decimal formula_value_number(const Result<Value>& value, std::string* error);

class u_compute {
 public:
  explicit u_compute(const FunctionRegistry* functions = nullptr) : functions_(functions) {}

  // Trims blanks around as_exp and installs it as com_1's expression: true
  // when installed. Null (nullopt) and empty texts, texts that the modify
  // command cannot carry and texts that do not parse give false, with the
  // reason in error(); the expression installed before stays installed.
  bool of_verify(std::optional<std::string_view> as_exp);

  // The value of as_exp in the row: 0 when it cannot be installed, and also
  // when its value is not a number (NULL, a text, a datetime) or cannot be
  // computed (division by zero, ...).
  Decimal of_compute(std::optional<std::string_view> as_exp);

  // Why the last of_verify or of_compute gave up; "" after a success.
  const std::string& error() const { return error_; }

 private:
  const FunctionRegistry* functions_;
  std::optional<Expression> expression_;
  std::string installed_text_;
  std::string error_;
};

}  // namespace zanq
