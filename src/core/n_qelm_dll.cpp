#include "core/n_qelm_dll.h"

#include <cstdlib>

#include "core/settings.h"
#include "platform/desktop/diagnostic_log.h"

namespace zanq {

n_qelm_dll::n_qelm_dll() : n_qelm_dll(AppContext::ForThisThread()) {}

n_qelm_dll::n_qelm_dll(AppContext& context) : context_(&context) {}

// Destroying the object releases nothing beyond itself: the session belongs
// to the application context.
n_qelm_dll::~n_qelm_dll() = default;

int n_qelm_dll::init() { return 0; }

int n_qelm_dll::dispose() { return 0; }

void n_qelm_dll::activate() {}

void n_qelm_dll::deactivate() {}

void n_qelm_dll::AbandonRequest(const std::string& error_text) {
  Transaction& session = sqlca();
  if (session.connected()) {
    // Nothing half-done may stay behind: roll back, then close.
    session.Rollback();
    session.Disconnect();
  }
  ib_canwork = false;
  runtime_error_ = error_text;
}

size_t n_qelm_dll::max_request_bytes() {
  static const size_t bytes = [] {
    // A value that is not one is not used; the diagnostic log says so.
    if (std::string error = MaxRequestBytesSettingError(); !error.empty()) WriteDiagnostic(error);
    return MaxRequestBytesSetting();
  }();
  return bytes;
}

}  // namespace zanq
