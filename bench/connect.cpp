// The cost of connecting, per request. On SQLite and (when ZANQ_TEST_ODBC
// names a server) PostgreSQL in one run, on the demo database:
//
//   request, pooled      a pre-settlement (FybxYjs_Zan) through is_execute,
//                        the INI file's ConnectionPool=1
//   request, unpooled    the same with ConnectionPool=0: two physical
//                        connects and disconnects per request
//   request, held open   the same on connections and statements held open
//                        by hand: the session keeps its physical
//                        connections (the INI file's login and the stored
//                        login) itself and takes them back at each connect,
//                        without the pool, its lock or its probe
//                        (Transaction::set_hold_connections), as a program
//                        that connects once and keeps its session would
//   connect, pooled      f_connect + f_disconnect alone, pooled: what the
//                        request pays for its connection through the pool
//   raw open+close       the driver's own open and close of the database,
//                        without the component (sqlite3_open_v2 /
//                        SQLDriverConnect), for scale
//
// Every request still does what connecting means to the component (the
// session's settings read from the INI file, the switch to the stored
// login, the operation log rows of connect and disconnect): held open by
// hand only the physical connections are kept. Printed: request pooled /
// held open (goal <= 1.3) and unpooled / pooled. Each figure is the best of
// several interleaved repetitions.
//
// Then one more pre-settlement is counted, statement by statement: the
// statements sent, the units of work (opened, committed, rolled back), the
// writes outside a unit (each its own transaction), the reads of the
// server's time and of the system parameters. The counted request is
// bracketed by the lines "counted request: begin/end" on stderr, so that
// `strace -f -e trace=write,fsync,fdatasync` can count the fsyncs between
// them.
//
//   zanq_bench_connect [--rounds R] [--requests N] [--list] [--profile N]
//
// --profile N: only N pooled requests after the set-up, no figures, for
// perf or callgrind.

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/message_bus.h"
#include "core/n_qelm_dll.h"
#include "demo/demo_data.h"
#include "demo/demo_lifecycle.h"
#include "platform/db/connection_pool.h"
#include "platform/desktop/desktop.h"
#include "platform/text/datetime.h"
#include "platform/text/ini_file.h"
#include "platform/xml/xml_document.h"
#include "schema/create_schema.h"
#include "support/service_fixture.h"
#include "support/test_db.h"

namespace zanq {
namespace {

using Clock = std::chrono::steady_clock;

double MillisPer(int n, const std::function<void()>& one) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < n; ++i) one();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / n;
}

std::string Code(const std::string& reply) {
  CommandMessage message;
  if (!message.ParseFromString(reply).ok()) return "";
  XmlDocument doc;
  if (!doc.LoadXml(message.GetMessage()).ok()) return "";
  return doc.document_element().GetAttribute("code").value_or("");
}

void SetPool(bool on) {
  for (const char* ini : {"qelm.ini", "qelm_zan.ini"}) {
    (void)WriteProfileString(ini, "database", "ConnectionPool", on ? "1" : "0");
  }
  ConnectionPool::Shared().Clear();
}

// What one request sends, as the statement observer sees it.
struct Counts {
  std::atomic<long> statements{0}, begins{0}, commits{0}, rollbacks{0}, autocommit_writes{0},
      server_time_reads{0}, parameter_reads{0};
};
Counts counts;
bool list_statements = false;  // --list: print every statement of the counted request
int profile_requests = 0;      // --profile N

bool StartsWithNoCase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return true;
}

void CountStatement(std::string_view sql, bool in_unit) {
  if (list_statements) {
    std::printf("  %s %.*s\n", in_unit ? "[unit]" : "      ", static_cast<int>(sql.size()),
                sql.data());
  }
  if (sql == "BEGIN") {
    ++counts.begins;
    return;
  }
  if (sql == "COMMIT") {
    ++counts.commits;
    return;
  }
  if (sql == "ROLLBACK") {
    ++counts.rollbacks;
    return;
  }
  ++counts.statements;
  if (!in_unit && (StartsWithNoCase(sql, "INSERT") || StartsWithNoCase(sql, "UPDATE") ||
                   StartsWithNoCase(sql, "DELETE"))) {
    ++counts.autocommit_writes;
  }
  if (sql.find("V_SYSDATE") != std::string_view::npos) ++counts.server_time_reads;
  if (sql.find("FROM GY_XTCS") != std::string_view::npos) ++counts.parameter_reads;
}

void CountOneRequest(const std::string& backend, const std::function<void()>& send) {
  counts.statements = counts.begins = counts.commits = counts.rollbacks = 0;
  counts.autocommit_writes = counts.server_time_reads = counts.parameter_reads = 0;
  std::fprintf(stderr, "counted request: begin\n");
  SetStatementObserver(&CountStatement);
  send();
  SetStatementObserver(nullptr);
  std::fprintf(stderr, "counted request: end\n");
  std::printf(
      "%-9s one request: %ld statements, units %ld opened / %ld committed / %ld rolled back, "
      "%ld writes outside a unit, %ld server time reads, %ld parameter reads\n",
      backend.c_str(), counts.statements.load(), counts.begins.load(), counts.commits.load(),
      counts.rollbacks.load(), counts.autocommit_writes.load(), counts.server_time_reads.load(),
      counts.parameter_reads.load());
}

struct Figures {
  double pooled = 1e300, unpooled = 1e300, held = 1e300, connect = 1e300, raw = 1e300;
};

