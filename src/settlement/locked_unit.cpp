/*
 * Runs a caller's checks and writes in a unit of work that ends in a rollback unless it was
 * committed. Both entry functions begin, lock and re-check; one goes on to write and commit, the
 * other just lets the scope end. Their early returns leave the rollback to the ScopedUnit
 * destructor.
 */
#include "settlement/locked_unit.h"

#include <optional>

#include "common/unit_of_work.h"

namespace zanq::settlement_detail {

ScopedUnit::ScopedUnit(Transaction& session) : session_(session) {
  open_ = gf_begin_transaction(session_) == 1;
}

ScopedUnit::~ScopedUnit() {
  // After a failed begin or a successful commit open_ is false, and nothing is rolled back.
  if (open_) gf_rollback_transaction(session_);
}

bool ScopedUnit::Commit() {
  if (!open_) return false;
  if (gf_commit_transaction(session_) == 1) {
    open_ = false;
    return true;
  }
  return false;  // the destructor rolls back
}

namespace {

// Takes the lock; false when the statement failed.
bool Lock(Transaction& session, const RowLock& lock) {
  Result<RowSet> rows = session.Query(
      session.dialect().SelectForUpdate(lock.column, lock.table, lock.condition), lock.params);
  return rows.ok() && session.SQLCode != -1;
}

}  // namespace

StepResult RunLockedUnit(Transaction& session, const RowLock& lock, const Step& recheck,
                         const Step& writes, const std::string& failure_text) {
  ScopedUnit unit(session);
  if (!unit.begun()) return StepResult::Fail(failure_text + session.SQLErrText);
  // The returned text is built before the destructor's rollback runs, so it carries the lock's own
  // error.
  if (!Lock(session, lock)) return StepResult::Fail(failure_text + session.SQLErrText);
  if (recheck) {
    if (StepResult again = recheck(); !again.passed()) return again;
  }
  if (writes) {
    if (StepResult written = writes(); !written.passed()) return written;
  }
  if (!unit.Commit()) return StepResult::Fail(failure_text + session.SQLErrText);
  return StepResult::Pass();
}

StepResult ConfirmUnderLock(Transaction& session, const RowLock& lock, const Step& recheck,
                            StepResult refusal) {
  ScopedUnit unit(session);
  if (!unit.begun() || !Lock(session, lock)) return refusal;
  StepResult again = recheck ? recheck() : StepResult::Pass();
  // Only a new refusal replaces the first one; a re-check that passes or fails leaves it standing.
  return again.refused() ? again : refusal;
}

}  // namespace zanq::settlement_detail
