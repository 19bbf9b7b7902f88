// The cost of a drug catalog download of 50 000 items (f_getypml, the whole
// request: parsing, connecting, the request log, the hospital's class, the
// factor list and every ratio row read once, the catalog query, the XML
// rows and their text) against raw sqlite3 stepping through the same two
// reads (the catalog select and the ratio rows), each column read as text,
// on one SQLite file. Every item has an outpatient and an inpatient ratio
// row. Repetitions are interleaved; the best of each is kept. Prints the
// time per catalog row and the ratio download/raw.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/scramble.h"
#include "common/unit_of_work.h"
#include "core/n_qelm_dll.h"
#include "platform/db/transaction.h"
#include "platform/text/ini_file.h"
#include "ratio_reporter.h"
#include "schema/create_schema.h"

namespace {

using zanq::Transaction;

// Sets both the rows that Setup inserts and the counts that the raw read must return: 50 000
// catalog rows and, at two per item, 100 000 ratio rows.
constexpr int kItems = 50'000;

// The static is filled on the first call, so the directory is emptied and made once per process
// and later calls just return the path. The process id in the name keeps concurrent runs apart;
// remove_all clears what an earlier process with the same id may have left.
const std::filesystem::path& Dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("zanq_bench_catalog_" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::string DbPath() { return (Dir() / "bench.db").string(); }

// Zero padding makes text order equal numeric order up to 999999, which ORDER BY YPXH relies on:
// 42 gives "Y000042", ahead of "Y000100".
std::string Code(int i) {
  char code[16];
  std::snprintf(code, sizeof code, "Y%06d", i);
  return code;
}

// Both benchmarks call this before their timed loops. The work sits in the initializer of a
// static, so whichever runs first builds the database and the other finds it ready.
void Setup() {
  static bool done = [] {
    Transaction s;
    s.DBMS = "SQLITE";
    s.Database = DbPath();
    s.Connect();
    zanq::Status created = zanq::CreateSchema(s);
    if (!created.ok()) std::fprintf(stderr, "schema: %s\n", created.message().c_str());
    // One unit of work spans all the inserts, about 150 000 of them; outside a unit each would be
    // a transaction of its own and set-up would take far longer.
    zanq::gf_begin_transaction(s);
    s.Execute("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB) VALUES ('H1', 'hospital', 'A')");
    for (const char* factor : {"JGLB", "JZLX"}) {
      s.Execute("INSERT INTO NB_BCFAXGYSB (XGYS, XSKZ) VALUES (?, 1)", {factor});
      s.Execute("INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (1, ?)", {factor});
    }
    // This row and the next differ in CSFABH and in the JZLX value. Each CSFABH occurs once here,
    // so the raw query's join yields exactly one row per ratio row.
    s.Execute(
        "INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH, CSFALJBD) VALUES"
        " (1, 2024, 'P1', 'JGLB:A;JZLX:1;')");
    s.Execute(
        "INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH, CSFALJBD) VALUES"
        " (1, 2024, 'P2', 'JGLB:A;JZLX:2;')");
    for (int i = 0; i < kItems; ++i) {
      const std::string code = Code(i);
      s.Execute(
          "INSERT INTO NB_YPML (YPXH, YPMC, TYMC, BCXMDL, YPDW, YPGG, YPJX, ZFPB, NBBH, PYDM,"
          " VERSION) VALUES (?, ?, ?, 'XY', 'box', '0.25g*24', 'tablet', '0', ?, 'ASPL', 'V1')",
          {code, "药品" + code, "通用名" + code, "N" + code});
      s.Execute(
          "INSERT INTO NB_SFMXZFBL (XMXH, XMLX, CSFABH, ZFBL, XETYPE, XE) VALUES"
          " (?, 1, 'P1', 0.1, 0, 0)",
          {code});
      s.Execute(
          "INSERT INTO NB_SFMXZFBL (XMXH, XMLX, CSFABH, ZFBL, XETYPE, XE) VALUES"
          " (?, 1, 'P2', 0.2, 1, 30)",
          {code});
    }
    zanq::gf_commit_transaction(s);
    if (s.SQLCode != 0) std::fprintf(stderr, "setup: %s\n", s.SQLErrText.c_str());
    s.Disconnect();

    // The INI file is named by a relative path, so the working directory has to change before it
    // is written and stay there while the service runs.
    std::filesystem::current_path(Dir());
    const std::string section = "database";
    (void)zanq::WriteProfileString("qelm.ini", section, "DBMS", "SQLITE");
    (void)zanq::WriteProfileBytes("qelm.ini", section, "Database", zanq::gf_encode(DbPath()));
    for (const char* key :
         {"ServerName", "LogId", "LogPassword", "DbParm", "UserId", "DatabasePassword"}) {
      (void)zanq::WriteProfileBytes("qelm.ini", section, key, zanq::gf_encode(""));
    }
    (void)zanq::WriteProfileString("qelm.ini", section, "Lock", "");
    return true;
  }();
  (void)done;
}

void BM_CatalogDownload(benchmark::State& state) {
  Setup();
  zanq::n_qelm_dll service;
  const std::string request =
      "<Command><Body><xmldata operator=\"op\" yybh=\"H1\" downtype=\"1\"/></Body></Command>";
  size_t answer_bytes = 0;
  for (auto _ : state) {
    // Fresh strings on each pass keep one call's input and answer from reaching the next.
    std::string in = request;
    std::string out;
    service.f_getypml(in, out);
    answer_bytes = out.size();
    if (out.find("code=\"1\"") == std::string::npos)
      state.SkipWithError(out.substr(0, 300).c_str());
  }
  state.counters["answer_MB"] = static_cast<double>(answer_bytes) / 1e6;
  state.SetItemsProcessed(state.iterations() * kItems);
}

// Steps through `sql`, reading every column as text; returns the rows.
long StepAll(sqlite3* db, const char* sql) {
  // Returns -1 when the statement can't be prepared, a value that no expected count equals, so the
  // caller's check catches it too.
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return -1;
  long rows = 0;
  size_t bytes = 0;
  const int columns = sqlite3_column_count(stmt);
  // Any result other than a row ends the loop, an error included; a read cut short shows up as a
  // low count.
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      // The text is fetched before its length, because sqlite3_column_bytes then reports the size
      // of the converted text. A null pointer stands for SQL NULL and adds nothing.
      const unsigned char* text = sqlite3_column_text(stmt, c);
      if (text != nullptr) bytes += static_cast<size_t>(sqlite3_column_bytes(stmt, c));
    }
    ++rows;
  }
  sqlite3_finalize(stmt);
  benchmark::DoNotOptimize(bytes);
  return rows;
}

