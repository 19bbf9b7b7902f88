// Cost of one policy formula as the engine evaluates it, against the same
// computation written in C++.
//
//   gf_get_jsgsje: the formula
//   "if(@nl > 65, (1200 - @ljbx) * @bl, (1200 - @ljbx) * 0.5)" over a
//   factor set of 8 factors, rounded to 4 places: the text parsed once on
//   the thread, the factors' numbers bound to its placeholders;
//   the text route it replaces, in its two parts: substitution alone, and a
//   fresh u_compute on the substituted text (parse, evaluate) alone;
//   C++: the same decision and arithmetic on Decimal values.
//
// After the runs it prints each engine step's time / the C++ time, and the
// substitution's time / gf_get_jsgsje's. Run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true:
// the ratios take the best repetition of each.

#include <benchmark/benchmark.h>

#include "ratio_reporter.h"

#include <cstdio>
#include <map>
#include <string>

#include "engine/compute.h"
#include "engine/formula.h"
#include "schema/stored_queries.h"

namespace zanq {
namespace {

constexpr char kFormula[] = "if(@nl > 65, (1200 - @ljbx) * @bl, (1200 - @ljbx) * 0.5)";
constexpr char kSubstituted[] = "if(70 > 65, (1200 - 300.00) * 0.8000, (1200 - 300.00) * 0.5)";

DataSet FactorSet() {
  DataSet set = std::move(CreateDataSet("d_fybx_bcfasj")).value();
  const char* factors[][2] = {{"xb", "1"},      {"nl", "70"}, {"lx", "3"}, {"ljbx", "300.00"},
                              {"bl", "0.8000"}, {"cs", "4"},  {"jb", "2"}, {"zhlx", "1"}};
  for (const auto& f : factors) {
    long row = set.InsertRow();
    (void)set.SetItem(row, "xgys", Value(f[0]));
    (void)set.SetItem(row, "ysz", Value(f[1]));
    (void)set.SetItem(row, "xskz", Value(1));
  }
  return set;
}

void BM_GfGetJsgsje(benchmark::State& state) {
  DataSet set = FactorSet();
  for (auto _ : state) {
    Decimal v = gf_get_jsgsje(set, kFormula);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_GfGetJsgsje);

void BM_SubstitutionOnly(benchmark::State& state) {
  DataSet set = FactorSet();
  for (auto _ : state) {
    std::optional<std::string> text = substitute_factors(set, kFormula);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SubstitutionOnly);

void BM_UComputeOnly(benchmark::State& state) {
  for (auto _ : state) {
    u_compute compute;
    Decimal v = compute.of_compute(kSubstituted).Round(kFormulaPlaces);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_UComputeOnly);

void BM_FormulaCpp(benchmark::State& state) {
  Decimal nl(70), limit(65), base(1200), ljbx = *Decimal::Parse("300.00"),
                                         bl = *Decimal::Parse("0.8000"),
                                         half = *Decimal::Parse("0.5");
  for (auto _ : state) {
    benchmark::DoNotOptimize(nl);
    benchmark::DoNotOptimize(ljbx);
    Decimal v = (nl > limit ? (base - ljbx) * bl : (base - ljbx) * half).Round(kFormulaPlaces);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_FormulaCpp);


}  // namespace
}  // namespace zanq

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zanq::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios:\n");
  reporter.PrintRatio("gf_get_jsgsje / C++", "BM_GfGetJsgsje", "BM_FormulaCpp");
  reporter.PrintRatio("u_compute on the substituted text / C++", "BM_UComputeOnly",
                      "BM_FormulaCpp");
  reporter.PrintRatio("substitution / gf_get_jsgsje", "BM_SubstitutionOnly", "BM_GfGetJsgsje");
  benchmark::Shutdown();
  return 0;
}
