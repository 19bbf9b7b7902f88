#pragma once
// Units of work on a database session. A session runs with AutoCommit true
// between units, so a statement outside a unit commits by itself; a unit is
// gf_begin_transaction, its statements, then gf_commit_transaction when all
// of them succeeded or gf_rollback_transaction on the first failure.
// Each returns 1 on success and 0 on failure (the session's SQLCode and
// SQLErrText say why).

#include "platform/db/transaction.h"

namespace zanq {

// AutoCommit false; 0 when that fails.
int gf_begin_transaction(Transaction& ao_environment);
// COMMIT, then AutoCommit true. 0 when the commit fails (AutoCommit stays
// false) or when switching AutoCommit back fails.
int gf_commit_transaction(Transaction& ao_environment);
// ROLLBACK, then AutoCommit true; 0 on either failure as for the commit.
int gf_rollback_transaction(Transaction& ao_environment);

}  // namespace zanq

namespace zanq {

// A unit of work that is never committed: from construction to destruction
// every statement on `session` runs inside it, and the destructor rolls all
// of it back. While it is held, gf_begin_transaction, gf_commit_transaction
// and gf_rollback_transaction on that session open, release and roll back
// savepoints inside it instead of ending it, so code that commits its own
// units (identifier draws, parameter defaults, the engine's lines and
// totals) runs as it always does and leaves nothing behind. Used to compute
// what a change would give without keeping anything.
// Thread rules: the session's thread; held units do not nest on a session.
class HeldUnitOfWork {
 public:
  explicit HeldUnitOfWork(Transaction& session);
  ~HeldUnitOfWork();
  HeldUnitOfWork(const HeldUnitOfWork&) = delete;
  HeldUnitOfWork& operator=(const HeldUnitOfWork&) = delete;

  // False when the unit could not be opened (SQLCode / SQLErrText say why);
  // nothing is then held.
  bool ok() const { return ok_; }
  // True while a held unit is open on `session` on this thread.
  static bool IsHeld(const Transaction& session);

  // A savepoint of its own, for a step that may fail and be undone alone
  // (on PostgreSQL a failed statement spoils the unit until then).
  bool Mark(const std::string& name);
  bool UndoTo(const std::string& name);
  bool Release(const std::string& name);

 private:
  Transaction& session_;
  bool ok_ = false;
};

}  // namespace zanq