void BM_RawSqlite(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    // Opening and closing stay inside the timed loop because the download's time includes
    // connecting as well.
    sqlite3* db = nullptr;
    sqlite3_open_v2(DbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    long items = StepAll(db,
                         "SELECT YPXH, YPMC, TYMC, BCXMDL, YPDW, YPGG, YPJX, ZFPB, NBBH, PYDM,"
                         " VERSION FROM NB_YPML ORDER BY YPXH");
    long ratios =
        StepAll(db,
                "SELECT NB_SFMXZFBL.XMXH, NB_SFMXZFBL.ZFBL, NB_SFMXZFBL.XETYPE, NB_SFMXZFBL.XE,"
                " NB_BCFASJDETAIL.CSFALJBD FROM NB_SFMXZFBL JOIN NB_BCFASJDETAIL"
                " ON NB_BCFASJDETAIL.CSFABH = NB_SFMXZFBL.CSFABH"
                " WHERE NB_BCFASJDETAIL.ZCCSBH = 1 AND NB_SFMXZFBL.XMLX = 1"
                " ORDER BY NB_SFMXZFBL.XMXH, NB_SFMXZFBL.CSFABH");
    sqlite3_close_v2(db);
    if (items != kItems || ratios != 2 * kItems) state.SkipWithError("raw read failed");
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// Repetitions(5) adds "/repeats:5" to the benchmark's name, and main looks the results up by that
// full name, so the two must change together.
BENCHMARK(BM_CatalogDownload)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_RawSqlite)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  zanq::RatioReporter reporter;
  if (!zanq::RunInterleaved(argc, argv, reporter)) return 1;
  reporter.PrintRatio("catalog download / raw sqlite3 reads", "BM_CatalogDownload/repeats:5",
                      "BM_RawSqlite/repeats:5");
  reporter.PrintPerItem("catalog download, per catalog row", "BM_CatalogDownload/repeats:5",
                        kItems);
  benchmark::Shutdown();
  // Setup made Dir() the working directory, so the process steps out of it before the tree is
  // deleted.
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(Dir());
  return 0;
}
