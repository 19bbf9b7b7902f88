#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/db/driver.h"
#include "platform/sqlite_fixture.h"

namespace zanq {
namespace {

std::unique_ptr<DriverConnection> Open(const std::string& path) {
  auto c = OpenSqliteConnection(path, SqliteOpen::kCreate);
  EXPECT_TRUE(c.ok()) << c.error();
  return c.ok() ? std::move(c).value() : nullptr;
}

// Runs a statement to its end; returns the rows.
Result<std::vector<std::vector<Value>>> RunAll(DriverConnection& c, std::string_view sql,
                                               const std::vector<Value>& params = {}) {
  auto stmt = c.Prepare(sql);
  if (!stmt.ok()) return stmt.status();
  if (Status s = (*stmt)->Execute(params); !s.ok()) return s;
  std::vector<std::vector<Value>> rows;
  for (;;) {
    auto next = (*stmt)->Next();
    if (!next.ok()) return next.status();
    if (!*next) break;
    auto& row = rows.emplace_back();
    for (int i = 0; i < (*stmt)->column_count(); ++i) row.push_back((*stmt)->Get(i));
  }
  (*stmt)->Close();
  return rows;
}

Decimal Dec(const char* text) { return *Decimal::Parse(text); }

TEST(SqliteDriver, OpenCreatesTheFileAndTheLogDatabaseInWalMode) {
  testing::TempSqlite db;
  auto c = Open(db.path());
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(std::filesystem::exists(db.path()));
  EXPECT_TRUE(std::filesystem::exists(db.path() + "-zudu_zez.db"));
  EXPECT_EQ(c->dialect().kind(), DialectKind::kSqlite);

  auto mode = RunAll(*c, "PRAGMA journal_mode");
  ASSERT_TRUE(mode.ok()) << mode.error();
  EXPECT_EQ(mode->at(0).at(0), Value("wal"));

  // The log database is reachable under its prefix and kept across opens.
  ASSERT_TRUE(c->ExecuteImmediate("CREATE TABLE zudu_zez.LOG_BAKE (ID INTEGER)").ok());
  ASSERT_TRUE(c->ExecuteImmediate("INSERT INTO zudu_zez.LOG_BAKE VALUES (7)").ok());
  c.reset();
  auto again = Open(db.path());
  auto rows = RunAll(*again, "SELECT ID FROM zudu_zez.LOG_BAKE");
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->at(0).at(0), Value(7));
}

TEST(SqliteDriver, OpenReportsAPathThatCannotBeCreated) {
  auto c = OpenSqliteConnection("/nonexistent-dir/zanq.db", SqliteOpen::kCreate);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(),
            "cannot open SQLite database '/nonexistent-dir/zanq.db': unable to open database file");
}

