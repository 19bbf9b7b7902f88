#include "engine/presettlement_compute_steps.h"

#include <cassert>

#include "core/app_context.h"
#include "settlement/n_account.h"

namespace zanq {

// The per-category limits are computed by the account object, which works
// on the thread's session; the pre-settlement runs on that session too.
Decimal presettlement_category_excess(Transaction& session, const s_hospital_fyjs& record) {
  AppContext& context = AppContext::ForThisThread();
  assert(&context.sqlca() == &session && "the pre-settlement runs on the thread's session");
  (void)session;
  n_account account(context);
  return account.computefylj_bybcxm(record.zhnd, record.djlsh, "2", record.jglb, record.grbh);
}

}  // namespace zanq
