#pragma once
// Pieces the settlement and the refund services share: the conversion of a
// request's "long" fields, the outcome of a check, and the rule by which a
// step inside a unit of work decides between refusing and failing.
//
// Both services check their request twice. The first pass runs before the
// unit of work, in the order the hospital systems know, and may read (and
// seed) system parameters and draw identifiers, which commit on their own.
// The second pass runs inside the unit of work, after the row lock on the
// registration or the claim: it repeats the checks that depend on what
// another request may have written meanwhile, with the parameter values of
// the first pass, so a request that lost a race is refused exactly as if it
// had come second. Inside the unit a statement that fails is never read as
// "no row": it ends the unit with a rollback.

#include <string>
#include <string_view>

#include "platform/db/transaction.h"

namespace zanq::settlement_detail {

// A request field read as a "long": the whole number the text holds, with
// blanks around it allowed and a fraction dropped. A text that is not a
// number, the empty text and a number outside the 32-bit range give 0, so
// such a request is refused by the checks that look at the value (an
// unknown visit type finds no pre-settlement header, claim 0 does not
// exist).
long RequestLong(std::string_view text);

// The outcome of one check or step.
struct StepResult {
  enum class Kind { kPass, kRefuse, kFail };
  Kind kind = Kind::kPass;
  std::string msg;

  static StepResult Pass() { return {}; }
  static StepResult Refuse(std::string text) { return {Kind::kRefuse, std::move(text)}; }
  static StepResult Fail(std::string text) { return {Kind::kFail, std::move(text)}; }
  bool passed() const { return kind == Kind::kPass; }
};

// True when the last statement of `session` failed while `strict` (inside
// a unit of work). Outside a unit a failed select is not reported: the
// values it would have read stay as they were and the check decides.
inline bool StatementFailed(const Transaction& session, bool strict) {
  return strict && session.SQLCode == -1;
}

}  // namespace zanq::settlement_detail