// Each declared column type reads back as its kind, whatever SQLite stored.
TEST(SqliteDriver, ValuesReadBackAsTheirDeclaredTypes) {
  testing::TempSqlite db;
  auto c = Open(db.path());
  ASSERT_TRUE(c->ExecuteImmediate("CREATE TABLE v (c CHAR(3), s VARCHAR(10), i INTEGER, "
                                  "d DECIMAL(12,2), big DECIMAL(30,10), t DATETIME)")
                  .ok());
  const DateTime when = *DateTime::FromCivil({2024, 2, 29, 13, 5, 9, 123});
  // The largest amount a DECIMAL(15,2) column holds: 15 significant digits.
  const Decimal big = Dec("9999999999999.99");
  auto ins = RunAll(*c, "INSERT INTO v VALUES (?, ?, ?, ?, ?, ?)",
                    {"001", "张三", 42, Dec("10.00"), big, when});
  ASSERT_TRUE(ins.ok()) << ins.error();
  ASSERT_TRUE(RunAll(*c, "INSERT INTO v VALUES (?, ?, ?, ?, ?, ?)",
                     {Value(), Value(), Value(), Dec("0.1"), Dec("0.2"), Value()})
                  .ok());

  auto stmt = c->Prepare("SELECT c, s, i, d, big, t FROM v ORDER BY rowid");
  ASSERT_TRUE(stmt.ok()) << stmt.error();
  DriverStatement& s = **stmt;
  ASSERT_TRUE(s.Execute({}).ok());
  const ValueType types[] = {ValueType::kText,    ValueType::kText,    ValueType::kInteger,
                             ValueType::kDecimal, ValueType::kDecimal, ValueType::kDateTime};
  ASSERT_EQ(s.column_count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.column(i).type, types[i]) << s.column(i).name;
  EXPECT_EQ(s.column(4).name, "big");

  ASSERT_TRUE(*s.Next());
  EXPECT_EQ(s.Get(0), Value("001"));  // not turned into the number 1
  EXPECT_EQ(s.Get(1), Value("张三"));
  EXPECT_EQ(s.Get(2), Value(42));
  // SQLite stores 10.00 as the integer 10; it still reads as a decimal.
  ASSERT_EQ(s.Get(3).type(), ValueType::kDecimal);
  EXPECT_EQ(s.Get(3).decimal(), Dec("10"));
  EXPECT_EQ(s.Get(4), Value(big));
  EXPECT_EQ(s.Get(5), Value(when));

  ASSERT_TRUE(*s.Next());
  for (int i : {0, 1, 2, 5}) EXPECT_TRUE(s.Get(i).is_null()) << i;
  EXPECT_EQ(s.Get(3), Value(Dec("0.1")));
  EXPECT_FALSE(*s.Next());
  s.Close();

  // Expressions have no declared type: they read as what they hold, and a
  // sum of doubles reads back as the decimal it should be.
  auto rows = RunAll(*c, "SELECT sum(d), 1, 2.5, 'x', NULL, d + big FROM v WHERE c IS NULL");
  ASSERT_TRUE(rows.ok()) << rows.error();
  const std::vector<Value>& r = rows->at(0);
  EXPECT_EQ(r[0], Value(Dec("0.1")));
  EXPECT_EQ(r[1], Value(1));
  EXPECT_EQ(r[2], Value(Dec("2.5")));
  EXPECT_EQ(r[3], Value("x"));
  EXPECT_TRUE(r[4].is_null());
  EXPECT_EQ(r[5], Value(Dec("0.3")));  // 0.1 + 0.2 as doubles is 0.30000000000000004

  // Longer decimals travel as text; a column without numeric affinity keeps
  // every digit, a DECIMAL column keeps SQLite's 15 significant digits.
  const Decimal longer = Dec("12345678901234567890.1234567891");
  rows = RunAll(*c, "SELECT CAST(? AS TEXT)", {longer});
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->at(0).at(0), Value(longer.ToString()));
  ASSERT_TRUE(RunAll(*c, "UPDATE v SET big = ? WHERE c IS NULL", {longer}).ok());
  rows = RunAll(*c, "SELECT big FROM v WHERE c IS NULL");
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->at(0).at(0), Value(Dec("12345678901234600000")));
}

TEST(SqliteDriver, DatetimeColumnWithForeignTextReadsAsText) {
  testing::TempSqlite db;
  auto c = Open(db.path());
  ASSERT_TRUE(
      c->ExecuteImmediate("CREATE TABLE d (t DATETIME); INSERT INTO d VALUES ('soon')").ok());
  auto rows = RunAll(*c, "SELECT t FROM d");
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->at(0).at(0), Value("soon"));
}

