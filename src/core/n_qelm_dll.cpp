#include "core/n_qelm_dll.h"

#include <cstdlib>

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
    const char* v = std::getenv("ZANQ_MAX_REQUEST_BYTES");
    if (v != nullptr && *v != '\0') {
      char* end = nullptr;
      unsigned long long n = std::strtoull(v, &end, 10);
      if (end != v && *end == '\0' && n >= 1024) return static_cast<size_t>(n);
    }
    return size_t{16} << 20;
  }();
  return bytes;
}

}  // namespace zanq
