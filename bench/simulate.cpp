// The policy what-if on a year of 1 000 and of 10 000 settled claims of 20
// cost lines each, on the demo county's policy (per-category limits, ratio
// bands, caps, a deductible), against the pre-settlement computation
// gf_fyyjs of the same claims in the same run.
//
// Each year is a SQLite file of its own: the demo data, a family of four
// for every 20 claims, and the claims themselves, alternately an
// outpatient visit at the township clinic and an inpatient stay at the
// county hospital, written as settlement leaves them (header, cost lines
// marked with the claim, account totals). The simulation runs with no
// change (the work is the same with one).
//
// The baseline computes the same claims with gf_fyyjs and the arguments the
// replay gives it, each claim's lines unsettled as at its pre-settlement,
// inside a unit that is rolled back (the engine's own units become
// savepoints, as in the simulation) on the connection as the simulation
// sets it for its unit, so the ratio is what the replay adds to the
// computation.
//
// Printed after the runs:
//   per claim: simulation ÷ gf_fyyjs         (goal ≤ 1.5)
//   linearity: 10 000 claims ÷ (10 × 1 000)   (goal ≈ 1)
// each the best of three repetitions, interleaved.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/unit_of_work.h"
#include "demo/demo_data.h"
#include "engine/presettlement_compute.h"
#include "insight/policy_simulation.h"
#include "platform/db/driver.h"
#include "ratio_reporter.h"
#include "schema/create_schema.h"
#include "settlement/claim_accounts.h"

namespace zanq {
namespace {

constexpr int kYear = 2026;
constexpr int kLines = 20;
constexpr int kBaselineClaims = 1000;

Decimal D(const char* text) { return *Decimal::Parse(text); }

// A catalog line of a hospital: code, category, price, self-paid share and
// the price limit (0 none).
struct Item {
  const char* code;
  const char* category;
  int xmlx;  // 1 drug, 2 service item
  const char* price;
  const char* self_pay;
  const char* limit;
};
const Item kTownship[] = {
    {"1001", "01", 1, "12.50", "0", "0"}, {"1003", "01", 1, "18.60", "0.1", "0"},
    {"1201", "02", 1, "9.80", "0", "0"},  {"3001", "05", 2, "10.00", "0", "0"},
    {"3002", "05", 2, "8.00", "0", "0"},  {"3003", "04", 2, "15.00", "0", "0"}};
const Item kCounty[] = {
    {"1101", "01", 1, "8.50", "0.1", "0"}, {"1102", "01", 1, "2.80", "0", "0"},
    {"1103", "01", 1, "4.60", "0", "0"},   {"1104", "01", 1, "45.00", "1", "0"},
    {"3004", "07", 2, "25.00", "0", "0"},  {"3005", "08", 2, "12.00", "0", "0"},
    {"3006", "06", 2, "680.00", "0", "0"}, {"3007", "06", 2, "420.00", "0", "0"},
    {"3003", "04", 2, "15.00", "0", "0"},  {"3008", "03", 2, "260.00", "0", "200"},
    {"3009", "03", 2, "120.00", "0", "0"}};

void Run(Transaction& s, const std::string& sql, const std::vector<Value>& params = {}) {
  s.Execute(sql, params);
  if (s.SQLCode != 0) {
    std::fprintf(stderr, "setup: %s: %s\n", sql.c_str(), s.SQLErrText.c_str());
    std::exit(1);
  }
}

std::string Person(int family, int member) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "9%07d%02d", family, member);
  return buf;
}
std::string Card(int family) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "9%07d", family);
  return buf;
}

void AddFamilies(Transaction& s, int families) {
  for (int f = 0; f < families; ++f) {
    Run(s,
        "INSERT INTO NB_JTZH (ICKH, ZHND, JTZHYE, ZHZT, MZFYZE, MLMZFYZE, MZBXJE, ZYFYZE,"
        " MLZYFYZE, ZYBXJE, LJZYCS, QTFYZE, QTBXJE) VALUES (?, ?, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
        {Card(f), kYear});
    for (int m = 1; m <= 4; ++m) {
      Run(s,
          "INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, XM, ZHLX, ZHZT, DQZT, LXZH, MZFYZE, MLMZFYZE,"
          " MZBXJE, MZZLCS, MZMZBCJE, ZYFYZE, MLZYFYZE, ZYBXJE, ZYZLCS, MZZYBCJE, LJZYTS)"
          " VALUES (?, ?, ?, 'p', 1, 1, '1', 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
          {Card(f), Person(f, m), kYear});
    }
  }
}

