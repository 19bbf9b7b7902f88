// The component server under load: the outpatient lifecycle (registration,
// cost upload, pre-settlement, settlement) from 1 and from 8 concurrent
// hospitals through `zanq serve`, on PostgreSQL when ZANQ_TEST_ODBC is set
// (else SQLite), a fresh county database per run, runs interleaved, the best
// of the repetitions kept. After each run the auditor rebuilds every
// account from the claims (no claim failed or doubled).
//
//   zanq_bench_serve [--zanq PATH] [--repetitions N] [--requests-per-client N]
//
// Prints the throughput ratio (8 clients / 1 client) and the ratio of the
// pre-settlement's p99 latency at 8 clients to its median at 1 client.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "simulation/county.h"
#include "support/test_db.h"

namespace {

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

struct Figures {
  double throughput = 0;  // requests per second
  double presettle_median = 0, presettle_p99 = 0;
  int requests = 0;
  size_t violations = 0;
};

Figures Run(const std::string& zanq, const std::string& backend, int clients, int per_client,
            uint64_t seed) {
  zanq::county::CountyOptions o;
  o.backend = backend;
  o.seed = seed;
  o.clients = clients;
  o.rounds = 1;
  o.requests = clients * per_client;
  o.families = 24;
  o.lifecycle_only = true;
  o.connection_drops = 0;
  o.zanq_command = zanq;
  zanq::county::CountyReport r = zanq::county::RunCounty(o);
  Figures f;
  if (!r.error.empty()) {
    std::fprintf(stderr, "run failed: %s\n", r.error.c_str());
    std::exit(2);
  }
  f.requests = r.requests;
  f.throughput = r.seconds > 0 ? r.requests / r.seconds : 0;
  f.presettle_median = Percentile(r.latencies["FybxYjs_Zan"], 0.5);
  f.presettle_p99 = Percentile(r.latencies["FybxYjs_Zan"], 0.99);
  f.violations = r.violations.size();
  for (const std::string& v : r.violations) std::fprintf(stderr, "violation: %s\n", v.c_str());
  return f;
}

// The machine's load (1, 5 and 15 minute averages): the figures of a shared
// machine are read with it.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  std::string zanq =
      (std::filesystem::absolute(argv[0]).parent_path() / "zanq").lexically_normal().string();
  int repetitions = 3, per_client = 120;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--zanq") zanq = std::filesystem::absolute(argv[i + 1]).string();
    if (flag == "--repetitions") repetitions = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--requests-per-client") per_client = std::max(8, std::atoi(argv[i + 1]));
  }
  const std::string backend = zanq::testing::TestOdbcConnectString() ? "postgres" : "sqlite";
  std::printf("bench/serve: %s, outpatient lifecycle, %d requests per client, best of %d\n",
              backend.c_str(), per_client, repetitions);
  std::printf("  load average at the start %s\n", LoadAverage().c_str());
  Figures best1, best8;
  size_t violations = 0;
  for (int rep = 0; rep < repetitions; ++rep) {
    // Interleaved, so a slow moment of the machine hits both alike.
    Figures one = Run(zanq, backend, 1, per_client, 100 + rep);
    Figures eight = Run(zanq, backend, 8, per_client, 200 + rep);
    violations += one.violations + eight.violations;
    std::printf(
        "  repetition %d: 1 client %.1f req/s (pre-settlement median %.1f ms), "
        "8 clients %.1f req/s (pre-settlement p99 %.1f ms)\n",
        rep + 1, one.throughput, one.presettle_median * 1e3, eight.throughput,
        eight.presettle_p99 * 1e3);
    if (one.throughput > best1.throughput) best1 = one;
    if (eight.throughput > best8.throughput) best8 = eight;
  }
  std::printf("  load average at the end %s\n", LoadAverage().c_str());
  std::printf("throughput 8 clients / 1 client              %8.2fx  (%.1f / %.1f req/s)\n",
              best8.throughput / best1.throughput, best8.throughput, best1.throughput);
  std::printf("pre-settlement p99 at 8 / median at 1        %8.2fx  (%.1f ms / %.1f ms)\n",
              best8.presettle_p99 / best1.presettle_median, best8.presettle_p99 * 1e3,
              best1.presettle_median * 1e3);
  std::printf("failed or doubled claims (auditor)           %8zu\n", violations);
  return violations == 0 ? 0 : 1;
}
