#pragma once
// A worker's apartment: the thread that owns the worker's application
// context and service object and runs the worker's requests on them, one at
// a time, each from its start to its end.
//
// The worker hands a request over and waits for it no longer than the
// request's time limit. A service is never stopped half way: one that is
// still running at the limit runs on to the end of its unit of work (its
// commit or its rollback) while the worker answers that the outcome is not
// known yet; the worker takes no other request before the apartment is
// idle again (WaitIdle), so a late service never overlaps the next one.
//
// Thread rules: Run and WaitIdle from the owning worker thread only; the
// job runs on the apartment's thread. The destructor waits for the job in
// hand.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/db/transaction.h"
#include "server/peer_transport.h"

namespace zanq {
class n_qelm_dll;
}

namespace zanq::server {

class Apartment {
 public:
  // `peers`: the forwarding transport of the apartment's message bus (null
  // for none); `hook`: seen before every statement of the service's
  // session (null for none; tests delay or fail statements with it).
  Apartment(std::shared_ptr<HttpBusTransport> peers, StatementHook hook);
  ~Apartment();
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

  // Runs `job` with the apartment's service. True when it ended within
  // `limit`; false when it is still running then (it runs on to its end,
  // and whatever it captured must outlive it).
  // REQUIRES: the apartment is idle (WaitIdle).
  bool Run(std::function<void(n_qelm_dll&)> job, std::chrono::milliseconds limit);
  // Returns once no job is running.
  void WaitIdle();

 private:
  void Loop(std::shared_ptr<HttpBusTransport> peers, StatementHook hook);

  std::mutex mu_;
  std::condition_variable changed_;
  std::function<void(n_qelm_dll&)> job_;  // set while a job waits or runs
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zanq::server