// Claim n: a person of family n / 20, outpatient at the township clinic
// when n is even, else a stay at the county hospital; 20 lines drawn in
// turn from the hospital's catalog, 1 to 3 units each.
void AddClaim(Transaction& s, int n) {
  const bool inpatient = n % 2 == 1;
  const int family = n / 20;
  const std::string grbh = Person(family, 1 + n % 4);
  const std::string ickh = Card(family);
  const std::string djlsh = std::to_string(100000 + n);
  const long long bxid = n + 1;
  const Item* items = inpatient ? kCounty : kTownship;
  const int count = inpatient ? 11 : 6;
  Run(s,
      std::string("INSERT INTO ") + (inpatient ? "NB_ZYZLINFO" : "NB_MZZLINFO") +
          " (DJLSH, ICKH, GRBH, ZHND, JZLX, JBLB, DJZT, JGLB, JGMC) VALUES (?, ?, ?, ?, ?, 0, 3,"
          " ?, ?)",
      {djlsh, ickh, grbh, kYear, inpatient ? "2" : "1", inpatient ? "2" : "1",
       inpatient ? demo::kCountyHospital : demo::kTownshipClinic});
  Decimal zje_sum, shje_sum;
  for (int k = 1; k <= kLines; ++k) {
    const Item& item = items[(n + k) % count];
    const Decimal quantity(1 + (n + k) % 3);
    const Decimal price = D(item.price);
    const Decimal limit = D(item.limit);
    const Decimal zje = (quantity * price).Round(2);
    const Decimal unit = limit.Sign() > 0 && price > limit ? limit : price;
    const Decimal shje = (quantity * unit * (Decimal(1) - D(item.self_pay))).Round(2);
    zje_sum += zje;
    shje_sum += shje;
    Run(s,
        std::string("INSERT INTO ") + (inpatient ? "NB_ZYZLXMMX" : "NB_MZZLXMMX") +
            " (DJLSH, JZXH, FYXH, XMLX, FYGB, FYMC, XMDJ, XMSL, ZJE, SHJE, ZFBL, BXID)"
            " VALUES (?, ?, ?, ?, ?, 'item', ?, ?, ?, ?, ?, ?)",
        {djlsh, k, item.code, item.xmlx, item.category, price, quantity, zje, shje,
         D(item.self_pay), bxid});
  }
  const Decimal paid = (shje_sum * D("0.5")).Round(2);
  Run(s,
      "INSERT INTO NB_BXJL (BXID, DJLSH, ICKH, GRBH, ZHND, BXLX, BXZT, KSMC, TBCLB, ZJJE, ZFJE,"
      " XZSHJE, BXJE, XZJJ, YQJJ, ZFDJE, DJRQ) VALUES (?, ?, ?, ?, ?, ?, 4, '1', ?, ?, ?, ?, ?, ?,"
      " 0, 0, ?)",
      {bxid, djlsh, ickh, grbh, kYear, inpatient ? 2 : 1, inpatient ? 4 : 1, zje_sum,
       zje_sum - shje_sum, shje_sum, paid, paid,
       DateTime::FromCivil({kYear, 1, 1, 0, 0, 0})->AddMillis(1000LL * n)});
  settlement_detail::ClaimAmounts amounts;
  amounts.fyze = zje_sum;
  amounts.xzshje = shje_sum;
  amounts.bxje = paid;
  if (settlement_detail::ApplyClaimToAccounts(s, amounts, inpatient ? 2 : 1, +1, kYear, ickh, grbh,
                                              nullptr) != 0) {
    std::fprintf(stderr, "setup: accounts: %s\n", s.SQLErrText.c_str());
    std::exit(1);
  }
}

