// Cost of the data set's in-memory operations over 100 000 rows, against the
// same work written by hand over the data set's own rows.
//
//   filter: SetFilter("je > 100 and xmlb = '01'") + Filter(), against a loop
//   that reads every row with GetItem and tests the same condition.
//   find: Find of a condition that matches only the last row, against the
//   same hand loop.
//   sort: Sort("xmlb A, je D"), against std::stable_sort of row indexes with
//   the same comparison on values read once.
//
// After the runs it prints data set time / hand time for each pair.

#include "platform/dataset/data_set.h"

#include <benchmark/benchmark.h>

#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <string>
#include <vector>

namespace zanq {
namespace {

constexpr long kRows = 100'000;

DataSet MakeRows() {
  DataSetDefinition d;
  d.name = "d_bench";
  d.columns = {{"xmlb", ColumnType::kChar, 2, "XMLB"},
               {"je", ColumnType::kDecimal, 2, "JE"},
               {"n", ColumnType::kLong, 0, "N"}};
  DataSet set(d);
  for (long i = 0; i < kRows; ++i) {
    long r = set.InsertRow(0);
    (void)set.SetItem(r, 1, i % 3 == 0 ? "01" : "02");
    (void)set.SetItem(r, 2, Decimal(static_cast<long long>(i % 250)));
    (void)set.SetItem(r, 3, static_cast<long long>(i));
  }
  return set;
}

DataSet& Rows() {
  static DataSet set = MakeRows();
  return set;
}

void BM_FilterDataSet(benchmark::State& state) {
  DataSet& set = Rows();
  for (auto _ : state) {
    (void)set.SetFilter("je > 100 and xmlb = '01'");
    (void)set.Filter();
    benchmark::DoNotOptimize(set.RowCount());
    state.PauseTiming();
    (void)set.SetFilter("");
    (void)set.Filter();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FilterDataSet)->Unit(benchmark::kMillisecond);

void BM_FilterHand(benchmark::State& state) {
  DataSet& set = Rows();
  const Decimal hundred(100);
  for (auto _ : state) {
    std::vector<long> kept;
    for (long r = 1; r <= set.RowCount(); ++r) {
      Value je = set.GetItem(r, 2);
      Value xmlb = set.GetItem(r, 1);
      if (!je.is_null() && je.decimal() > hundred && !xmlb.is_null() && xmlb.text() == "01") {
        kept.push_back(r);
      }
    }
    benchmark::DoNotOptimize(kept.size());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FilterHand)->Unit(benchmark::kMillisecond);

void BM_FindDataSet(benchmark::State& state) {
  DataSet& set = Rows();
  const std::string condition = "n = " + std::to_string(kRows - 1);
  for (auto _ : state) benchmark::DoNotOptimize(set.Find(condition, 1, set.RowCount()));
}
BENCHMARK(BM_FindDataSet)->Unit(benchmark::kMillisecond);

void BM_FindHand(benchmark::State& state) {
  DataSet& set = Rows();
  for (auto _ : state) {
    long found = 0;
    for (long r = 1; r <= set.RowCount() && found == 0; ++r) {
      Value n = set.GetItem(r, 3);
      if (!n.is_null() && n.integer() == kRows - 1) found = r;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindHand)->Unit(benchmark::kMillisecond);

void BM_SortDataSet(benchmark::State& state) {
  DataSet& set = Rows();
  for (auto _ : state) {
    (void)set.SetSort("xmlb A, je D");
    (void)set.Sort();
    state.PauseTiming();
    (void)set.SetSort("n A");
    (void)set.Sort();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SortDataSet)->Unit(benchmark::kMillisecond);

void BM_SortHand(benchmark::State& state) {
  DataSet& set = Rows();
  std::vector<std::pair<std::string, Decimal>> keys;
  for (long r = 1; r <= set.RowCount(); ++r) {
    keys.emplace_back(set.GetItem(r, 1).text(), set.GetItem(r, 2).decimal());
  }
  for (auto _ : state) {
    std::vector<long> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](long a, long b) {
      if (keys[a].first != keys[b].first) return keys[a].first < keys[b].first;
      return keys[b].second < keys[a].second;
    });
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_SortHand)->Unit(benchmark::kMillisecond);


}  // namespace
}  // namespace zanq

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zanq::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios (data set / hand loop), 100 000 rows:\n");
  reporter.PrintRatio("filter", "BM_FilterDataSet", "BM_FilterHand");
  reporter.PrintRatio("find (last row)", "BM_FindDataSet", "BM_FindHand");
  reporter.PrintRatio("sort", "BM_SortDataSet", "BM_SortHand");
  benchmark::Shutdown();
  return 0;
}
