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
