// Cost of the expression language against the same work written in C++.
//
//   band formula: "if(1500 > 1000, 2000 * 0.9, 2000)" (a band formula after
//   factor substitution), parsed once and evaluated, against Decimal code;
//   and parsed and evaluated each time, as the engine does once per claim.
//
//   filter: "je > 100 and xmlb = '01'" over a 100 000-row in-memory table,
//   against a hand-written loop.
//
// Constant parts of an expression are computed when it is parsed, so the
// substituted band formula evaluates to a stored constant; the same formula
// with its amount read from a row shows the cost of the tree walk.
//
// After the runs it prints expression time / C++ time for each pair.

#include "platform/dataset/expression.h"

#include <benchmark/benchmark.h>

#include "ratio_reporter.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zanq {
namespace {

constexpr char kBandFormula[] = "if(1500 > 1000, 2000 * 0.9, 2000)";
constexpr char kFilter[] = "je > 100 and xmlb = '01'";
constexpr int kRows = 100'000;
constexpr int kColumns = 2;

void BM_BandFormulaParsedOnce(benchmark::State& state) {
  Result<Expression> e = Expression::Parse(kBandFormula);
  if (!e.ok()) {
    state.SkipWithError(e.error().c_str());
    return;
  }
  for (auto _ : state) {
    Result<Value> v = e->Evaluate();
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_BandFormulaParsedOnce);

// The same formula with its amount read from a row, so that nothing can be
// computed at parse time: the cost of walking the tree.
void BM_BandFormulaFromRow(benchmark::State& state) {
  ColumnNames names({"shje"});
  std::vector<Value> row{Value(1500)};
  Result<Expression> e = Expression::Parse("if(shje > 1000, 2000 * 0.9, 2000)", &names);
  if (!e.ok()) {
    state.SkipWithError(e.error().c_str());
    return;
  }
  for (auto _ : state) {
    Result<Value> v = e->Evaluate(row);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_BandFormulaFromRow);

void BM_BandFormulaParseEachTime(benchmark::State& state) {
  for (auto _ : state) {
    Result<Expression> e = Expression::Parse(kBandFormula);
    Result<Value> v = e->Evaluate();
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_BandFormulaParseEachTime);

void BM_BandFormulaCpp(benchmark::State& state) {
  Decimal line(1500), limit(1000), amount(2000), ratio = *Decimal::Parse("0.9");
  for (auto _ : state) {
    benchmark::DoNotOptimize(line);
    benchmark::DoNotOptimize(ratio);
    Decimal v = line > limit ? amount * ratio : amount;
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_BandFormulaCpp);

// Row-major cells: je (decimal), xmlb (text).
const std::vector<Value>& Table() {
  static const std::vector<Value>* table = [] {
    auto* t = new std::vector<Value>();
    t->reserve(kRows * kColumns);
    static const char* kClasses[] = {"01", "02", "03"};
    for (int r = 0; r < kRows; ++r) {
      // Amounts 0.00 .. 199.99 in a scattered order.
      long long cents = (r * 7919LL) % 20000;
      t->push_back(Value(*Decimal::Parse(std::to_string(cents / 100) + "." +
                                         std::to_string(100 + cents % 100).substr(1))));
      t->push_back(Value(kClasses[(r * 31) % 3]));
    }
    return t;
  }();
  return *table;
}

void BM_FilterExpression(benchmark::State& state) {
  const std::vector<Value>& table = Table();
  ColumnNames names({"je", "xmlb"});
  Result<Expression> filter = Expression::Parse(kFilter, &names);
  if (!filter.ok()) {
    state.SkipWithError(filter.error().c_str());
    return;
  }
  std::span<const Value> cells(table);
  int matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (int r = 0; r < kRows; ++r) {
      Result<bool> m = filter->Matches(cells.subspan(r * kColumns, kColumns));
      if (m.ok() && *m) ++matched;
    }
    benchmark::DoNotOptimize(matched);
  }
  state.counters["matched"] = matched;
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FilterExpression)->Unit(benchmark::kMillisecond);

void BM_FilterCpp(benchmark::State& state) {
  const std::vector<Value>& table = Table();
  const Decimal hundred(100);
  int matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (int r = 0; r < kRows; ++r) {
      const Value& je = table[r * kColumns];
      const Value& xmlb = table[r * kColumns + 1];
      if (!je.is_null() && je.decimal() > hundred && !xmlb.is_null() && xmlb.text() == "01")
        ++matched;
    }
    benchmark::DoNotOptimize(matched);
  }
  state.counters["matched"] = matched;
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FilterCpp)->Unit(benchmark::kMillisecond);


}  // namespace
}  // namespace zanq

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zanq::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios (expression / C++):\n");
  reporter.PrintRatio("band formula, parsed once", "BM_BandFormulaParsedOnce", "BM_BandFormulaCpp");
  reporter.PrintRatio("band formula from a row, parsed once", "BM_BandFormulaFromRow",
                      "BM_BandFormulaCpp");
  reporter.PrintRatio("band formula, parsed each time", "BM_BandFormulaParseEachTime",
                      "BM_BandFormulaCpp");
  reporter.PrintRatio("filter over 100 000 rows", "BM_FilterExpression", "BM_FilterCpp");
  benchmark::Shutdown();
  return 0;
}
