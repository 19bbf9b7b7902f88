// The cost of the database session over SQLite's own prepared-statement API,
// on the same file in the same run: a single-row SELECT by key and a
// single-row INSERT. Prints session/raw ratios at the end.
//
// Inserts run inside a transaction committed every kInsertBatch rows on both
// sides, so the figure shows the statement path rather than the disk's sync.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "common/unit_of_work.h"
#include "platform/db/transaction.h"

namespace {

using zanq::Decimal;
using zanq::Transaction;

// Times the same two statements through a Transaction and through a bare sqlite3 handle, both open
// on one temporary file. Session() creates the file, the tables and the rows of k, and Raw() calls
// it first, so a filtered run may start with either side. The benchmarks hand their times to
// RatioReporter, and main prints the two ratios once they have all run, then removes the
// directory.
constexpr int kRows = 10'000;
// Both insert loops must use the same batch size, or the cost of the commits would weigh
// differently on the two sides of the ratio.
constexpr int kInsertBatch = 1'000;

// Worked out once, on the first call. The process id in the name keeps concurrent runs apart, and
// remove_all clears what an earlier process with the same id left behind.
const std::string& DbPath() {
  static const std::string path = [] {
    auto dir = std::filesystem::temp_directory_path() /
               ("zanq_bench_session_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return (dir / "bench.db").string();
  }();
  return path;
}

// Connects and fills the tables on the first call; later calls return the same object. It is never
// deleted, so the reference stays valid until the process ends.
Transaction& Session() {
  static Transaction* t = [] {
    auto* s = new Transaction();
    s->DBMS = "SQLITE";
    s->Database = DbPath();
    s->Connect();
    s->ExecuteImmediate(
        "CREATE TABLE IF NOT EXISTS k (id INTEGER PRIMARY KEY, name VARCHAR(20), "
        "amount DECIMAL(12,2));"
        "CREATE TABLE IF NOT EXISTS ins_session (id INTEGER, name VARCHAR(20), amount "
        "DECIMAL(12,2));"
        "CREATE TABLE IF NOT EXISTS ins_raw (id INTEGER, name VARCHAR(20), amount "
        "DECIMAL(12,2))");
    zanq::gf_begin_transaction(*s);
    // Ids run from 1 to kRows without gaps, the range the SELECT benchmarks draw their keys from.
    for (int i = 1; i <= kRows; ++i) {
      s->Execute("INSERT INTO k VALUES (?, ?, ?)",
                 {i, "name" + std::to_string(i), *Decimal::Parse("12.34")});
    }
    zanq::gf_commit_transaction(*s);
    if (s->SQLCode != 0) std::fprintf(stderr, "setup failed: %s\n", s->SQLErrText.c_str());
    return s;
  }();
  return *t;
}

// NOMUTEX leaves out SQLite's own locking of the connection, so only one thread at a time may use
// this handle.
sqlite3* Raw() {
  static sqlite3* db = [] {
    Session();  // creates the file and its tables
    sqlite3* d = nullptr;
    sqlite3_open_v2(DbPath().c_str(), &d,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The session holds a second connection to the same file, so a locked database is retried for
    // up to 10 seconds instead of failing at once.
    sqlite3_busy_timeout(d, 10'000);
    sqlite3_exec(d, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    return d;
  }();
  return db;
}

void BM_SelectByKey_Session(benchmark::State& state) {
  Transaction& t = Session();
  int64_t key = 0;
  for (auto _ : state) {
    std::optional<std::string> name;
    std::optional<Decimal> amount;
    // The key cycles through the whole table: 0 gives id 1, 9999 gives id 10000, and 10000 starts
    // again at id 1.
    t.SelectInto("SELECT name, amount FROM k WHERE id = ?", {key % kRows + 1}, {&name, &amount});
    if (t.SQLCode != 0) state.SkipWithError(t.SQLErrText.c_str());
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(amount);
    ++key;
  }
}

void BM_SelectByKey_Raw(benchmark::State& state) {
  sqlite3* db = Raw();
  sqlite3_stmt* stmt = nullptr;
  // Prepared once, outside the timed loop, so the raw figure holds only bind, step, column reads
  // and reset. The persistent flag tells SQLite that the statement will be kept and reused.
  sqlite3_prepare_v3(db, "SELECT name, amount FROM k WHERE id = ?", -1, SQLITE_PREPARE_PERSISTENT,
                     &stmt, nullptr);
  int64_t key = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(stmt, 1, key % kRows + 1);
    if (sqlite3_step(stmt) != SQLITE_ROW) state.SkipWithError("no row");
    // The text pointer belongs to SQLite and lasts only until the next step or reset, so the name
    // is copied before the second step below.
    std::string name(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                     sqlite3_column_bytes(stmt, 0));
    double amount = sqlite3_column_double(stmt, 1);
    // Same contract as SELECT ... INTO: a second row would be an error.
    if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError("several rows");
    // A statement that has been stepped must be reset before it accepts new bindings.
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(amount);
    ++key;
  }
  sqlite3_finalize(stmt);
}

void BM_InsertRow_Session(benchmark::State& state) {
  Transaction& t = Session();
  const Decimal amount = *Decimal::Parse("12.34");
  const std::string name = "inserted";
  int64_t i = 0;
  zanq::gf_begin_transaction(t);
  for (auto _ : state) {
    t.Execute("INSERT INTO ins_session (id, name, amount) VALUES (?, ?, ?)",
              {static_cast<long long>(i), name, amount});
    if (t.SQLCode != 0) state.SkipWithError(t.SQLErrText.c_str());
    // The commit falls inside the timed loop, so its cost is spread over the batch: i going from
    // 999 to 1000 commits and opens the next transaction.
    if (++i % kInsertBatch == 0) {
      zanq::gf_commit_transaction(t);
      zanq::gf_begin_transaction(t);
    }
  }
  // Closes the last, usually partial batch: after 2,500 rows, 500 are still pending here.
  zanq::gf_commit_transaction(t);
}

void BM_InsertRow_Raw(benchmark::State& state) {
  sqlite3* db = Raw();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v3(db, "INSERT INTO ins_raw (id, name, amount) VALUES (?, ?, ?)", -1,
                     SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  const std::string name = "inserted";
  int64_t i = 0;
  // IMMEDIATE takes the write lock now rather than at the first insert, so the session's own
  // transaction must be finished by this point.
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    sqlite3_bind_int64(stmt, 1, i);
    sqlite3_bind_text(stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(stmt, 3, 12.34);
    if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_reset(stmt);
    if (++i % kInsertBatch == 0) {
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(stmt);
}

BENCHMARK(BM_SelectByKey_Session);
BENCHMARK(BM_SelectByKey_Raw);
BENCHMARK(BM_InsertRow_Session);
BENCHMARK(BM_InsertRow_Raw);

// Keeps each benchmark's time per iteration for the ratios. Run with
// --benchmark_repetitions=N to compare the best of N.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The first run of a name creates the entry and later ones only lower it: 40, 35, 38 leaves 35.
  // Aggregates such as mean and median are not iteration runs and stay out.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // The fastest repetition, in CPU time: the least disturbed by other
      // work on the machine and by the disk (WAL checkpoints land at random
      // points of the insert runs).
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        const std::string name = r.run_name.function_name;
        const double t = r.GetAdjustedCPUTime();
        auto [it, fresh] = times_.emplace(name, t);
        if (!fresh && t < it->second) it->second = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints nothing when a filter left out either side or when the raw time is zero, which also
  // avoids dividing by it.
  void PrintRatio(const char* what, const std::string& session, const std::string& raw) const {
    auto s = times_.find(session);
    auto r = times_.find(raw);
    if (s == times_.end() || r == times_.end() || r->second <= 0) return;
    std::printf("%-24s session/raw = %.2f\n", what, s->second / r->second);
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
  reporter.PrintRatio("select one row by key", "BM_SelectByKey_Session", "BM_SelectByKey_Raw");
  reporter.PrintRatio("insert one row", "BM_InsertRow_Session", "BM_InsertRow_Raw");
  benchmark::Shutdown();
  // The parent of bench.db is the directory DbPath() made for this process alone.
  std::filesystem::remove_all(std::filesystem::path(DbPath()).parent_path());
  return 0;
}
