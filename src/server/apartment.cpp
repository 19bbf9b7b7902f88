#include "server/apartment.h"

#include "core/app_context.h"
#include "core/message_bus.h"
#include "core/n_qelm_dll.h"

namespace zanq::server {

Apartment::Apartment(std::shared_ptr<HttpBusTransport> peers, StatementHook hook) {
  thread_ = std::thread([this, peers = std::move(peers), hook = std::move(hook)]() mutable {
    Loop(std::move(peers), std::move(hook));
  });
}

Apartment::~Apartment() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Apartment::Loop(std::shared_ptr<HttpBusTransport> peers, StatementHook hook) {
  // The context and service are made on this thread, which owns them.
  if (peers) AppContext::ForThisThread().set_message_bus(MessageBus(peers));
  auto service = std::make_unique<n_qelm_dll>();
  if (hook) service->sqlca().set_statement_hook(hook);
  for (;;) {
    std::function<void(n_qelm_dll&)> job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      changed_.wait(lock, [&] { return stopping_ || job_ != nullptr; });
      if (job_ == nullptr) break;  // stopping, nothing in hand
      job = std::move(job_);
      job_ = nullptr;
    }
    job(*service);
    {
      std::lock_guard<std::mutex> lock(mu_);
      running_ = false;
    }
    changed_.notify_all();
  }
  service.reset();
}

bool Apartment::Run(std::function<void(n_qelm_dll&)> job, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mu_);
  job_ = std::move(job);
  running_ = true;
  changed_.notify_all();
  return changed_.wait_for(lock, limit, [&] { return !running_; });
}

void Apartment::WaitIdle() {
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [&] { return !running_; });
}

}  // namespace zanq::server
