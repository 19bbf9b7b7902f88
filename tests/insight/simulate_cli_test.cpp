// zanq simulate as an operator runs it, on a year of the demo family's
// claims: the report in its three formats, the refusals and their exit
// codes, Ctrl-C in the middle of a run, and the database as it was after
// each.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "common/server_time.h"
#include "demo/demo_data.h"
#include "insight/simulation_year.h"
#include "schema/tables.h"
#include "support/service_fixture.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child runs
// in the test's own environment.
extern char** environ;

namespace zanq {
namespace {

using testing::CliRun;
using testing::RunZanq;

// Each test starts from the demo data and twelve settled visits drawn with seed 7. The number 12
// in the expected reports and progress lines comes from here.
class SimulateCliTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // GoogleTest does not leave this function when the base SetUp skips or fails, so it must
    // return by itself before using the database.
    if (IsSkipped() || HasFatalFailure()) return;
    const DateTime today = gf_server_date(check()).Date();
    year_ = std::to_string(today.year());
    Result<int> rows = demo::SeedDemoData(check(), today.year());
    ASSERT_TRUE(rows.ok()) << rows.error();
    Status settled =
        testing::SettleVisits(service(), check(), testing::GenerateVisits(7, 12, today));
    ASSERT_TRUE(settled.ok()) << settled.message();
  }

  std::string Dir() { return db().dir(); }

  // Writes the file into the database's directory and returns its path, ready to follow --change.
  std::string ChangeFile(const std::string& name, const std::string& text) {
    const std::string path = Dir() + "/" + name;
    testing::WriteWholeFile(path, text);
    return path;
  }

  // Every row of every table as sorted text, and on SQLite the file's bytes.
  std::vector<std::string> Snapshot() {
    std::vector<std::string> rows;
    for (const schema::TableDef& table : schema::Tables()) {
      if (table.name == "LOG_BAKE") continue;
      Result<RowSet> set = check().Query("SELECT * FROM " + std::string(table.name));
      // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
      // A failed table is reported and then passed over.
      EXPECT_TRUE(set.ok()) << table.name;
      if (!set.ok()) continue;
      for (const auto& row : set->rows) {
        std::string line(table.name);
        // The table name in front keeps equal rows of different tables apart, and NULL is spelled
        // out so that it differs from an empty text.
        for (const Value& v : row) line += "|" + (v.is_null() ? "NULL" : v.as_text());
        rows.push_back(line);
      }
    }
    // A SELECT without ORDER BY promises no order, so unsorted rows could differ between two
    // snapshots of the same data.
    std::sort(rows.begin(), rows.end());
    if (!db().sqlite_path().empty()) {
      // What is committed, in the file itself: the write-ahead log moved
      // in first, so a later checkpoint (the command's connection closing)
      // finds nothing of before to move.
      check().ExecuteImmediate("PRAGMA wal_checkpoint(TRUNCATE)");
      EXPECT_EQ(check().SQLCode, 0) << check().SQLErrText;
      rows.push_back(testing::ReadWholeFile(db().sqlite_path()));
    }
    return rows;
  }

  // Names the first rows that differ.
  void ExpectUnchanged(const std::vector<std::string>& before) {
    const std::vector<std::string> after = Snapshot();
    // Equality alone decides the result; the differences below serve only the failure message.
    if (after == before) return;
    std::vector<std::string> gone, added;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::back_inserter(gone));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    // Cut to 300 bytes because on SQLite an element can be the whole database file.
    ADD_FAILURE() << "the database changed: " << gone.size() << " rows gone, first "
                  << (gone.empty() ? "" : gone[0].substr(0, 300)) << "; " << added.size()
                  << " rows added, first " << (added.empty() ? "" : added[0].substr(0, 300));
  }

  std::string year_;
};

