/*
 * Checks how database connections are kept and handed out again, in two layers. The first drives a
 * ConnectionPool of its own with fake driver connections that share a FakeState, so a test can
 * break a connection while it lies idle and count prepared statements. The second runs real
 * sessions on each backend through the process-wide pool, which is emptied before each test
 * because its figures are compared. There a mark left on or read from the physical connection
 * tells whether a session got the same one again, while a separate session, check_, looks at what
 * was really committed.
 */
#include "platform/db/connection_pool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/db/dbparm.h"
#include "platform/db/transaction.h"
#include "schema/create_schema.h"
#include "support/test_db.h"

namespace zanq {
namespace {

// A connection whose statements all succeed (one row, one column) until it
// is broken; counts what it was asked.
struct FakeState {
  // Read at each Execute, not at construction, so setting it also breaks connections that already
  // lie in the pool.
  bool broken = false;
  // Counts Prepare calls that reach the driver; a statement served from the connection's own kept
  // ones leaves it unchanged.
  int prepared = 0;
  int rollbacks = 0;
};

// Execute arms a single row and Next hands it out once: after one Execute, Next gives true and
// then false. That is enough for the pool's liveness probe to succeed, and a broken state makes
// the same probe fail in Execute.
class FakeStatement : public DriverStatement {
 public:
  explicit FakeStatement(FakeState* state) : state_(state) {}
  Status Execute(const std::vector<Value>&) override {
    if (state_->broken) return Status::Error("server closed the connection");
    row_ = true;
    return Status::Ok();
  }
  Result<bool> Next() override {
    bool had = row_;
    row_ = false;
    return had;
  }
  int column_count() const override { return 1; }
  const ColumnInfo& column(int) const override { return column_; }
  Value Get(int) const override { return Value(0LL); }
  void Close() override { row_ = false; }

 private:
  FakeState* state_;
  ColumnInfo column_{"count", ValueType::kInteger};
  bool row_ = false;
};

// Prepare succeeds even when the state is broken; the failure appears only when the statement is
// executed, as with a connection whose server has gone unnoticed.
class FakeConnection : public DriverConnection {
 public:
  explicit FakeConnection(FakeState* state) : state_(state) {}
  const Dialect& dialect() const override { return Dialect::For(DialectKind::kSqlite); }
  Result<std::unique_ptr<DriverStatement>> Prepare(std::string_view) override {
    ++state_->prepared;
    return std::unique_ptr<DriverStatement>(std::make_unique<FakeStatement>(state_));
  }
  Status ExecuteImmediate(std::string_view) override { return Status::Ok(); }
  Status SetAutoCommit(bool) override { return Status::Ok(); }
  Status Commit() override { return Status::Ok(); }
  Status Rollback() override {
    ++state_->rollbacks;
    return Status::Ok();
  }