TEST(SqliteDriver, ErrorsCarrySqliteTexts) {
  testing::TempSqlite db;
  auto c = Open(db.path());
  struct Case {
    const char* sql;
    std::vector<Value> params;
    const char* error;
  };
  ASSERT_TRUE(
      c->ExecuteImmediate("CREATE TABLE k (a INTEGER PRIMARY KEY, b INTEGER NOT NULL)").ok());
  ASSERT_TRUE(c->ExecuteImmediate("INSERT INTO k VALUES (1, 1)").ok());
  const Case cases[] = {
      {"SELECT * FROM missing", {}, "no such table: missing"},
      // Too few or too many values for the placeholders.
      {"SELECT ? + ?", {1}, "statement has 2 placeholders but 1 values were given"},
      {"SELECT 1", {1}, "statement has 0 placeholders but 1 values were given"},
      // A second statement would be dropped without a word.
      {"SELECT 1; SELECT 2",
       {},
       "a prepared statement holds one statement; several need EXECUTE IMMEDIATE"},
      {"INSERT INTO k VALUES (?, ?)", {1, 2}, "UNIQUE constraint failed: k.a"},
      {"INSERT INTO k VALUES (?, ?)", {2, Value()}, "NOT NULL constraint failed: k.b"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.sql);
    auto r = RunAll(*c, t.sql, t.params);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), t.error);
  }
  // A failed statement can be executed again.
  auto stmt = c->Prepare("INSERT INTO k VALUES (?, ?)");
  ASSERT_TRUE(stmt.ok());
  EXPECT_FALSE((*stmt)->Execute({1, 1}).ok());
  EXPECT_TRUE((*stmt)->Execute({3, 3}).ok());
}

// With autocommit off the statements form one transaction that other
// connections do not see until it is committed; rollback discards it.
TEST(SqliteDriver, AutocommitOffKeepsOneTransactionUntilCommitOrRollback) {
  testing::TempSqlite db;
  auto a = Open(db.path());
  auto b = Open(db.path());
  ASSERT_TRUE(a->ExecuteImmediate("CREATE TABLE t (x INTEGER)").ok());
  auto count = [&b]() { return RunAll(*b, "SELECT count(*) FROM t")->at(0).at(0).integer(); };

  ASSERT_TRUE(a->SetAutoCommit(false).ok());
  ASSERT_TRUE(RunAll(*a, "INSERT INTO t VALUES (?)", {1}).ok());
  EXPECT_EQ(count(), 0);
  ASSERT_TRUE(a->Rollback().ok());
  EXPECT_EQ(count(), 0);

  ASSERT_TRUE(RunAll(*a, "INSERT INTO t VALUES (?)", {2}).ok());
  ASSERT_TRUE(a->ExecuteImmediate("INSERT INTO t VALUES (3)").ok());
  ASSERT_TRUE(a->Commit().ok());
  EXPECT_EQ(count(), 2);

  // Turning autocommit back on commits what is pending.
  ASSERT_TRUE(RunAll(*a, "INSERT INTO t VALUES (?)", {4}).ok());
  ASSERT_TRUE(a->SetAutoCommit(true).ok());
  EXPECT_EQ(count(), 3);
  ASSERT_TRUE(RunAll(*a, "INSERT INTO t VALUES (?)", {5}).ok());
  EXPECT_EQ(count(), 4);
  // Commit and rollback with nothing pending are harmless.
  EXPECT_TRUE(a->Commit().ok());
  EXPECT_TRUE(a->Rollback().ok());
}

// Two units of work that read and then write the same row: the second one
// waits for the first instead of failing on a stale snapshot, so both
// increments survive.
TEST(SqliteDriver, WritersInUnitsOfWorkQueueInsteadOfFailing) {
  testing::TempSqlite db;
  {
    auto c = Open(db.path());
    ASSERT_TRUE(c->ExecuteImmediate("CREATE TABLE n (v INTEGER); INSERT INTO n VALUES (0)").ok());
  }
  constexpr int kThreads = 4, kRounds = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&db, &failures] {
      auto c = OpenSqliteConnection(db.path(), SqliteOpen::kCreate);
      if (!c.ok() || !(*c)->SetAutoCommit(false).ok()) {
        ++failures;
        return;
      }
      for (int r = 0; r < kRounds; ++r) {
        auto read = RunAll(**c, "SELECT v FROM n");
        bool ok = read.ok() &&
                  RunAll(**c, "UPDATE n SET v = ?", {read->at(0).at(0).integer() + 1}).ok() &&
                  (*c)->Commit().ok();
        if (!ok) {
          ++failures;
          (void)(*c)->Rollback();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto c = Open(db.path());
  EXPECT_EQ(RunAll(*c, "SELECT v FROM n")->at(0).at(0), Value(kThreads * kRounds));
}

}  // namespace
}  // namespace zanq
