#include "common/identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "common/unit_of_work.h"
#include "platform/sqlite_fixture.h"
#include "support/test_db.h"

namespace zanq {
namespace {

void CreateCounterTable(Transaction& t) {
  // Column types come from the session's dialect, so one statement serves different backends. The
  // column order matters: later inserts name no columns and rely on name, VALUE, ORIGIN_VALUE,
  // INC_VALUE.
  const Dialect& d = t.dialect();
  t.ExecuteImmediate("CREATE TABLE GY_IDENTITY (TNAME " + d.ColumnType(ColumnKind::kVarchar, 40) +
                     " NOT NULL PRIMARY KEY, VALUE " + d.ColumnType(ColumnKind::kInt) +
                     ", ORIGIN_VALUE " + d.ColumnType(ColumnKind::kInt) + ", INC_VALUE " +
                     d.ColumnType(ColumnKind::kInt) + ")");
  ASSERT_EQ(t.SQLCode, 0) << t.SQLErrText;
}

class GetMaxTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before the database is used.
    if (IsSkipped() || HasFatalFailure()) return;
    t_ = db().Connect();
    CreateCounterTable(*t_);
  }
  // The counter's row as another session sees it: VALUE, ORIGIN_VALUE, INC_VALUE.
  std::vector<Value> Row(const char* name) {
    // A new session does not share the uncommitted work of t_. A missing row gives an empty
    // vector, on which the callers' at(0) throws and fails the test.
    auto other = db().Connect();
    auto rows = other->Query(
        "SELECT VALUE, ORIGIN_VALUE, INC_VALUE FROM GY_IDENTITY WHERE TNAME = ?", {name});
    EXPECT_TRUE(rows.ok());
    return rows.ok() && !rows->rows.empty() ? rows->rows[0] : std::vector<Value>{};
  }
  std::unique_ptr<Transaction> t_;
};

TEST_P(GetMaxTest, AMissingCounterStartsAtOne) {
  EXPECT_EQ(gf_get_max(*t_, "NB_BXJL", 1), 1);
  EXPECT_EQ(Row("NB_BXJL"), (std::vector<Value>{1, 1, 1}));
  EXPECT_EQ(gf_get_max(*t_, "NB_BXJL", 1), 2);
  EXPECT_EQ(Row("NB_BXJL"), (std::vector<Value>{2, 1, 1}));
  EXPECT_TRUE(t_->AutoCommit());
  // A new counter asked for a block hands out 1..n.
  EXPECT_EQ(gf_get_max(*t_, "NB_GDCZJFD", 3), 1);
  // The first number is VALUE - count + 1, here 3 - 3 + 1 = 1.
  EXPECT_EQ(Row("NB_GDCZJFD"), (std::vector<Value>{3, 1, 1}));
  // Names are used exactly as given.
  EXPECT_EQ(gf_get_max(*t_, "ss_bcfats_ysjk", 1), 1);
}

TEST_P(GetMaxTest, ABlockStartsAfterTheLastValue) {
  t_->Execute("INSERT INTO GY_IDENTITY VALUES (?, ?, 1, 1)", {"NB_ZYZLINFO", 10});
  // VALUE moves from 10 to 15 and the block is 11 to 15, so 11 comes back.
  EXPECT_EQ(gf_get_max(*t_, "NB_ZYZLINFO", 5), 11);
  EXPECT_EQ(Row("NB_ZYZLINFO").at(0), Value(15));
}

TEST_P(GetMaxTest, AMissingOrNonPositiveCountTouchesNothing) {
  t_->Execute("INSERT INTO GY_IDENTITY VALUES (?, ?, 1, 1)", {"NB_BXJL", 10});
  // The empty optional plays the part of a NULL count. Each count is tried on an existing counter,
  // which must stay at 10, and on an absent one, which must not be created.
  for (std::optional<long> count :
       {std::optional<long>(0), std::optional<long>(-3), std::optional<long>()}) {
    SCOPED_TRACE(count ? std::to_string(*count) : "NULL");
    EXPECT_EQ(gf_get_max(*t_, "NB_BXJL", count), -1);
    EXPECT_EQ(gf_get_max(*t_, "NB_NEW", count), -1);
  }
  EXPECT_EQ(Row("NB_BXJL").at(0), Value(10));
  EXPECT_TRUE(Row("NB_NEW").empty());
}