 private:
  FakeState* state_;
};

// Each call builds a separate physical connection, but those built on one state break together and
// add to the same counters.
std::unique_ptr<PhysicalConnection> Fake(FakeState* state) {
  return std::make_unique<PhysicalConnection>(std::make_unique<FakeConnection>(state));
}

// Settings with pooling on. Tests that are not about limits take the defaults, wide enough that
// neither size nor idle time closes anything.
PoolSettings On(int size = 8, int idle_seconds = 300) {
  PoolSettings s;
  s.enabled = true;
  s.size = size;
  s.idle = std::chrono::seconds(idle_seconds);
  return s;
}

TEST(ConnectionPool, GivesBackTheSameConnectionWithItsStatements) {
  ConnectionPool pool;
  FakeState state;
  auto c = Fake(&state);
  // Prepared before the connection is given away, so the statement is among those it should still
  // have when it comes back.
  ASSERT_TRUE(c->Prepare("select 1").ok());
  PhysicalConnection* raw = c.get();
  // The connection was built by the test and not opened through a session, so the opening is
  // reported by hand; the in_use figure below relies on it.
  pool.CountOpened();
  pool.Give("k", "login", std::move(c), On());
  EXPECT_EQ(pool.Figures().idle, 1);
  EXPECT_EQ(pool.Figures().in_use, 0);

  std::unique_ptr<PhysicalConnection> again = pool.Take("k", "login");
  // Comparing the address proves it is the same object and not an equal one newly made.
  ASSERT_EQ(again.get(), raw);
  const int prepared = state.prepared;  // the probe's statement included
  ASSERT_TRUE(again->Prepare("select 1").ok());
  EXPECT_EQ(state.prepared, prepared) << "a kept statement is not prepared again";
  PoolFigures f = pool.Figures();
  EXPECT_EQ(f.reused, 1);
  EXPECT_EQ(f.in_use, 1);
  EXPECT_EQ(f.idle, 0);
  // The only connection is out at this point, so a second Take for the same key has to come back
  // empty.
  EXPECT_EQ(pool.Take("k", "login"), nullptr) << "one connection is never handed out twice";
}

TEST(ConnectionPool, ABrokenConnectionIsClosedAndTheNextTried) {
  ConnectionPool pool;
  FakeState alive, broken;
  auto good = Fake(&alive);
  PhysicalConnection* good_raw = good.get();
  pool.CountOpened();
  pool.CountOpened();
  pool.Give("k", "login", std::move(good), On());
  pool.Give("k", "login", Fake(&broken), On());  // newest: tried first
  // Broken only after it was given back: the pool has to find out by itself when the connection is
  // taken. Take closes this one, goes on to the older one and so returns good_raw with one
  // connection discarded.
  broken.broken = true;

  std::unique_ptr<PhysicalConnection> taken = pool.Take("k", "login");
  EXPECT_EQ(taken.get(), good_raw);
  EXPECT_EQ(pool.Figures().discarded, 1);

  // Nothing alive left: no connection at all rather than a broken one.
  alive.broken = true;
  // The connection goes back although it is already dead; Take notices, which brings the discarded
  // figure from 1 to 2 and leaves nothing idle.
  pool.Give("k", "login", std::move(taken), On());
  EXPECT_EQ(pool.Take("k", "login"), nullptr);
  EXPECT_EQ(pool.Figures().discarded, 2);
  EXPECT_EQ(pool.Figures().idle, 0);
}

TEST(ConnectionPool, AnotherPasswordOfTheSameLoginClosesTheOldConnections) {
  ConnectionPool pool;
  FakeState state;
  pool.CountOpened();
  // The first argument is the full key with the password, the second the login without it. Take
  // compares both: the same login under another key means the password has changed, so the old
  // connection is closed, not merely passed over.
  pool.Give("login;PWD=old", "login", Fake(&state), On());
  EXPECT_EQ(pool.Take("login;PWD=new", "login"), nullptr);
  EXPECT_EQ(pool.Figures().idle, 0);
  EXPECT_EQ(pool.Figures().discarded, 1);
  // Another login's connections are not touched, nor handed out.
  pool.CountOpened();
  pool.Give("other;PWD=x", "other", Fake(&state), On());
  // This time the login differs as well, so the idle connection of "other" stays where it is and
  // the result is still null.
  EXPECT_EQ(pool.Take("login;PWD=new", "login"), nullptr);
  EXPECT_EQ(pool.Figures().idle, 1);
}

TEST(ConnectionPool, SizeAndIdleTimeBoundWhatIsKept) {
  ConnectionPool pool;
  // The pool reads this variable through the lambda, so adding to `now` makes time pass without
  // any sleeping.
  ConnectionPool::Clock::time_point now{};
  pool.set_clock([&] { return now; });
  FakeState state;
  struct Case {
    const char* name;
    PoolSettings settings;
    int given;
    std::chrono::seconds later;
    int64_t idle_after;
  };
  // The two expiry cases fix the limit on both sides: with 60 idle seconds a connection is still
  // kept after 59 and gone after exactly 60. In "over size" four are given and two remain.
  const Case cases[] = {
      {"within size", On(3, 60), 2, std::chrono::seconds(0), 2},
      {"over size", On(2, 60), 4, std::chrono::seconds(0), 2},
      {"size 0 keeps none", On(0, 60), 2, std::chrono::seconds(0), 0},
      {"expired", On(8, 60), 2, std::chrono::seconds(60), 0},
      {"not yet expired", On(8, 60), 2, std::chrono::seconds(59), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What an earlier case left idle would otherwise be counted in this one. The clock is not set
    // back, which does no harm because idle time runs from each Give.
    pool.Clear();
    for (int i = 0; i < c.given; ++i) {
      pool.CountOpened();
      pool.Give("k", "login", Fake(&state), c.settings);
    }
    now += c.later;
    // An expired connection is closed on the pool's next use.
    pool.Give("other", "other", nullptr, On(0, 60));
    EXPECT_EQ(pool.Figures().idle, c.idle_after);
  }
}

// Sessions through the process's pool, on each backend.
class PooledSessionTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from it, so it has to be asked for
    // here before db() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The pool belongs to the process and outlives a test; emptied here, so that the idle figures
    // below start from zero.
    ConnectionPool::Shared().Clear();
    check_ = db().Connect();
    ASSERT_TRUE(check_->connected()) << check_->SQLErrText;
    // The schema holds the view the liveness probe reads.
    Status created = CreateSchema(*check_);
    ASSERT_TRUE(created.ok()) << created.message();
    check_->ExecuteImmediate("CREATE TABLE POOL_T (N INTEGER)");
    ASSERT_EQ(check_->SQLCode, 0) << check_->SQLErrText;
  }
  void TearDown() override {
    // check_ is null when SetUp ended early, for instance on a skipped backend.
    if (check_) check_->Disconnect();
    check_.reset();
    DbTest::TearDown();
  }

