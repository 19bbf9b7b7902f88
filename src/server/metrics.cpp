/*
 * Collects counts and latencies from the threads that serve requests and writes them out as one
 * text on demand. The counting methods and Render share mu_ for the maps and the histogram, so a
 * rendered histogram never shows a request half counted. The in-flight and database error figures
 * are atomics outside that lock and may move while the text is built. The connection pool's
 * figures are not stored here but fetched at each rendering.
 */
#include "server/metrics.h"

#include <cstdio>

#include "platform/db/connection_pool.h"

namespace zanq::server {

// A quote, backslash or line break in a name would end or corrupt the quoted label, so one such
// character replaces the whole name; so does a length above 64 bytes.
std::string MetricLabel(const std::string& name) {
  if (name.empty() || name.size() > 64) return "(other)";
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (!plain) return "(other)";
  }
  return name;
}

void Metrics::CountRequest(const std::string& command, const std::string& code, double seconds) {
  std::lock_guard<std::mutex> lock(mu_);
  // An empty code stays empty rather than becoming "(other)", which keeps answers without a code
  // apart from those with an unusual one.
  ++requests_[{MetricLabel(command), code.empty() ? "" : MetricLabel(code)}];
  // Buckets are cumulative, as Prometheus expects: 0.03 seconds raises the seven from 0.05 to 10.
  // A request over 10 seconds raises none and shows only in latency_count_.
  for (size_t i = 0; i < kBuckets.size(); ++i) {
    if (seconds <= kBuckets[i]) ++bucket_counts_[i];
  }
  ++latency_count_;
  latency_sum_ += seconds;
}

// The reason is stored as given, but Render writes only the reasons it lists, so a new one must be
// added there to appear.
void Metrics::CountRefusal(const std::string& reason) {
  std::lock_guard<std::mutex> lock(mu_);
  ++refusals_[reason];
}

std::string Metrics::Render() const {
  std::string out;
  char line[256];
  std::lock_guard<std::mutex> lock(mu_);
  out += "# HELP zanq_requests_total Requests answered, by command and answer code.\n";
  out += "# TYPE zanq_requests_total counter\n";
  for (const auto& [key, n] : requests_) {
    out += "zanq_requests_total{command=\"" + key.first + "\",code=\"" + key.second + "\"} " +
           std::to_string(n) + "\n";
  }
  out += "# HELP zanq_request_seconds Time to answer a request.\n";
  out += "# TYPE zanq_request_seconds histogram\n";
  for (size_t i = 0; i < kBuckets.size(); ++i) {
    std::snprintf(line, sizeof line, "zanq_request_seconds_bucket{le=\"%g\"} %lld\n", kBuckets[i],
                  bucket_counts_[i]);
    out += line;
  }
  // The +Inf bucket must equal the total count, so both lines print latency_count_.
  out += "zanq_request_seconds_bucket{le=\"+Inf\"} " + std::to_string(latency_count_) + "\n";
  std::snprintf(line, sizeof line, "zanq_request_seconds_sum %.6f\n", latency_sum_);
  out += line;
  out += "zanq_request_seconds_count " + std::to_string(latency_count_) + "\n";
  out += "# HELP zanq_refused_total Requests refused before a service ran, by reason.\n";
  out += "# TYPE zanq_refused_total counter\n";
  // A fixed list rather than the map's keys, so each reason is present with 0 before its first
  // refusal.
  for (const char* reason : {"unauthorized", "forbidden", "overloaded", "too_large", "timeout"}) {
    auto it = refusals_.find(reason);
    out += std::string("zanq_refused_total{reason=\"") + reason + "\"} " +
           std::to_string(it == refusals_.end() ? 0 : it->second) + "\n";
  }
  out += "# HELP zanq_in_flight Requests being served.\n# TYPE zanq_in_flight gauge\n";
  out += "zanq_in_flight " + std::to_string(in_flight_.load()) + "\n";
  out += "# HELP zanq_workers Worker threads, each with its own service object.\n";
  out += "# TYPE zanq_workers gauge\nzanq_workers " + std::to_string(workers_) + "\n";
  out += "# HELP zanq_queue_capacity Requests that may wait for a worker.\n";
  out += "# TYPE zanq_queue_capacity gauge\nzanq_queue_capacity " +
         std::to_string(queue_capacity_) + "\n";
  out +=
      "# HELP zanq_database_errors_total Probes and requests that could not reach the "
      "database.\n# TYPE zanq_database_errors_total counter\n";
  out += "zanq_database_errors_total " + std::to_string(database_errors_.load()) + "\n";
  // mu_ is still held here and is not recursive, so nothing called from this point may count into
  // the same Metrics.
  const PoolFigures pool = ConnectionPool::Shared().Figures();
  out += "# HELP zanq_pool_connections Pooled database connections, idle or held by a request.\n";
  out += "# TYPE zanq_pool_connections gauge\n";
  out += "zanq_pool_connections{state=\"idle\"} " + std::to_string(pool.idle) + "\n";
  out += "zanq_pool_connections{state=\"in_use\"} " + std::to_string(pool.in_use) + "\n";
  out += "# HELP zanq_pool_opened_total Database connections opened for the pool.\n";
  out += "# TYPE zanq_pool_opened_total counter\nzanq_pool_opened_total " +
         std::to_string(pool.opened) + "\n";
  out += "# HELP zanq_pool_reused_total Connects served by an idle pooled connection.\n";
  out += "# TYPE zanq_pool_reused_total counter\nzanq_pool_reused_total " +
         std::to_string(pool.reused) + "\n";
  out +=
      "# HELP zanq_pool_discarded_total Pooled connections closed: broken, expired, over the "
      "pool's size, or their unit of work not ended.\n";
  out += "# TYPE zanq_pool_discarded_total counter\nzanq_pool_discarded_total " +
         std::to_string(pool.discarded) + "\n";
  return out;
}

}  // namespace zanq::server