// A year of `claims` claims in a file of its own, made once per process.
Transaction& Year(int claims) {
  static std::map<int, std::unique_ptr<Transaction>> years;
  std::unique_ptr<Transaction>& session = years[claims];
  if (session) return *session;
  auto dir = std::filesystem::temp_directory_path() /
             ("zanq_bench_simulate_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / ("year" + std::to_string(claims) + ".db")).string();
  std::filesystem::remove(path);
  if (Status made = CreateSqliteDatabase(path); !made.ok()) {
    std::fprintf(stderr, "create %s: %s\n", path.c_str(), made.message().c_str());
    std::exit(1);
  }
  session = std::make_unique<Transaction>();
  Transaction& s = *session;
  s.DBMS = "SQLITE";
  s.Database = path;
  s.Connect();
  if (s.SQLCode != 0) {
    std::fprintf(stderr, "connect %s: %s\n", path.c_str(), s.SQLErrText.c_str());
    std::exit(1);
  }
  if (Status created = CreateSchema(s); !created.ok()) {
    std::fprintf(stderr, "schema: %s\n", created.message().c_str());
    std::exit(1);
  }
  if (Result<int> seeded = demo::SeedDemoData(s, kYear); !seeded.ok()) {
    std::fprintf(stderr, "demo data: %s\n", seeded.error().c_str());
    std::exit(1);
  }
  gf_begin_transaction(s);
  AddFamilies(s, (claims + 19) / 20);
  for (int n = 0; n < claims; ++n) AddClaim(s, n);
  gf_commit_transaction(s);
  return s;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Simulate(benchmark::State& state) {
  const int claims = static_cast<int>(state.range(0));
  Transaction& s = Year(claims);
  insight::SimulationOptions options;
  options.year = kYear;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Result<insight::SimulationResult> r = insight::SimulateYear(s, options);
    state.SetIterationTime(Seconds(start));
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    if (static_cast<int>(r->claims.size()) != claims) {
      state.SkipWithError("not every claim was computed");
      break;
    }
    for (const insight::ClaimOutcome& c : r->claims) {
      if (!c.failure.empty()) {
        state.SkipWithError(c.failure.c_str());
        break;
      }
    }
  }
}
BENCHMARK(BM_Simulate)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// gf_fyyjs on the first 1 000 claims of a year, with what the replay hands
// it: the lines' totals and the claim's stored header values.
void Fyyjs(benchmark::State& state, bool held) {
  Transaction& s = Year(static_cast<int>(state.range(0)));
  struct Claim {
    std::string djlsh, grbh, ickh, jglb;
    long long bxid;
    int bxlx, tbclb;
    Decimal zjje, zfje, total, compensable;
  };
  std::vector<Claim> claims;
  Result<RowSet> rows = s.Query(
      "SELECT b.DJLSH, b.GRBH, b.ICKH, b.BXLX, b.TBCLB, b.ZJJE, b.ZFJE, b.BXID FROM NB_BXJL b"
      " WHERE b.BXID <= ? ORDER BY b.BXID",
      {kBaselineClaims});
  for (const std::vector<Value>& r : rows->rows) {
    Claim c{r[0].as_text(), r[1].as_text(), r[2].as_text(), "", 0, 0, 0, {}, {}, {}, {}};
    c.bxid = r[7].as_integer().value_or(0);
    c.bxlx = static_cast<int>(r[3].as_integer().value_or(0));
    c.tbclb = static_cast<int>(r[4].as_integer().value_or(0));
    c.zjje = r[5].as_decimal().value_or(Decimal());
    c.zfje = r[6].as_decimal().value_or(Decimal());
    c.jglb = c.bxlx == 2 ? "2" : "1";
    std::optional<Decimal> total, compensable;
    s.SelectInto(std::string("SELECT SUM(ZJE), SUM(SHJE) FROM ") +
                     (c.bxlx == 2 ? "NB_ZYZLXMMX" : "NB_MZZLXMMX") + " WHERE DJLSH = ?",
                 {c.djlsh}, {&total, &compensable});
    c.total = total.value_or(Decimal());
    c.compensable = compensable.value_or(Decimal());
    claims.push_back(std::move(c));
  }
  for (auto _ : state) {
    std::optional<HeldUnitOfWork> unit;
    if (held) {
      // The connection as the simulation holds its unit.
      for (const std::string& large : s.dialect().LargeUnitStatements()) Run(s, large);
      unit.emplace(s);
    }
    double seconds = 0;
    for (const Claim& c : claims) {
      // The claim's lines unsettled, as at its pre-settlement (not timed).
      Run(s,
          std::string("UPDATE ") + (c.bxlx == 2 ? "NB_ZYZLXMMX" : "NB_MZZLXMMX") +
              " SET BXID = NULL WHERE DJLSH = ?",
          {c.djlsh});
      s_hospital_fyjs record;
      record.bxid = static_cast<int32_t>(std::stol(c.djlsh));
      record.djlsh = c.djlsh;
      record.ickh = c.ickh;
      record.grbh = c.grbh;
      record.zhnd = kYear;
      record.bczhlb = c.tbclb;
      record.fyze = c.zjje;
      record.ztje = c.zfje;
      record.jglb = c.jglb;
      const auto start = std::chrono::steady_clock::now();
      const int result = gf_fyyjs(s, c.total, c.compensable, std::nullopt,
                                  c.bxlx == 2 ? kInpatientPolicy : kOutpatientPolicy, 2, record);
      seconds += Seconds(start);
      if (result != 1) {
        state.SkipWithError(record.as_out.c_str());
        break;
      }
      benchmark::DoNotOptimize(record);
      if (!held) {
        Run(s,
            std::string("UPDATE ") + (c.bxlx == 2 ? "NB_ZYZLXMMX" : "NB_MZZLXMMX") +
                " SET BXID = ? WHERE DJLSH = ?",
            {c.bxid, c.djlsh});
      }
    }
    state.SetIterationTime(seconds);
  }
}

void BM_Fyyjs(benchmark::State& state) { Fyyjs(state, true); }
// As the pre-settlement service runs it: the engine's own units commit.
void BM_FyyjsCommitting(benchmark::State& state) { Fyyjs(state, false); }
BENCHMARK(BM_Fyyjs)->Arg(1000)->Arg(10000)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_FyyjsCommitting)
    ->Arg(10000)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zanq