  // The session is returned unconnected, so a test can still change its pool settings, login or
  // DBParm before Connect.
  std::unique_ptr<Transaction> Pooled() {
    auto s = std::make_unique<Transaction>();
    db().FillSession(*s);
    s->set_pool_settings(On());
    return s;
  }

  // Counts through check_, a connection other than the one under test, so rows still pending in
  // that one do not show. -1 stands for no result and matches no expected count.
  int64_t Rows() {
    std::optional<int64_t> n;
    check_->SelectInto("SELECT count(*) FROM POOL_T", {}, {&n});
    EXPECT_EQ(check_->SQLCode, 0) << check_->SQLErrText;
    return n.value_or(-1);
  }

  // Something that names the physical connection: the server process on
  // PostgreSQL; on SQLite a temporary table only its connection sees.
  std::string Mark(Transaction& s) {
    if (db().is_postgres()) {
      std::optional<std::string> pid;
      s.SelectInto("SELECT CAST(pg_backend_pid() AS VARCHAR(20))", {}, {&pid});
      return pid.value_or("?");
    }
    // On SQLite each call also leaves a row behind. The count is taken before the insert, so it is
    // the number of earlier calls on this connection: "0" on a new one, then "1", then "2".
    s.ExecuteImmediate("CREATE TEMP TABLE IF NOT EXISTS POOL_MARK (N INTEGER)");
    std::optional<int64_t> n;
    s.SelectInto("SELECT count(*) FROM POOL_MARK", {}, {&n});
    s.Execute("INSERT INTO POOL_MARK (N) VALUES (1)");
    return std::to_string(n.value_or(-1));
  }