TEST_P(GetMaxTest, CommitsWhatTheSessionHadPending) {
  t_->ExecuteImmediate("CREATE TABLE other (x " + t_->dialect().ColumnType(ColumnKind::kInt) + ")");
  gf_begin_transaction(*t_);
  t_->Execute("INSERT INTO other VALUES (?)", {1});
  // The draw's commit also covers the insert made before it, so a caller can no longer roll that
  // insert back.
  EXPECT_EQ(gf_get_max(*t_, "NB_BXJL", 1), 1);
  EXPECT_TRUE(t_->AutoCommit());
  auto other = db().Connect();
  std::optional<int64_t> n;
  other->SelectInto("SELECT count(*) FROM other", {}, {&n});
  EXPECT_EQ(n, 1);
}

// The update is tried three times in all while the row exists, then the
// unit is rolled back.
TEST_P(GetMaxTest, GivesUpAfterThreeFailedUpdates) {
  t_->Execute("INSERT INTO GY_IDENTITY VALUES (?, ?, 1, 1)", {"NB_BXJL", 10});
  int updates = 0;
  t_->set_statement_hook([&updates](std::string_view sql) {
    // rfind with position 0 is a starts-with test. Other statements get Ok and run normally; an
    // error returned here makes the statement fail.
    if (sql.rfind("UPDATE GY_IDENTITY", 0) != 0) return Status::Ok();
    ++updates;
    return Status::Error("database is locked");
  });
  EXPECT_EQ(gf_get_max(*t_, "NB_BXJL", 1), -1);
  EXPECT_EQ(updates, 3);
  EXPECT_TRUE(t_->AutoCommit());
  EXPECT_EQ(Row("NB_BXJL").at(0), Value(10));

  // A conflict that clears before the third attempt still succeeds.
  updates = 0;
  t_->set_statement_hook([&updates](std::string_view sql) {
    // The count rises only for the counter's UPDATE, because || stops at the first true operand.
    // Updates 1 and 2 fail and the third runs: VALUE becomes 12, and 12 - 2 + 1 = 11.
    if (sql.rfind("UPDATE GY_IDENTITY", 0) != 0 || ++updates > 2) return Status::Ok();
    return Status::Error("database is locked");
  });
  EXPECT_EQ(gf_get_max(*t_, "NB_BXJL", 2), 11);
  EXPECT_EQ(updates, 3);
}

TEST_P(GetMaxTest, FailsWhenTheCounterCannotBeCreatedOrRead) {
  // The insert of a new counter is refused: nothing is left behind.
  t_->set_statement_hook([](std::string_view sql) {
    return sql.rfind("INSERT", 0) == 0 ? Status::Error("refused") : Status::Ok();
  });
  EXPECT_EQ(gf_get_max(*t_, "NB_BXJL", 1), -1);
  EXPECT_TRUE(Row("NB_BXJL").empty());
  EXPECT_TRUE(t_->AutoCommit());
  // The reason outlives the rollback, for the callers' messages.
  EXPECT_EQ(t_->SQLCode, -1);
  EXPECT_EQ(t_->SQLErrText, "refused");

  // A failed update on a missing counter creates it.
  t_->set_statement_hook([](std::string_view sql) {
    return sql.rfind("UPDATE", 0) == 0 ? Status::Error("refused") : Status::Ok();
  });
  EXPECT_EQ(gf_get_max(*t_, "NB_BXJL", 4), 1);
  EXPECT_EQ(Row("NB_BXJL").at(0), Value(4));
  // The hook still refuses every UPDATE, and the next draws need theirs to run.
  t_->set_statement_hook(nullptr);

  // A counter whose VALUE is NULL (or reads back below the count) is not used.
  t_->Execute("INSERT INTO GY_IDENTITY VALUES (?, NULL, 1, 1)", {"NB_NULL"});
  // In SQL, NULL plus a count stays NULL, so the update yields no usable number.
  EXPECT_EQ(gf_get_max(*t_, "NB_NULL", 1), -1);
  EXPECT_EQ(t_->SQLErrText, "GY_IDENTITY: 计数器NB_NULL取号失败");
  t_->Execute("INSERT INTO GY_IDENTITY VALUES (?, ?, 1, 1)", {"NB_NEG", -10});
  // -10 + 5 gives -5, which is below the count of 5, so the draw is refused.
  EXPECT_EQ(gf_get_max(*t_, "NB_NEG", 5), -1);
  EXPECT_EQ(Row("NB_NEG").at(0), Value(-10));  // rolled back
}

