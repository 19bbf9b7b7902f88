// gf_get_max under concurrency: two processes drawing from one counter at
// the same time on a real server must never receive the same identifier.
// The row lock of the counter's UPDATE is what serialises them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/identity.h"
#include "platform/db/transaction.h"
#include "support/test_db.h"

namespace zanq {
namespace {

constexpr int kProcesses = 2;
constexpr int kDrawsPerProcess = 500;

// Exit codes of a drawing child.
constexpr int kChildOk = 0;
constexpr int kChildNoStart = 10;
constexpr int kChildNoConnect = 11;
constexpr int kChildWriteFailed = 12;

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::vector<int64_t> ReadAll(int fd) {
  std::vector<int64_t> values;
  int64_t v = 0;
  size_t have = 0;
  char* p = reinterpret_cast<char*>(&v);
  for (;;) {
    ssize_t n = read(fd, p + have, sizeof(v) - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
    if (have == sizeof(v)) {
      values.push_back(v);
      have = 0;
    }
  }
  return values;
}

// The child: waits for the start signal, connects its own session, draws
// single identifiers and writes each one (or -1) to `out`. Never returns.
[[noreturn]] void DrawInChild(testing::TestDatabase& db, int start_fd, int out_fd) {
  char go = 0;
  if (read(start_fd, &go, 1) != 1) _exit(kChildNoStart);
  Transaction session;
  db.FillSession(session);
  session.Connect();
  if (session.SQLCode != 0) _exit(kChildNoConnect);
  for (int i = 0; i < kDrawsPerProcess; ++i) {
    int64_t id = gf_get_max(session, "NB_BXJL", 1L);
    if (!WriteAll(out_fd, &id, sizeof(id))) _exit(kChildWriteFailed);
  }
  session.Disconnect();
  // _exit: the child must not run the parent's destructors (which would
  // drop the test schema) or flush its copy of gtest's output.
  _exit(kChildOk);
}

TEST(GfGetMaxConcurrency, TwoProcessesNeverShareAnIdentifier) {
  if (!testing::TestOdbcConnectString()) {
    GTEST_SKIP() << "ZANQ_TEST_ODBC not set: PostgreSQL tests skipped";
  }
  testing::TestDatabase db(testing::kPostgresBackend);
  ASSERT_TRUE(db.status().ok()) << db.status().message();
  {
    std::unique_ptr<Transaction> s = db.Connect();
    ASSERT_TRUE(s->connected()) << s->SQLErrText;
    // The counter table as the schema defines it (TNAME is its key). The
    // counter exists beforehand: two clients creating a missing counter at
    // once may both insert it, which is a different, documented outcome.
    s->ExecuteImmediate(
        "create table GY_IDENTITY (TNAME varchar(50) not null primary key, VALUE integer, "
        "ORIGIN_VALUE integer, INC_VALUE integer)");
    ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;
    s->Execute(
        "insert into GY_IDENTITY (TNAME, VALUE, ORIGIN_VALUE, INC_VALUE) values (?, ?, ?, ?)",
        {Value("NB_BXJL"), Value(0), Value(1), Value(1)});
    ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;
    s->Disconnect();
  }

  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  std::vector<int> outputs;
  for (int p = 0; p < kProcesses; ++p) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0) << "fork failed";
    if (pid == 0) {
      close(start[1]);
      close(out[0]);
      DrawInChild(db, start[0], out[1]);
    }
    close(out[1]);
    children.push_back(pid);
    outputs.push_back(out[0]);
  }
  close(start[0]);
  // Both children are connected-to-be and blocked on the pipe: release them
  // together so that their draws overlap.
  const char go[kProcesses] = {};
  ASSERT_TRUE(WriteAll(start[1], go, sizeof(go)));
  close(start[1]);

  std::vector<std::vector<int64_t>> drawn;
  for (int fd : outputs) {
    drawn.push_back(ReadAll(fd));
    close(fd);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child " << pid << " did not exit normally";
    EXPECT_EQ(WEXITSTATUS(status), kChildOk) << "child " << pid;
  }

  std::set<int64_t> distinct;
  for (size_t p = 0; p < drawn.size(); ++p) {
    SCOPED_TRACE("process " + std::to_string(p));
    ASSERT_EQ(drawn[p].size(), static_cast<size_t>(kDrawsPerProcess));
    EXPECT_THAT(drawn[p], ::testing::Each(::testing::Gt(0)));  // no draw failed (-1)
    distinct.insert(drawn[p].begin(), drawn[p].end());
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kProcesses * kDrawsPerProcess));
  EXPECT_EQ(*distinct.begin(), 1);
  EXPECT_EQ(*distinct.rbegin(), kProcesses * kDrawsPerProcess);

  std::unique_ptr<Transaction> s = db.Connect();
  std::optional<int64_t> value;
  s->SelectInto("select VALUE from GY_IDENTITY where TNAME = ?", {Value("NB_BXJL")}, {&value});
  ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;
  EXPECT_EQ(value, kProcesses * kDrawsPerProcess);
}

}  // namespace
}  // namespace zanq
