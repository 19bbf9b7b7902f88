#pragma once
// The component server's figures, written in the Prometheus text format
// for GET /metrics:
//   zanq_requests_total{command,code}      requests answered, by command and
//                                          the answer's code ("" when none)
//   zanq_request_seconds                   latency histogram of all requests
//   zanq_refused_total{reason}             requests refused before a service
//                                          ran (unauthorized, forbidden,
//                                          overloaded, too_large)
//   zanq_in_flight                         requests being served now
//   zanq_workers, zanq_queue_capacity      the server's shape
//   zanq_database_errors_total             health probes and requests whose
//                                          database could not be reached
//   zanq_pool_connections{state}           pooled connections idle / in use
//   zanq_pool_{opened,reused,discarded}_total  the connection pool's work
// Command names are the bus's own (letters, digits, '_'); anything else is
// counted as "(other)", so a request cannot write into the metrics text.
// No credential, token or request text ever appears here.
// Thread rules: every member may be called from any thread.

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace zanq::server {

class Metrics {
 public:
  Metrics(int workers, int queue_capacity) : workers_(workers), queue_capacity_(queue_capacity) {}

  void CountRequest(const std::string& command, const std::string& code, double seconds);
  void CountRefusal(const std::string& reason);
  void CountDatabaseError() { database_errors_.fetch_add(1); }
  void Enter() { in_flight_.fetch_add(1); }
  void Leave() { in_flight_.fetch_sub(1); }
  int in_flight() const { return in_flight_.load(); }

  std::string Render() const;

  // Upper bounds of the latency buckets, in seconds.
  static constexpr std::array<double, 10> kBuckets = {0.005, 0.01, 0.025, 0.05, 0.1,
                                                      0.25,  0.5,  1,     2.5,  10};

 private:
  const int workers_;
  const int queue_capacity_;
  std::atomic<int> in_flight_{0};
  std::atomic<long long> database_errors_{0};
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, long long> requests_;
  std::map<std::string, long long> refusals_;
  std::array<long long, kBuckets.size()> bucket_counts_{};
  long long latency_count_ = 0;
  double latency_sum_ = 0;
};

// `name` when it is a plain command name, "(other)" otherwise.
std::string MetricLabel(const std::string& name);

}  // namespace zanq::server