TEST_P(SimulateCliTest, ReportsInEveryFormatAndRefusesWhatItMayNotRun) {
  // Taken once before all the runs and compared once at the end, so it covers the successful
  // reports as well as the refusals.
  const std::vector<std::string> before = Snapshot();
  // One change for policy 3 and one for policy 2. The comment line at the top is not a statement,
  // which is why the report must count 2.
  const std::string band =
      ChangeFile("band.sql",
                 "-- the county stays' 70% band at 60%\n"
                 "UPDATE CS_BCBL SET BXBL = 0.6 WHERE ZCCSBH = 3 AND CSFABH = '302' AND JEXX = 0;\n"
                 "UPDATE CS_BCQFX_FDLJ SET QFXJSGS = '5' WHERE ZCCSBH = 2 AND CSFABH = '202';\n");
  const std::vector<std::string> run = {"simulate", "--dir",    Dir(), "--year",
                                        year_,      "--change", band,  "--quiet"};

  const CliRun text = RunZanq(run);
  ASSERT_EQ(text.exit_code, 0) << text.err;
  // With --quiet even the progress lines must be missing from standard error.
  EXPECT_EQ(text.err, "");
  EXPECT_NE(text.out.find("已结算未退费补偿记录 12 笔, 政策变更语句 2 条"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("变化最大的补偿记录\nBXID "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\n    "), std::string::npos) << "no claim says why:\n" << text.out;
  EXPECT_NE(text.out.find(" → "), std::string::npos) << text.out;

  std::vector<std::string> csv_run = run;
  csv_run.insert(csv_run.end(), {"--format", "csv"});
  const CliRun csv = RunZanq(csv_run);
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  // rfind with position 0 tests for a prefix: the header must come first and be followed directly
  // by the hospital section.
  EXPECT_EQ(csv.out.rfind("section,name,claims,total_charges,paid_before,paid_after,difference,"
                          "share,note\nhospital,",
                          0),
            0u)
      << csv.out;
  EXPECT_NE(csv.out.find("\nclaim,"), std::string::npos);

  std::vector<std::string> html_run = run;
  html_run.insert(html_run.end(), {"--format", "html"});
  const CliRun html = RunZanq(html_run);
  ASSERT_EQ(html.exit_code, 0) << html.err;
  EXPECT_EQ(html.out.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.out.find("<svg"), std::string::npos);
  EXPECT_EQ(html.out.find("<script"), std::string::npos);

  // With no change: the reproduction check, every claim reproduced.
  const CliRun same = RunZanq({"simulate", "--dir", Dir(), "--year", year_, "--quiet"});
  ASSERT_EQ(same.exit_code, 0) << same.err;
  EXPECT_NE(same.out.find("未能复现的补偿记录\n(无)"), std::string::npos) << same.out;

  // The exit codes tell the causes apart: 1 for a change that is not allowed or fails, 2 for a
  // wrong option, 3 for a change file that is not there. In the first case a permitted UPDATE
  // precedes the refused DELETE, so the final comparison also shows that the UPDATE was not kept.
  // The third writes a permitted table, so its refusal comes from executing it.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    const char* message;  // part of standard error
  } refused[] = {
      {"a write to a claim table",
       {"simulate", "--dir", Dir(), "--year", year_, "--change",
        ChangeFile("claims.sql", "UPDATE CS_BCBL SET BXBL = 1;\nDELETE FROM NB_BXJL;")},
       1,
       "zanq simulate: 变更文件第2条语句不允许: 写入的表NB_BXJL不是补偿政策表\n"},
      {"transaction control",
       {"simulate", "--dir", Dir(), "--year", year_, "--change",
        ChangeFile("commit.sql", "COMMIT;")},
       1,
       "不允许事务控制语句"},
      {"a statement the database refuses",
       {"simulate", "--dir", Dir(), "--year", year_, "--change",
        ChangeFile("bad.sql", "UPDATE CS_BCBL SET BXBL = 1000000000000000000000")},
       1,
       "变更文件第1条语句执行失败"},
      {"no such change file",
       {"simulate", "--dir", Dir(), "--year", year_, "--change", Dir() + "/none.sql"},
       3,
       "zanq simulate: "},
      {"bad format",
       {"simulate", "--dir", Dir(), "--year", year_, "--format", "xml"},
       2,
       "--format"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const CliRun r = RunZanq(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  ExpectUnchanged(before);
}

// Runs zanq with standard error read through a pipe: sends SIGINT once the
// first progress line is there, and returns the exit code and everything
// written on standard error.
CliRun InterruptAfterFirstProgress(const std::vector<std::string>& args) {
  CliRun run;
  int err[2];
  if (pipe(err) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard error is of interest, and the report cannot block on an output nobody reads.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The child needs only the writing end, which is now its standard error.
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<std::string> argv_text = {testing::ZanqPath()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argv_text, so that vector must be complete before the first is taken
  // and must live until the spawn.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its copy of the writing end. While it is open, read never reports the
  // end of the file and the loop would run until the deadline.
  close(err[1]);
  if (spawned != 0) {
    close(err[0]);
    return run;
  }
  bool sent = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{err[0], POLLIN, 0};
    // Wakes up every 200 ms so that the deadline is checked even when the child writes nothing. A
    // timeout or an interrupted call just tries again.
    if (poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = read(err[0], buf, sizeof buf);
    if (n <= 0) break;
    run.err.append(buf, static_cast<size_t>(n));
    // Searches everything read so far, because a progress line may arrive in two pieces. `sent`
    // limits it to one signal, as from a single Ctrl-C.
    if (!sent && run.err.find(" claims, ") != std::string::npos) {
      kill(pid, SIGINT);
      sent = true;
    }
  }
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is reported as in a shell: SIGINT is 2, giving 130. A command that did not
  // handle Ctrl-C would therefore not pass for the expected exit code 1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

TEST_P(SimulateCliTest, CtrlCMidRunStopsWithAMessageAndKeepsNothing) {
  const std::vector<std::string> before = Snapshot();
  // A factor of both policies whose value takes a while to read: the run
  // is still going when the first claim's progress shows.
  const std::string slow = ChangeFile(
      "slow.sql",
      "INSERT INTO NB_BCFAXGYSB (XGYS, YSLX, XGYS_QZSQL1, XGYS_QZSQL2, XSKZ) VALUES ('SLOW', 2,"
      " 'SELECT COUNT(*) FROM NB_XMMX a, NB_XMMX b, NB_XMMX c, NB_XMMX d',"
      " 'SELECT COUNT(*) FROM NB_XMMX a, NB_XMMX b, NB_XMMX c, NB_XMMX d', 0);\n"
      "INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (2, 'SLOW');\n"
      "INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (3, 'SLOW');\n");
  // Runs without --quiet, since the helper waits for a progress line before it sends the signal.
  const CliRun r =
      InterruptAfterFirstProgress({"simulate", "--dir", Dir(), "--year", year_, "--change", slow});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("/ 12 claims, "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("zanq simulate: interrupted; nothing was kept\n"), std::string::npos)
      << r.err;
  // Had the last claim been reached, the signal would have come too late and the test would prove
  // nothing about a run cut short.
  EXPECT_EQ(r.err.find("12 / 12 claims"), std::string::npos) << "the run was not interrupted";
  // The change file's three inserts must be gone too, not only the results of the claims.
  ExpectUnchanged(before);
}

// Supplies the databases that the TEST_P bodies above run on.
ZANQ_INSTANTIATE_DB_TEST(SimulateCliTest);

}  // namespace
}  // namespace zanq