// Two sessions find a counter missing at once: the one whose insert comes
// second draws from the counter the first created instead of failing.
TEST_P(GetMaxTest, ACounterCreatedMeanwhileIsDrawnFrom) {
  bool updated = false, counted = false, inserted = false;
  long other = 0;
  t_->set_statement_hook([&](std::string_view sql) {
    // The first advance and the look for its row wait in vain for the lock
    // (so the counter reads as missing); just before this session creates
    // it, another one does.
    if (sql.rfind("UPDATE GY_IDENTITY", 0) == 0 && !updated) {
      updated = true;
      return Status::Error("database is locked");
    }
    if (sql.rfind("SELECT count(*) FROM GY_IDENTITY", 0) == 0 && !counted) {
      counted = true;
      return Status::Error("database is locked");
    }
    if (sql.rfind("INSERT INTO GY_IDENTITY", 0) == 0 && !inserted) {
      inserted = true;
      auto s = db().Connect();
      other = gf_get_max(*s, "NB_MZZLINFO", 1);
    }
    return Status::Ok();
  });
  EXPECT_EQ(gf_get_max(*t_, "NB_MZZLINFO", 2), 2);
  t_->set_statement_hook(nullptr);
  EXPECT_EQ(other, 1);
  EXPECT_EQ(Row("NB_MZZLINFO").at(0), Value(3));
  EXPECT_TRUE(t_->AutoCommit());
}

// Another session creates the counter and draws from it just after this
// session first looked at the counter table: each gets its own identifier.
// (An advance that found no row and then read the other session's value
// back would hand out that identifier a second time.)
TEST_P(GetMaxTest, ACounterCreatedJustAfterTheFirstLookIsNeverDrawnTwice) {
  int statements = 0;
  long other = 0;
  t_->set_statement_hook([&](std::string_view sql) {
    if (sql.find("GY_IDENTITY") != std::string_view::npos && ++statements == 2) {
      auto s = db().Connect();
      other = gf_get_max(*s, "NB_ZYZLINFO", 1);
    }
    return Status::Ok();
  });
  const long mine = gf_get_max(*t_, "NB_ZYZLINFO", 1);
  t_->set_statement_hook(nullptr);
  EXPECT_EQ(other, 1);
  EXPECT_EQ(mine, 2);
  EXPECT_EQ(Row("NB_ZYZLINFO").at(0), Value(2));
}

TEST_P(GetMaxTest, AFailedCommitHandsOutNothing) {
  // Declared before the session so that it outlives the connection that holds its address.
  testing::FaultyConnection::Counters counters;
  Transaction t;
  testing::AttachFaulty(t, db().OpenDriver(), &counters);
  t.Execute("INSERT INTO GY_IDENTITY VALUES (?, ?, 1, 1)", {"NB_BXJL", 10});
  // Set after the seeding insert, so the fault hits the draw's commit and the row with 10 is
  // already stored.
  counters.fail_commit = true;
  EXPECT_EQ(gf_get_max(t, "NB_BXJL", 1), -1);
  EXPECT_EQ(counters.rollbacks, 1);
  EXPECT_EQ(Row("NB_BXJL").at(0), Value(10));
}

// Sessions drawing from the same counter at once never get the same number.
TEST_P(GetMaxTest, ConcurrentSessionsGetDisjointBlocks) {
  // Creates the row and takes number 1 before the threads start, so they compete over updates and
  // not over the first insert.
  EXPECT_EQ(gf_get_max(*t_, "NB_BXJL", 1), 1);
  constexpr int kThreads = 4, kDraws = 30;
  std::vector<std::vector<long>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop changes it. Each thread appends only to its own
    // got[i], so no lock is needed.
    threads.emplace_back([this, i, &got] {
      auto t = db().Connect();
      for (int k = 0; k < kDraws; ++k) {
        long first = gf_get_max(*t, "NB_BXJL", 2);
        got[i].push_back(first);
        got[i].push_back(first + 1);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<long> all;
  for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), size_t{kThreads * kDraws * 2});
  // 4 threads x 30 draws x 2 numbers make 240 values, which sorted must run from 2 to 241. A
  // duplicate, a gap or a failed draw's -1 breaks the match at some index.
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], long(i) + 2) << i;
}

ZANQ_INSTANTIATE_DB_TEST(GetMaxTest);

}  // namespace
}  // namespace zanq
