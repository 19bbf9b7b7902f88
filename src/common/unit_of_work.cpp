#include "common/unit_of_work.h"

namespace zanq {

int gf_begin_transaction(Transaction& ao_environment) {
  ao_environment.SetAutoCommit(false);
  return ao_environment.SQLCode != 0 ? 0 : 1;
}

int gf_commit_transaction(Transaction& ao_environment) {
  ao_environment.Commit();
  if (ao_environment.SQLCode != 0) return 0;
  ao_environment.SetAutoCommit(true);
  if (ao_environment.SQLCode != 0) return 0;
  return 1;
}

int gf_rollback_transaction(Transaction& ao_environment) {
  ao_environment.Rollback();
  if (ao_environment.SQLCode != 0) return 0;
  ao_environment.SetAutoCommit(true);
  if (ao_environment.SQLCode != 0) return 0;
  return 1;
}

}  // namespace zanq
