#pragma once
// The one protocol by which a service writes a claim or a registration.
//
// A writing service checks its request twice. The first pass runs before
// the unit of work, in the order the hospital systems know, and may read
// (and seed) system parameters and draw identifiers, which commit on their
// own. The second pass runs inside the unit of work, behind a row lock on
// the registration or the claim the writes change: it repeats every check
// that depends on what another request may have written meanwhile, with
// the parameter values of the first pass, so a request that lost a race is
// refused exactly as if it had come second. Inside the unit a statement that
// fails is never read as "no row": it ends the unit with a rollback.
//
// RunLockedUnit is that unit: begin, lock, re-check, write, commit, and a
// rollback on every path that does not commit. A refusal of the first pass
// is confirmed the same way (ConfirmUnderLock), without writes: the checks
// up to the one that refused run again behind the lock, so a request that
// came second between two checks of its first pass gets the refusal it
// would have got had it come second before the first check.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/transaction.h"

namespace zanq::settlement_detail {

// The outcome of one check or step.
struct StepResult {
  enum class Kind { kPass, kRefuse, kFail };
  Kind kind = Kind::kPass;
  std::string msg;

  static StepResult Pass() { return {}; }
  static StepResult Refuse(std::string text) { return {Kind::kRefuse, std::move(text)}; }
  static StepResult Fail(std::string text) { return {Kind::kFail, std::move(text)}; }
  bool passed() const { return kind == Kind::kPass; }
  bool refused() const { return kind == Kind::kRefuse; }
};

// True when the last statement of `session` failed while `strict` (inside
// a unit of work). Outside a unit a failed select is not reported: the
// values it would have read stay as they were and the check decides.
inline bool StatementFailed(const Transaction& session, bool strict) {
  return strict && session.SQLCode == -1;
}

// The row a unit of work locks before it re-checks: `column` of `table`
// where `condition` (with '?' placeholders bound to `params`) holds. The row
// need not exist: the re-check then finds it missing and refuses.
struct RowLock {
  std::string_view column;
  std::string table;
  std::string_view condition;
  std::vector<Value> params;
};

// A unit of work on `session` that always ends: rolled back when it goes
// out of scope without a successful Commit.
class ScopedUnit {
 public:
  explicit ScopedUnit(Transaction& session);
  ~ScopedUnit();
  ScopedUnit(const ScopedUnit&) = delete;
  ScopedUnit& operator=(const ScopedUnit&) = delete;

  bool begun() const { return open_; }
  // True when committed; otherwise the unit is rolled back.
  bool Commit();

 private:
  Transaction& session_;
  bool open_ = false;
};

using Step = std::function<StepResult()>;

// Runs `recheck` and then `writes` behind `lock` in one unit of work and
// commits when both pass. A refusal or failure of either, a lock or a
// commit that fails, rolls everything back; the result says which answer to
// give. `failure_text` prefixes the database's error text when the unit
// itself (begin, lock, commit) fails.
// REQUIRES: no unit of work open on `session`.
StepResult RunLockedUnit(Transaction& session, const RowLock& lock, const Step& recheck,
                         const Step& writes, const std::string& failure_text);

// Confirms a first-pass refusal: runs `recheck` (the checks up to the one
// that refused) behind `lock` and rolls back. The first re-check that
// refuses gives the answer; `refusal` when none does or the checks cannot
// be run.
// REQUIRES: no unit of work open on `session`.
StepResult ConfirmUnderLock(Transaction& session, const RowLock& lock, const Step& recheck,
                            StepResult refusal);

}  // namespace zanq::settlement_detail