bool RunBackend(const std::string& backend, int rounds, int requests) {
  testing::TestDatabase db(backend);
  if (!db.status().ok()) {
    std::fprintf(stderr, "%s: %s\n", backend.c_str(), db.status().message().c_str());
    return false;
  }
  std::unique_ptr<Transaction> reader = db.Connect();
  if (!CreateSchema(*reader).ok() || !demo::SeedDemoData(*reader, DateTime::Now().year()).ok() ||
      !testing::SeedStoredLogin(db, *reader).ok()) {
    std::fprintf(stderr, "%s: cannot set the demo database up: %s\n", backend.c_str(),
                 reader->SQLErrText.c_str());
    return false;
  }
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(db.dir());
  (void)testing::WriteServiceIni(db, "qelm.ini");
  (void)testing::WriteServiceIni(db, "qelm_zan.ini");

  // The demo's lifecycle leaves registrations behind; a pre-settlement of
  // one of them that answers 1 is the request measured.
  n_qelm_dll service;
  demo::DemoReport report = demo::RunDemoLifecycle(service, *reader);
  std::string request;
  for (const demo::DemoVisit& visit : report.visits) {
    for (const demo::DemoStep& step : visit.steps) {
      if (step.command != "FybxYjs_Zan" || step.request.empty()) continue;
      std::string in = step.request, out;
      (void)service.is_execute(in, out);
      if (Code(out) == "1") request = step.request;
    }
  }
  if (request.empty()) {
    std::fprintf(stderr, "%s: no pre-settlement of the demo answers 1 again\n", backend.c_str());
    std::filesystem::current_path(previous);
    return false;
  }
  auto send = [&] {
    std::string in = request, out;
    (void)service.is_execute(in, out);
    if (Code(out) != "1") {
      std::fprintf(stderr, "%s: the pre-settlement answered %s\n", backend.c_str(), out.c_str());
      std::exit(1);
    }
  };
  auto connect_pair = [&] {
    if (service.f_connect("qelm.ini", "database", "", "bench") != 1) {
      std::fprintf(stderr, "%s: f_connect failed: %s\n", backend.c_str(), service.is_out.c_str());
      std::exit(1);
    }
    service.f_disconnect();
  };
  std::function<void()> raw;
  if (db.is_postgres()) {
    raw = [cs = db.connect_string()] {
      SQLHENV env;
      SQLHDBC dbc;
      SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
      SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
      SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
      SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0,
                                      nullptr, SQL_DRIVER_NOPROMPT);
      if (!SQL_SUCCEEDED(rc)) std::exit(1);
      SQLDisconnect(dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
      SQLFreeHandle(SQL_HANDLE_ENV, env);
    };
  } else {
    raw = [path = db.sqlite_path()] {
      sqlite3* h = nullptr;
      if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::exit(1);
      }
      sqlite3_close(h);
    };
  }

  if (profile_requests > 0) {
    SetPool(true);
    for (int i = 0; i < profile_requests; ++i) send();
    std::filesystem::current_path(previous);
    ConnectionPool::Shared().Clear();
    return true;
  }

  Figures best;
  for (int r = 0; r < rounds; ++r) {
    SetPool(true);
    send();  // warm the pool
    best.pooled = std::min(best.pooled, MillisPer(requests, send));
    best.connect = std::min(best.connect, MillisPer(requests, connect_pair));
    SetPool(false);
    best.unpooled = std::min(best.unpooled, MillisPer(requests, send));
    service.sqlca().set_hold_connections(true);
    send();  // connect the held connections
    best.held = std::min(best.held, MillisPer(requests, send));
    service.sqlca().set_hold_connections(false);
    best.raw = std::min(best.raw, MillisPer(requests, raw));
  }
  SetPool(true);
  std::printf("%-9s request pooled %8.3f ms   held open by hand %8.3f ms   unpooled %8.3f ms\n",
              backend.c_str(), best.pooled, best.held, best.unpooled);
  std::printf("%-9s connect pair pooled %7.3f ms   raw open+close %7.3f ms\n", backend.c_str(),
              best.connect, best.raw);
  std::printf("%-9s ratio pooled / held open %.2f (goal <= 1.3)   unpooled / pooled %.2f\n",
              backend.c_str(), best.pooled / best.held, best.unpooled / best.pooled);
  send();  // pooled again before the count
  CountOneRequest(backend, send);
  const PoolFigures pool = ConnectionPool::Shared().Figures();
  std::printf("%-9s pool: opened %lld reused %lld discarded %lld\n", backend.c_str(),
              static_cast<long long>(pool.opened), static_cast<long long>(pool.reused),
              static_cast<long long>(pool.discarded));
  std::filesystem::current_path(previous);
  ConnectionPool::Shared().Clear();
  return true;
}

}  // namespace
}  // namespace zanq

int main(int argc, char** argv) {
  int rounds = 5, requests = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list") == 0) zanq::list_statements = true;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--requests") == 0) requests = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--profile") == 0) zanq::profile_requests = std::atoi(argv[i + 1]);
  }
  zanq::SetDesktop(std::make_unique<zanq::HeadlessDesktop>(0, 0));
  bool ok = zanq::RunBackend(zanq::testing::kSqliteBackend, rounds, requests);
  if (zanq::testing::TestOdbcConnectString()) {
    ok = zanq::RunBackend(zanq::testing::kPostgresBackend, rounds, requests) && ok;
  } else {
    std::printf("postgres  skipped: ZANQ_TEST_ODBC not set\n");
  }
  return ok ? 0 : 1;
}
