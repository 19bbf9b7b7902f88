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
  // Write an admission (NB_ZYZLINFO) or a visit (NB_MZZLINFO) in state 0
  // with its empty pre-settlement header, in one unit of work. Return the
  // new serial (counter "NB_ZYZLINFO"), as_out "住院登记成功" / "门诊登记成功";
  // on failure 0 (admission) or -1 (visit) with the reason in as_out.
  // REQUIRES: no unit of work open on the session (the counter commits).
  long of_zydj(const std::string& as_operator, const std::string& as_icd10,
               const std::string& as_jbmc, const std::string& as_ryks, const std::string& as_jzys,
               const std::string& as_cardid, const std::string& as_jtbh, const std::string& as_grbh,
               const std::string& as_yybh, int ai_year, const DateTime& adt_ryrq,
               const std::string& as_ryzt, int ai_drgs, const std::string& as_zyh,
               std::string& as_out);
  long of_mzdj(const std::string& as_operator, const std::string& as_icd10,
               const std::string& as_jbmc, const std::string& as_ryks, const std::string& as_jzys,
               const std::string& as_cardid, const std::string& as_jtbh, const std::string& as_grbh,
               const std::string& as_yybh, int ai_year, const DateTime& adt_ryrq,
               const std::string& as_zwyy, const std::string& as_zwyyjb, const std::string& as_ryzt,
               std::string& as_out);

  // --- Cost upload ----------------------------------------------------------

  // --- Pre-settlement -------------------------------------------------------

  // --- Per-category limits --------------------------------------------------

 private:
  AppContext* context_;
};

}  // namespace zanq
