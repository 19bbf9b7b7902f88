#pragma once
// n_account: the second, internal service object. The service methods of
// n_qelm_dll create one for the length of a request to write registrations
// and cost lines, fill the pre-settlement header and compute the
// per-category limits. It holds no state of its own and works on the session
// of the thread's application context (the same `sqlca` as the service
// object that created it), inside whatever unit of work that session has.
//
// Methods are grouped by the services they serve, each group implemented
// in its own file under settlement/:
//   registration     of_zydj, of_mzdj                        (n_account_registration.cpp)
//   cost upload      of_fymx, of_getzcfa_ypfy, f_getfyje     (n_account_upload.cpp)
//   pre-settlement   f_setfyxx_bxjl_yjs                      (n_account_presettlement.cpp)
//   category limits  computefylj_bybcxm, compute_bcxm_lj     (engine/category_limits.cpp)

#include <string>

#include "core/app_context.h"

namespace zanq {

class n_account {
 public:
  // On the calling thread's application context.
  n_account() : n_account(AppContext::ForThisThread()) {}
  explicit n_account(AppContext& context) : context_(&context) {}

  Transaction& sqlca() { return context_->sqlca(); }

  // --- Registration ---------------------------------------------------------

  // --- Cost upload ----------------------------------------------------------

  // --- Pre-settlement -------------------------------------------------------
  // Fills the charge columns of the pre-settlement header (DJLSH, BXLX) from
  // the unsettled cost lines per compensation item class. 0 done (also when
  // the header could not be saved: as_out then says why); -1 no cost lines;
  // -2 no header.
  long f_setfyxx_bxjl_yjs(const std::string& as_djlsh, long al_jzlx, std::string& as_out);

  // --- Per-category limits --------------------------------------------------

 private:
  AppContext* context_;
};

}  // namespace zanq
