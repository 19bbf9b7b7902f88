// The cost of a cost detail upload (f_uploadfyxx, the whole request:
// parsing, connecting, the request log, pricing, the lines and the header
// totals) against a bare INSERT of the same rows into the same table in one
// transaction, for 1 000 and 10 000 lines, on one SQLite file in one run.
// Prints the per-line ratio upload/insert for both sizes, and how a
// 10 000-line upload compares with ten 1 000-line uploads.
//
// Lines cycle through 50 drug and 50 service codes, each with a self-pay
// ratio row, as a stay's lines repeat a few dozen items.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/scramble.h"
#include "common/unit_of_work.h"
#include "core/n_qelm_dll.h"
#include "platform/db/transaction.h"
#include "platform/text/ini_file.h"
#include "schema/create_schema.h"

namespace {

using zanq::Decimal;
using zanq::Transaction;
using zanq::Value;

// Compares a full upload request with plain inserts of ready-made rows, both on the database that
// Setup() builds once. Each iteration of either benchmark first takes a new registration from
// NewRegistration(), with the timer paused, and then times only its own work. The codes written by
// Setup(), by Request() and by the bare insert are formed alike from a number below kCodes, so the
// three must change together. RatioReporter collects the times by name and size, and main prints
// the ratios before it deletes the directory.
constexpr int kCodes = 50;

// The first call empties and creates the directory, and later calls only return its path. The
// process id in the name keeps concurrent runs apart.
const std::filesystem::path& Dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("zanq_bench_upload_" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::string DbPath() { return (Dir() / "bench.db").string(); }

// The check session: schema, catalog, ratios and the registrations.
Transaction& Setup() {
  // Runs once, on the first call, and the session is never deleted, so the returned reference
  // stays valid for the whole process.
  static Transaction* t = [] {
    auto* s = new Transaction();
    s->DBMS = "SQLITE";
    s->Database = DbPath();
    s->Connect();
    // The tables must exist before the inserts below can fill them.
    zanq::Status created = zanq::CreateSchema(*s);
    if (!created.ok()) std::fprintf(stderr, "schema: %s\n", created.message().c_str());
    zanq::gf_begin_transaction(*s);
    s->Execute("INSERT INTO NB_GRZH (ICKH, GRBH, ZHND) VALUES ('C1', 'G1', 2009)");
    s->Execute(
        "INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH, CSFALJBD) VALUES (1, 2009, 'A', '')");
    // Each number yields a drug code and a service code, such as Y7 and F7. The ratio row repeats
    // the code with XMLX 1 for a drug and 2 for a service, the same pairing the bare insert
    // writes.
    for (int i = 0; i < kCodes; ++i) {
      const std::string code = std::to_string(i);
      s->Execute("INSERT INTO NB_YPML (YPXH, FYGB) VALUES (?, 'XY')", {"Y" + code});
      s->Execute("INSERT INTO NB_YLSF (FYXH, FYGB) VALUES (?, 'ZL')", {"F" + code});
      s->Execute(
          "INSERT INTO NB_SFMXZFBL (XMXH, XMLX, CSFABH, ZFBL, XETYPE, XE, XEBL) "
          "VALUES (?, 1, 'A', 0.1, 1, 10, 0.5)",
          {"Y" + code});
      s->Execute(
          "INSERT INTO NB_SFMXZFBL (XMXH, XMLX, CSFABH, ZFBL, XETYPE, XE, XEBL) "
          "VALUES (?, 2, 'A', 0.2, 2, 100, 0.6)",
          {"F" + code});
    }
    zanq::gf_commit_transaction(*s);
    if (s->SQLCode != 0) std::fprintf(stderr, "setup: %s\n", s->SQLErrText.c_str());

    // The profile is written under a relative name, so this change of directory puts qelm.ini
    // beside the database and lets it be deleted with it. It affects the whole process, and main
    // undoes it before the cleanup.
    std::filesystem::current_path(Dir());
    const std::string section = "database";
    (void)zanq::WriteProfileString("qelm.ini", section, "DBMS", "SQLITE");
    (void)zanq::WriteProfileBytes("qelm.ini", section, "Database", zanq::gf_encode(DbPath()));
    for (const char* key :
         {"ServerName", "LogId", "LogPassword", "DbParm", "UserId", "DatabasePassword"}) {
      (void)zanq::WriteProfileBytes("qelm.ini", section, key, zanq::gf_encode(""));
    }
    (void)zanq::WriteProfileString("qelm.ini", section, "Lock", "");
    return s;
  }();
  return *t;
}

// A fresh outpatient registration of hospital H1 with its empty header.
long NewRegistration() {
  // Shared by both benchmarks, all sizes and all repetitions, so no two iterations write their
  // lines under the same DJLSH.
  static long next = 1;
  Transaction& s = Setup();
  const std::string djlsh = std::to_string(next);
  s.Execute(
      "INSERT INTO NB_MZZLINFO (DJLSH, GRBH, ZHND, JGMC, DJZT) VALUES (?, 'G1', 2009, 'H1', 0)",
      {djlsh});
  s.Execute("INSERT INTO NB_BXJL_YJS (DJLSH, BXLX, ZJJE, ZFJE) VALUES (?, 1, 0, 0)", {djlsh});
  // Returns the number just inserted and moves on: the first call returns 1 and leaves 2 for the
  // next.
  return next++;
}

// Half drug lines, half service lines.
std::string Request(long djid, int lines) {
  std::string drugs, services;
  for (int i = 0; i < lines; ++i) {
    const std::string code = std::to_string(i % kCodes);
    // Starts with the quote that closes the attribute left open by the text before it, and ends
    // the element. Both branches below must therefore stop inside an attribute value.
    const std::string common = "\" amount=\"2\" price=\"12\" totalPrices=\"24\" icode=\"H" + code +
                               "\" billdate=\"2009-03-04\" lsh=\"CF" + std::to_string(i) +
                               "\" iname=\"item " + code + "\"/>";
    if (i % 2 == 0) {
      drugs += "<item oCode=\"Y" + code + "\" oName=\"drug " + code +
               "\" spec=\"0.25g\" Ypjx=\"tablet\" Ypzyfs=\"1" + common;
    } else {
      services += "<item oCode=\"F" + code + "\" oName=\"service " + code + common;
    }
  }
  return "<Command><ExtendHeader/><Body><xmldata djid=\"" + std::to_string(djid) +
         "\" yybh=\"H1\" operator=\"op\" czlx=\"1\" jzlx=\"1\"><expenditure><YPDATA>" + drugs +
         "</YPDATA><FYDATA>" + services + "</FYDATA></expenditure></xmldata></Body></Command>";
}

// Setup() is called ahead of the loop so that building the schema never counts as upload time.
void BM_Upload(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  Setup();
  zanq::n_qelm_dll service;
  for (auto _ : state) {
    state.PauseTiming();
    // Every upload gets its own registration, so none adds to the lines of an earlier one. Making
    // it and building the XML happen while the timer is paused.
    std::string in = Request(NewRegistration(), lines);
    std::string out;
    state.ResumeTiming();
    service.f_uploadfyxx(in, out);
    state.PauseTiming();
    // Success is read from the answer text: without code="1" the whole answer becomes the
    // benchmark's error message.
    if (out.find("code=\"1\"") == std::string::npos) state.SkipWithError(out.c_str());
    state.ResumeTiming();
  }
  // Counts lines rather than requests, so the reported rate is lines per second and can be
  // compared across sizes.
  state.SetItemsProcessed(state.iterations() * lines);
}

// The same rows, values ready, inserted through the session in one
// transaction.
void BM_BareInsert(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  Transaction& s = Setup();
  const std::string sql =
      "INSERT INTO NB_MZZLXMMX (DJLSH, CFLSH, JZXH, FYXH, XMLX, FYGB, FYMC, YPGG, YPJX, XMDJ, "
      "DJXE, ZFBL, XMSL, ZJE, SHJE, YYXMBH, JZSJ, FS, SCSJ, INAME) VALUES (?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  // The same day as the billdate in Request(), so both benchmarks store the same billing date.
  const zanq::DateTime billed = *zanq::DateTime::FromDate(2009, 3, 4);
  const zanq::DateTime now = zanq::DateTime::Now();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string djlsh = std::to_string(NewRegistration());
    std::vector<std::vector<Value>> rows;
    rows.reserve(static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i) {
      const std::string code = std::to_string(i % kCodes);
      const bool drug = i % 2 == 0;
      // The values must follow the column list of the statement above, 20 for 20 placeholders. The
      // amounts agree with each other: quantity 2 at price 12 makes 24, and 2 at 10 makes 20.
      rows.push_back({djlsh,
                      "CF" + std::to_string(i),
                      i + 1,
                      (drug ? "Y" : "F") + code,
                      drug ? 1 : 2,
                      drug ? "XY" : "ZL",
                      (drug ? "drug " : "service ") + code,
                      drug ? "0.25g" : "",
                      drug ? "tablet" : "",
                      Decimal(12),
                      Decimal(10),
                      *Decimal::Parse("0.1"),
                      Decimal(2),
                      Decimal(24),
                      Decimal(20),
                      "H" + code,
                      billed,
                      drug ? Value(Decimal(1)) : Value(),
                      now,
                      "item " + code});
    }
    state.ResumeTiming();
    // Begin and commit are both timed, so the bare figure includes the cost of making the rows
    // durable as one unit.
    zanq::gf_begin_transaction(s);
    for (const std::vector<Value>& row : rows) s.Execute(sql, row);
    zanq::gf_commit_transaction(s);
    if (s.SQLCode != 0) state.SkipWithError(s.SQLErrText.c_str());
  }
  state.SetItemsProcessed(state.iterations() * lines);
}

// The sizes become part of the run names, as in BM_Upload/1000, which PrintRatios() looks up as
// text. A changed size must be changed there too.
BENCHMARK(BM_Upload)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareInsert)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Keeps the fastest real time per iteration of each benchmark and size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        // Function name and argument together form the key, so the two sizes of one benchmark stay
        // apart.
        const std::string name = r.run_name.function_name + "/" + r.run_name.args;
        // Given in the run's own unit. All runs here are registered in milliseconds, so the unit
        // cancels out in the ratios.
        const double t = r.GetAdjustedRealTime();
        auto [it, fresh] = times_.emplace(name, t);
        if (!fresh && t < it->second) it->second = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Zero stands for a run that was filtered out or failed, and PrintRatios() skips any ratio that
  // needs it.
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }
  void PrintRatios() const {
    for (const char* size : {"1000", "10000"}) {
      double upload = Time(std::string("BM_Upload/") + size);
      double insert = Time(std::string("BM_BareInsert/") + size);
      // Both runs handle the same number of lines, so the ratio of whole times is also the ratio
      // per line: 60 ms against 20 ms prints 3.00.
      if (upload > 0 && insert > 0) {
        std::printf("%5s lines: upload/insert per line = %.2f\n", size, upload / insert);
      }
    }
    double small = Time("BM_Upload/1000");
    double large = Time("BM_Upload/10000");
    if (small > 0 && large > 0) {
      // Shows how the cost grows with size: 700 ms against 10 times 60 ms prints 1.17, and a value
      // above 1 means that a line costs more in the larger upload.
      std::printf("10000-line upload / ten 1000-line uploads = %.2f\n", large / (10 * small));
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  // Setup() moved the process into the directory, so it steps out before the directory is removed.
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(Dir());
  return 0;
}
