// The pre-settlement computation gf_fyyjs on three registrations of the same
// total cost, spread over 100, 1 000 and 10 000 inpatient cost lines, in one
// run on one SQLite file; and, for the share of the formulas, the formulas
// that one such computation evaluates, evaluated alone the same number of
// times on the same factor set.
//
// The policy (3, inpatient) uses every kind of formula once per claim:
//   deductible line          "@F1 * 300"
//   accumulated amount       f_getzyljje_gr(...), a component function
//   band ratio (band 2)      "if(@shje > 8000, @base + 0.05, @base)"
//   cap                      "@base * @F1"
//   compensation adjustment  "@F1 * 10" (written as a line)
// and two factors, one a constant and one a select statement. Policy 1 has
// per-category limits on two of the ten charge categories.
//
// After the runs it prints the time ratios between the sizes (linear: the
// lines are only summed per category, once per claim) and the formulas'
// share of one computation.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/unit_of_work.h"
#include "core/app_context.h"
#include "engine/compensation_functions.h"
#include "engine/factors.h"
#include "engine/formula.h"
#include "engine/presettlement_compute.h"
#include "schema/create_schema.h"

namespace zanq {
namespace {

constexpr int kYear = 2009;
constexpr int kPolicy = 3;

Decimal D(const char* text) { return *Decimal::Parse(text); }

std::string Djlsh(int lines) { return std::to_string(500000 + lines); }

const std::string& DbPath() {
  static const std::string path = [] {
    auto dir = std::filesystem::temp_directory_path() /
               ("zanq_bench_engine_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return (dir / "bench.db").string();
  }();
  return path;
}

void Run(Transaction& s, const std::string& sql, const std::vector<Value>& params = {}) {
  s.Execute(sql, params);
  if (s.SQLCode != 0) std::fprintf(stderr, "setup: %s: %s\n", sql.c_str(), s.SQLErrText.c_str());
}

void AddCostLines(Transaction& s, int lines) {
  // The same totals whatever the number of lines: ZJE 12000, SHJE 10000.
  const Decimal zje = *(D("12000").Divide(Decimal(lines)));
  const Decimal shje = *(D("10000").Divide(Decimal(lines)));
  gf_begin_transaction(s);
  for (int i = 1; i <= lines; ++i) {
    const std::string category = (i % 10 < 9 ? "0" : "") + std::to_string(i % 10 + 1);
    Run(s,
        "INSERT INTO NB_ZYZLXMMX (DJLSH, JZXH, FYXH, XMLX, FYGB, FYMC, ZJE, SHJE)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {Djlsh(lines), i, std::to_string(1000 + i % 97), 1, category, "item", zje, shje});
  }
  gf_commit_transaction(s);
}

Transaction& Session() {
  static Transaction* session = [] {
    Transaction& s = AppContext::ForThisThread().sqlca();
    s.DBMS = "SQLITE";
    s.Database = DbPath();
    s.Connect();
    if (Status created = CreateSchema(s); !created.ok()) {
      std::fprintf(stderr, "schema: %s\n", created.message().c_str());
    }
    Run(s,
        "INSERT INTO NB_BCFAXGYSB (XGYS, YSLX, XGYS_QZSQL1, XGYS_QZSQL2, XSKZ) VALUES"
        " ('F1', 1, '1', '1', 0)");
    Run(s,
        "INSERT INTO NB_BCFAXGYSB (XGYS, YSLX, XGYS_QZSQL1, XGYS_QZSQL2, XSKZ) VALUES"
        " ('NL', 2, 'x', 'SELECT COUNT(*) FROM NB_BXJL WHERE GRBH = ''@grbh''', 1)");
    for (int policy : {1, kPolicy}) {
      for (const char* factor : {"F1", "NL"}) {
        Run(s, "INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (?, ?)", {policy, factor});
      }
      Run(s, "INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH, CSFALJBD) VALUES (?, ?, ?, ?)",
          {policy, kYear, "1", "NL:1;"});
    }
    Run(s,
        "INSERT INTO CS_BCQFX_FDLJ (ZHND, ZCCSBH, CSFABH, SCFX, QFXJSGS, LJQFX, FDLJBL,"
        " BCFWJELJGS) VALUES (?, ?, '1', 1, '@F1 * 300', 0, 1, ?)",
        {kYear, kPolicy, "f_getzyljje_gr(2009, \"C1\", \"P1\", 2)"});
    const std::vector<std::vector<Value>> bands = {
        {D("0"), D("3000"), D("0.5"), Value()},
        {D("3000"), D("10000"), D("0.6"), "if(@shje > 8000, @base + 0.05, @base)"},
        {D("10000"), D("50000"), D("0.7"), Value()}};
    for (const auto& b : bands) {
      Run(s,
          "INSERT INTO CS_BCBL (ND, ZCCSBH, CSFABH, JEXX, JESX, BXBL, JSGS, YXBJ)"
          " VALUES (?, ?, '1', ?, ?, ?, ?, 1)",
          {kYear, kPolicy, b[0], b[1], b[2], b[3]});
    }
    Run(s,
        "INSERT INTO CS_BCXE (ZHND, ZCCSBH, CSFABH, ZYFDJE, JSGS, YXBJ, XETYPE)"
        " VALUES (?, ?, '1', ?, '@base * @F1', 1, 1)",
        {kYear, kPolicy, D("20000")});
    Run(s,
        "INSERT INTO NB_TSBCLCKZ (XH, KBCORBC, ORDERBY, ZHND, ZCBH, ZCFABH, ZJBZ, JSGS, JECODE,"
        " JEMC) VALUES (1, 2, 1, ?, ?, '1', 1, '@F1 * 10', 60, 'adjust')",
        {kYear, kPolicy});
    Run(s,
        "INSERT INTO NB_SFMXZFBL (XMXH, XMLX, CSFABH, ZFBL, XETYPE, XE, XEBL) VALUES"
        " ('01', 3, '1', 0, 2, 500, 0.5), ('02', 3, '1', 0, 1, 800, 0)");
    Run(s,
        "INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, ZHLX, MLZYFYZE, ZYZLCS, ZYFYZE)"
        " VALUES ('C1', 'P1', ?, 1, 3000, 1, 3500)",
        {kYear});
    Run(s,
        "INSERT INTO NB_BXJL (BXID, ZHND, ICKH, GRBH, BXLX, BXZT, KSMC, ZJJE, ZFJE, XZJJ)"
        " VALUES (1, ?, 'C1', 'P1', 2, 4, '1', 3000, 500, 1200)",
        {kYear});
    for (int lines : {100, 1000, 10000}) {
      Run(s,
          "INSERT INTO NB_ZYZLINFO (DJLSH, ICKH, GRBH, ZHND, JZLX, JBLB, DJZT)"
          " VALUES (?, 'C1', 'P1', ?, '2', 2, 0)",
          {Djlsh(lines), kYear});
      AddCostLines(s, lines);
    }
    return &s;
  }();
  return *session;
}

s_hospital_fyjs Record(int lines) {
  s_hospital_fyjs r;
  r.bxid = 500000 + lines;
  r.djlsh = Djlsh(lines);
  r.ickh = "C1";
  r.grbh = "P1";
  r.zhnd = kYear;
  r.jglb = "1";
  return r;
}

void BM_Fyyjs(benchmark::State& state) {
  Transaction& s = Session();
  const int lines = static_cast<int>(state.range(0));
  for (auto _ : state) {
    s_hospital_fyjs record = Record(lines);
    const int result = gf_fyyjs(s, D("12000"), D("10000"), std::nullopt, kPolicy, 2, record);
    if (result != 1) state.SkipWithError(record.as_out.c_str());
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_Fyyjs)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The five formulas of one computation, as the band and cap functions hand
// them on (their own placeholders already replaced), on the claim's factor
// set and with the component's functions.
void BM_FormulasOfOneClaim(benchmark::State& state) {
  Transaction& s = Session();
  DataSet factors = std::move(create_factor_set(s)).value();
  factors.Retrieve({Value(kPolicy)});
  s_xgys_data key;
  key.grbh = "P1";
  key.ickh = "C1";
  key.zhnd = kYear;
  load_factor_values(s, factors, key, 2);
  CompensationFunctions functions(s);
  const std::pair<const char*, int> formulas[] = {
      {"@F1 * 300", kFormulaPlaces},
      {"f_getzyljje_gr(2009, \"C1\", \"P1\", 2)", kFormulaPlaces},
      {"if(12200 > 8000, 0.6 + 0.05, 0.6)", kBandRatioPlaces},
      {"20000 * @F1", kCapPlaces},
      {"@F1 * 10", kFormulaPlaces},
  };
  for (auto _ : state) {
    for (const auto& [text, places] : formulas) {
      Decimal v = evaluate_formula(factors, text, places, &functions.registry());
      benchmark::DoNotOptimize(v);
    }
  }
}
BENCHMARK(BM_FormulasOfOneClaim)->Unit(benchmark::kMillisecond);

// Keeps the fastest repetition of each run, in CPU time... and wall time:
// the computation commits its lines, so part of it is the disk's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        const std::string name = r.benchmark_name();
        const double t = r.GetAdjustedRealTime();
        auto [it, fresh] = times_.emplace(name, t);
        if (!fresh && t < it->second) it->second = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace zanq

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zanq::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double t100 = reporter.Time("BM_Fyyjs/100");
  const double t1000 = reporter.Time("BM_Fyyjs/1000");
  const double t10000 = reporter.Time("BM_Fyyjs/10000");
  const double formulas = reporter.Time("BM_FormulasOfOneClaim");
  if (t100 > 0 && t1000 > 0 && t10000 > 0) {
    std::printf("gf_fyyjs 1000 lines / 100 lines   = %.2f\n", t1000 / t100);
    std::printf("gf_fyyjs 10000 lines / 1000 lines = %.2f (goal: at most 11)\n", t10000 / t1000);
    if (formulas > 0) {
      std::printf(
          "formulas' share of gf_fyyjs: %.1f%% (100 lines), %.1f%% (1000), %.1f%% (10000)\n",
          100 * formulas / t100, 100 * formulas / t1000, 100 * formulas / t10000);
    }
  }
  benchmark::Shutdown();
  zanq::AppContext::EndForThisThread();
  std::filesystem::remove_all(std::filesystem::path(zanq::DbPath()).parent_path());
  return 0;
}
