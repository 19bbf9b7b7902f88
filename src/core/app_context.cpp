/*
 * Keeps a counted AppContext per thread in a thread_local pointer, built on first request or
 * renewal, whose session is disconnected only when the last reference goes.
 */
#include "core/app_context.h"

namespace zanq {
namespace {
thread_local std::shared_ptr<AppContext> tls_context;
}  // namespace

AppContext::AppContext()
    : app_name_(kAppName),
      message_(std::make_unique<Message>()),
      sqlca_(std::make_unique<Transaction>()) {}

AppContext::~AppContext() {
  // The session goes first, then the message object, the reverse of creation.
  if (sqlca_ && sqlca_->connected()) sqlca_->Disconnect();
  sqlca_.reset();
  message_.reset();
}

AppContext& AppContext::ForThisThread() { return *SharedForThisThread(); }

std::shared_ptr<AppContext> AppContext::SharedForThisThread() {
  if (!tls_context) tls_context.reset(new AppContext());
  return tls_context;
}

std::shared_ptr<AppContext> AppContext::RenewForThisThread() {
  // The new context is built before the old reference is dropped, so a throwing constructor leaves
  // the thread's current context in place.
  tls_context.reset(new AppContext());
  return tls_context;
}

void AppContext::EndForThisThread() { tls_context.reset(); }

bool AppContext::ExistsForThisThread() { return tls_context != nullptr; }

}  // namespace zanq
