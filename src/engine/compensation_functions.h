#pragma once
// The component's own functions that a policy formula may call by name, for
// instance "if(f_getmzljje(2024, '@grbh') > 3000, 0.5, 0.6)": the free
// functions whose arguments are all plain values (numbers, texts, dates) and
// that only read. They run their statements on the session the registry was
// built for. Functions that write (the special-amount line writer, the
// parameter reads that seed a missing row) are not offered: a formula is
// evaluated for its value, possibly more than once per claim, and must not
// end a unit of work in the middle of a computation.
//
// Arguments are converted as the functions declare them: a number from an
// integer, a decimal or a text that reads as one (a fraction of a whole-
// number argument is dropped), a text from any value's text form, a date
// from a datetime or a text that reads as one. An argument that does not
// convert, or a NULL one, makes the call an evaluation error, which gives
// the formula the value 0 as every failing formula does.
//
// Ownership: the registry refers to `session`, which must outlive it.
// Thread rules: the session's thread.

#include <optional>

#include "platform/dataset/expression.h"
#include "platform/db/transaction.h"

namespace zanq {

class CompensationFunctions {
 public:
  explicit CompensationFunctions(Transaction& session);
  CompensationFunctions(const CompensationFunctions&) = delete;
  CompensationFunctions& operator=(const CompensationFunctions&) = delete;

  const FunctionRegistry& registry() const { return registry_; }

 private:
  FunctionRegistry registry_;
};

// The functions a computation hands to its formulas: the caller's when it
// gave some, otherwise the component's for `session`, built the first time
// a formula needs them.
class FormulaFunctions {
 public:
  FormulaFunctions(Transaction& session, const FunctionRegistry* given)
      : session_(&session), given_(given) {}
  FormulaFunctions(const FormulaFunctions&) = delete;
  FormulaFunctions& operator=(const FormulaFunctions&) = delete;

  const FunctionRegistry* get() {
    if (given_ != nullptr) return given_;
    if (!own_) own_.emplace(*session_);
    return &own_->registry();
  }

 private:
  Transaction* session_;
  const FunctionRegistry* given_;
  std::optional<CompensationFunctions> own_;
};

}  // namespace zanq
