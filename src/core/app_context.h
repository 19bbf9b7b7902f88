#pragma once
// AppContext: the application object "qelm_dll" of one client thread. It owns
// the globals every service object of that thread shares: the database
// session `sqlca` and the `message` object that carries the parameter and the
// answer of the connection-settings dialog.
//
// Ownership: one current context per thread, held (counted) in thread-local
// storage. The automation shell gives a thread a fresh context when it
// creates the first object of the thread (RenewForThisThread) and each of
// its objects holds a counted reference, so a context outlives every object
// that uses it; until renewed every n_qelm_dll created on the thread uses
// the same context. Tools and tests that create service objects directly
// get the context created on first use.
// Thread rules: a context is only ever used by its own thread (its last
// reference may be dropped elsewhere).

#include <memory>
#include <string>

#include "core/message_bus.h"
#include "platform/db/transaction.h"

namespace zanq {

// The global `message` object: the dialog's parameter and answer texts.
struct Message {
  std::string StringParm;
};

class AppContext {
 public:
  static constexpr const char* kAppName = "qelm_dll";

  // The calling thread's context, created (message, then sqlca) when missing.
  static AppContext& ForThisThread();
  // The same, as a counted reference.
  static std::shared_ptr<AppContext> SharedForThisThread();
  // Replaces the calling thread's context by a new one and returns it; the
  // previous one lives on while references to it remain.
  static std::shared_ptr<AppContext> RenewForThisThread();
  // Ends the calling thread's context (sqlca, then message). Objects that
  // still point at it must not be used afterwards.
  static void EndForThisThread();
  static bool ExistsForThisThread();

  const std::string& app_name() const { return app_name_; }
  Transaction& sqlca() { return *sqlca_; }
  Message& message() { return *message_; }
  // The message bus the thread's objects create their command messages and
  // senders through (tests plug in their own transport).
  MessageBus& message_bus() { return message_bus_; }
  void set_message_bus(MessageBus bus) { message_bus_ = std::move(bus); }

  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;
  ~AppContext();

 private:
  AppContext();
  std::string app_name_;
  std::unique_ptr<Message> message_;
  std::unique_ptr<Transaction> sqlca_;
  MessageBus message_bus_;
};

}  // namespace zanq