int main(int argc, char** argv) {
  zanq::RatioReporter reporter;
  if (!zanq::RunInterleaved(argc, argv, reporter)) return 1;
  const double small = reporter.Nanos("BM_Simulate/1000/iterations:1/repeats:3/manual_time");
  const double large = reporter.Nanos("BM_Simulate/10000/iterations:1/repeats:3/manual_time");
  const double baseline = reporter.Nanos("BM_Fyyjs/10000/iterations:1/repeats:3/manual_time");
  const double committing =
      reporter.Nanos("BM_FyyjsCommitting/10000/iterations:1/repeats:3/manual_time");
  if (small > 0 && large > 0 && baseline > 0) {
    const double per_claim = large / 10000;
    const double per_fyyjs = baseline / zanq::kBaselineClaims;
    std::printf("simulation per claim (10000 claims)         %10.1f us\n", per_claim / 1000);
    std::printf("gf_fyyjs per claim (same claims, same run)  %10.1f us\n", per_fyyjs / 1000);
    std::printf("per claim: simulation / gf_fyyjs            %10.2f   (goal <= 1.5)\n",
                per_claim / per_fyyjs);
    std::printf("linearity: 10000 claims / (10 x 1000)       %10.2f   (goal ~ 1)\n",
                large / (10 * small));
    if (committing > 0) {
      std::printf("gf_fyyjs per claim, its units committing    %10.1f us\n",
                  committing / zanq::kBaselineClaims / 1000);
      std::printf("per claim: simulation / committing gf_fyyjs %10.2f\n",
                  per_claim / (committing / zanq::kBaselineClaims));
    }
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                              ("zanq_bench_simulate_" + std::to_string(::getpid())));
  return 0;
}