  std::unique_ptr<Transaction> check_;
};

TEST_P(PooledSessionTest, ADisconnectedSessionsConnectionServesTheNextConnect) {
  auto s = Pooled();
  s->Connect();
  ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;
  EXPECT_TRUE(s->pooled());
  const std::string first = Mark(*s);
  s->Disconnect();
  EXPECT_EQ(s->SQLCode, 0);
  EXPECT_FALSE(s->connected());
  const PoolFigures before = ConnectionPool::Shared().Figures();
  EXPECT_EQ(before.idle, 1);

  auto t = Pooled();  // another session of the process
  t->Connect();
  ASSERT_EQ(t->SQLCode, 0) << t->SQLErrText;
  const std::string second = Mark(*t);
  // Compared with the figure taken before, since the shared pool's counters are not known to start
  // at zero.
  EXPECT_EQ(ConnectionPool::Shared().Figures().reused, before.reused + 1);
  if (db().is_postgres()) {
    EXPECT_EQ(second, first);
  } else {
    EXPECT_EQ(second, "1") << "the temporary table of the first use is still there";
  }
  t->Disconnect();

  // Off: a connection of its own, closed at disconnect.
  auto off = Pooled();
  // Default settings leave pooling off, in contrast to On(), which enables it.
  off->set_pool_settings(PoolSettings{});
  off->Connect();
  ASSERT_EQ(off->SQLCode, 0) << off->SQLErrText;
  EXPECT_FALSE(off->pooled());
  // On SQLite a new connection gives "0"; "1" or more would mean that a connection already marked
  // was handed out.
  EXPECT_NE(Mark(*off), db().is_postgres() ? first : std::string("1"));
  off->Disconnect();
  // The one idle connection is the one t gave back; the unpooled session has added none.
  EXPECT_EQ(ConnectionPool::Shared().Figures().idle, 1);
}

TEST_P(PooledSessionTest, ConnectionsHeldByHandComeBackToTheirSessionOnly) {
  auto s = Pooled();
  // Pooling is off and holding is on, so a connection that comes back can only have been kept by
  // the session itself.
  s->set_pool_settings(PoolSettings{});
  s->set_hold_connections(true);
  s->Connect();
  ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;
  const std::string first = Mark(*s);
  // What is pending at disconnect is rolled back, as always.
  s->SetAutoCommit(false);
  // Left uncommitted on purpose: a held connection stays open, so its pending work would survive
  // unless Disconnect rolled it back.
  s->Execute("INSERT INTO POOL_T (N) VALUES (1)");
  s->Disconnect();
  EXPECT_EQ(s->SQLCode, 0) << s->SQLErrText;
  EXPECT_EQ(Rows(), 0);
  const PoolFigures pool = ConnectionPool::Shared().Figures();
  EXPECT_EQ(pool.idle, 0) << "nothing goes to the pool";
  // Undoes the manual commit mode set above before the session connects again.
  s->SetAutoCommit(true);
  s->Connect();
  ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;
  EXPECT_EQ(Mark(*s), db().is_postgres() ? first : std::string("1"));
  s->Disconnect();
  // Another session does not find it.
  auto t = Pooled();
  t->set_pool_settings(PoolSettings{});
  t->Connect();
  ASSERT_EQ(t->SQLCode, 0) << t->SQLErrText;
  // The held connection has been marked twice by now, so on SQLite a third Mark on it would give
  // "2"; anything else shows that t has another one.
  EXPECT_NE(Mark(*t), db().is_postgres() ? first : std::string("2"));
  t->Disconnect();
  // Off: what was kept is closed, and the next connect opens anew.
  s->set_hold_connections(false);
  s->Connect();
  ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;
  // Again "2" would be the answer of the connection that was held, which must be gone once holding
  // is switched off.
  EXPECT_NE(Mark(*s), db().is_postgres() ? first : std::string("2"));
  s->Disconnect();
}

TEST_P(PooledSessionTest, AnOpenUnitOfWorkIsRolledBackBeforeTheConnectionIsKept) {
  // The rollback is expected both with the setting spelled out and with the session's DBParm left
  // as it is.
  for (const char* ending : {"CommitOnDisconnect='No'", ""}) {
    SCOPED_TRACE(ending);
    auto s = Pooled();
    // The comma is added only when DBParm already holds something, so the setting is appended to
    // the items the backend needs and does not replace them.
    if (*ending != '\0') s->DBParm += (s->DBParm.empty() ? "" : ",") + std::string(ending);
    s->Connect();
    ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;
    s->SetAutoCommit(false);
    s->Execute("INSERT INTO POOL_T (N) VALUES (1)");
    ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;
    s->Disconnect();
    EXPECT_EQ(s->SQLCode, 0) << s->SQLErrText;
    EXPECT_EQ(Rows(), 0);

    // The next user finds a connection with nothing pending, in the
    // autocommit mode of its own session, and not holding any lock: the
    // other session can write at once.
    auto t = Pooled();
    t->Connect();
    ASSERT_EQ(t->SQLCode, 0) << t->SQLErrText;
    // s has given its connection back, so only the one t holds is counted.
    EXPECT_EQ(ConnectionPool::Shared().Figures().in_use, 1);
    check_->Execute("INSERT INTO POOL_T (N) VALUES (2)");
    EXPECT_EQ(check_->SQLCode, 0) << check_->SQLErrText;
    t->Execute("INSERT INTO POOL_T (N) VALUES (3)");
    EXPECT_EQ(t->SQLCode, 0) << t->SQLErrText;
    t->Disconnect();
    // The rows with 2 and 3 remain; the one with 1 was rolled back when s disconnected.
    EXPECT_EQ(Rows(), 2) << "autocommit on: the insert of the second session stays";
    // Empties the table for the second pass, which expects to start from no rows.
    check_->Execute("DELETE FROM POOL_T");
  }
}

TEST_P(PooledSessionTest, ABrokenIdleConnectionIsDiscarded) {
  auto s = Pooled();
  s->Connect();
  ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;
  const std::string first = Mark(*s);
  s->Disconnect();
  ASSERT_EQ(ConnectionPool::Shared().Figures().idle, 1);

  if (db().is_postgres()) {
    // The server ends the idle connection's process.
    std::optional<int64_t> done;
    check_->SelectInto(
        "SELECT CAST(count(pg_terminate_backend(pid)) AS INTEGER) FROM "
        "pg_stat_activity WHERE pid = CAST(? AS INTEGER)",
        {first}, {&done});
    ASSERT_EQ(check_->SQLCode, 0) << check_->SQLErrText;
    // Until the server has ended it.
    for (int i = 0; i < 500; ++i) {
      std::optional<int64_t> left;
      check_->SelectInto("SELECT count(*) FROM pg_stat_activity WHERE pid = CAST(? AS INTEGER)",
                         {first}, {&left});
      if (left.value_or(0) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } else {
    // The database file is replaced by another one.
    check_->Disconnect();
    const std::string path = db().sqlite_path();
    std::filesystem::remove(path);
    // The write-ahead log and its shared-memory file belong to the removed database and must not
    // be met by the new one of the same name.
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    ASSERT_TRUE(CreateSqliteDatabase(path).ok());
    check_ = db().Connect();
    check_->ExecuteImmediate("CREATE TABLE POOL_T (N INTEGER)");
    // One row makes the new file distinguishable: a connection still open on the removed file
    // would count 0 here.
    check_->Execute("INSERT INTO POOL_T (N) VALUES (7)");
  }
  // Taken after check_ is back, so that the differences below come from t's Connect alone.
  const PoolFigures before = ConnectionPool::Shared().Figures();
  auto t = Pooled();
  t->Connect();
  ASSERT_EQ(t->SQLCode, 0) << t->SQLErrText;
  const PoolFigures after = ConnectionPool::Shared().Figures();
  // The three figures together tell the path: the idle connection was tried and closed, none was
  // reused, and a new one was opened without t seeing an error.
  EXPECT_EQ(after.discarded, before.discarded + 1);
  EXPECT_EQ(after.reused, before.reused);
  EXPECT_EQ(after.opened, before.opened + 1);
  std::optional<int64_t> n;
  t->SelectInto("SELECT count(*) FROM POOL_T", {}, {&n});
  EXPECT_EQ(t->SQLCode, 0) << t->SQLErrText;
  // On PostgreSQL the table is still the empty one of SetUp; on SQLite it is the table of the new
  // file with its single row.
  EXPECT_EQ(n.value_or(-1), db().is_postgres() ? 0 : 1);
  t->Disconnect();
}

TEST_P(PooledSessionTest, AForkedProcessLeavesTheParentsIdleConnectionsAlone) {
  auto s = Pooled();
  s->Connect();
  ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;
  const std::string first = Mark(*s);
  s->Disconnect();
  // Closed before the fork so that the child does not inherit this open connection; it is opened
  // again once the child has ended.
  check_->Disconnect();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: its own connection, its own work, then gone.
    Transaction child;
    db().FillSession(child);
    child.set_pool_settings(On());
    // The child starts with a copy of the parent's counters, so an unchanged value shows that its
    // Connect did not take the inherited idle connection.
    const int64_t reused = ConnectionPool::Shared().Figures().reused;
    child.Connect();
    child.Execute("INSERT INTO POOL_T (N) VALUES (1)");
    const bool ok = child.SQLCode == 0 && ConnectionPool::Shared().Figures().reused == reused;
    child.Disconnect();
    // _exit ends the child without destructors or exit handlers, so it neither closes connections
    // it inherited nor goes on as a second test run. Its verdict reaches the parent as the exit
    // status.
    _exit(ok ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  check_ = db().Connect();
  EXPECT_EQ(Rows(), 1);

  // The parent's idle connection still answers and is the same one.
  auto t = Pooled();
  t->Connect();
  ASSERT_EQ(t->SQLCode, 0) << t->SQLErrText;
  if (db().is_postgres()) {
    EXPECT_EQ(Mark(*t), first);
  }
  std::optional<int64_t> n;
  t->SelectInto("SELECT count(*) FROM POOL_T", {}, {&n});
  EXPECT_EQ(t->SQLCode, 0) << t->SQLErrText;
  // The child's insert was committed, and the parent's session sees it.
  EXPECT_EQ(n.value_or(-1), 1);
  t->Disconnect();
}

TEST_P(PooledSessionTest, AConnectionIsKeptOnlyForItsOwnLoginAndPassword) {
  if (!db().is_postgres()) GTEST_SKIP() << "the embedded database has no logins";
  auto s = Pooled();
  s->Connect();
  ASSERT_EQ(s->SQLCode, 0) << s->SQLErrText;
  s->Disconnect();
  ASSERT_EQ(ConnectionPool::Shared().Figures().idle, 1);

  // The same account under a wrong password must not get the connection
  // the right one opened.
  std::map<std::string, std::string> parts =
      detail::OdbcConnectStringItems(*testing::TestOdbcConnectString());
  const int64_t reused = ConnectionPool::Shared().Figures().reused;
  auto wrong = Pooled();
  wrong->LogID = parts["UID"];
  wrong->LogPass = parts["PWD"] + "-changed";
  wrong->Connect();
  EXPECT_EQ(wrong->SQLCode, -1);
  EXPECT_FALSE(wrong->connected());
  // The error text may be shown or logged, so it must not contain the password that was tried.
  EXPECT_EQ(wrong->SQLErrText.find(wrong->LogPass), std::string::npos);
  EXPECT_EQ(ConnectionPool::Shared().Figures().reused, reused);

  // The same way of setting the account succeeds with the right password, so the refusal above was
  // due to the password and not to the way it was given.
  auto right = Pooled();
  right->LogID = parts["UID"];
  right->LogPass = parts["PWD"];
  right->Connect();
  EXPECT_EQ(right->SQLCode, 0) << right->SQLErrText;
  right->Disconnect();
}

ZANQ_INSTANTIATE_DB_TEST(PooledSessionTest);

}  // namespace
}  // namespace zanq
