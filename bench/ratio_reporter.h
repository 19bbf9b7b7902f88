#pragma once
// RatioReporter: the console output of Google Benchmark, plus the real time
// per iteration of every run kept by name (the best of its repetitions), so
// that a benchmark can print the ratios its figures are judged by, measured
// in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zanq {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      // With repetitions, the best of them.
      const double nanos = run.GetAdjustedRealTime() *
                           benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                           benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto [it, fresh] = nanos_.emplace(run.benchmark_name(), nanos);
      if (!fresh && nanos < it->second) it->second = nanos;
    }
  }

  // The best real time per iteration of run `name`, in ns; 0 when missing.
  double Nanos(const std::string& name) const {
    auto it = nanos_.find(name);
    return it == nanos_.end() ? 0 : it->second;
  }

  // "what   a/b x  (a ns / b ns)"; nothing when either run is missing.
  void PrintRatio(const char* what, const std::string& a, const std::string& b) const {
    auto ia = nanos_.find(a), ib = nanos_.find(b);
    if (ia == nanos_.end() || ib == nanos_.end() || ib->second <= 0) return;
    std::printf("%-46s %8.2fx  (%.1f ns / %.1f ns)\n", what, ia->second / ib->second, ia->second,
                ib->second);
  }

  // "what   t ns  (total ns / n)"; nothing when the run is missing.
  void PrintPerItem(const char* what, const std::string& a, long items) const {
    auto ia = nanos_.find(a);
    if (ia == nanos_.end() || items <= 0) return;
    std::printf("%-46s %8.1f ns  (%.1f ns / %ld)\n", what, ia->second / items, ia->second, items);
  }

 private:
  std::map<std::string, double> nanos_;
};

// Runs the benchmarks given on the command line with their repetitions
// interleaved, so that every run sees the same machine, reporting to
// `reporter`. False when an argument is not understood.
inline bool RunInterleaved(int argc, char** argv, RatioReporter& reporter) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return true;
}

}  // namespace zanq
