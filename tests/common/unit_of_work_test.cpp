/*
 * Drives a unit of work from begin to commit or rollback and checks what is left in the table.
 * Beginning turns AutoCommit off; a commit or rollback that succeeds turns it on again, while one
 * that fails returns 0 and leaves it off, so the unit can still be ended. Rows are counted over a
 * second connection, which shows committed data only.
 */
#include "common/unit_of_work.h"

#include <gtest/gtest.h>

#include "platform/sqlite_fixture.h"
#include "support/test_db.h"

namespace zanq {
namespace {

class UnitOfWorkTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // tested here before db() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    t_ = db().Connect();
    t_->ExecuteImmediate("CREATE TABLE w (x " + t_->dialect().ColumnType(ColumnKind::kInt) + ")");
    ASSERT_EQ(t_->SQLCode, 0) << t_->SQLErrText;
  }
  // The rows as another session sees them.
  int64_t Rows() {
    auto other = db().Connect();
    std::optional<int64_t> n;
    other->SelectInto("SELECT count(*) FROM w", {}, {&n});
    // If the count was not read, -1 comes back, which cannot be mistaken for an empty table.
    return n.value_or(-1);
  }
  std::unique_ptr<Transaction> t_;
};

TEST_P(UnitOfWorkTest, RollbackLeavesNothingAndAutoCommitOn) {
  EXPECT_EQ(gf_begin_transaction(*t_), 1);
  EXPECT_FALSE(t_->AutoCommit());
  t_->Execute("INSERT INTO w VALUES (?)", {1});
  ASSERT_EQ(t_->SQLCode, 0) << t_->SQLErrText;
  EXPECT_EQ(gf_rollback_transaction(*t_), 1);
  EXPECT_TRUE(t_->AutoCommit());
  EXPECT_EQ(Rows(), 0);
  // Back outside a unit: a statement commits by itself.
  t_->Execute("INSERT INTO w VALUES (?)", {2});
  EXPECT_EQ(Rows(), 1);
}

TEST_P(UnitOfWorkTest, CommitKeepsTheStatementsAndAutoCommitOn) {
  EXPECT_EQ(gf_begin_transaction(*t_), 1);
  t_->Execute("INSERT INTO w VALUES (?)", {1});
  t_->Execute("INSERT INTO w VALUES (?)", {2});
  EXPECT_EQ(Rows(), 0);  // not visible before the commit
  EXPECT_EQ(gf_commit_transaction(*t_), 1);
  EXPECT_TRUE(t_->AutoCommit());
  EXPECT_EQ(Rows(), 2);
}

TEST_P(UnitOfWorkTest, FailuresReturnZero) {
  // Declared before t so that it outlives the transaction whose driver is handed its address.
  testing::FaultyConnection::Counters counters;
  Transaction t;
  testing::AttachFaulty(t, db().OpenDriver(), &counters);
  ASSERT_EQ(gf_begin_transaction(t), 1);
  t.Execute("INSERT INTO w VALUES (?)", {1});
  counters.fail_commit = true;
  // A failed commit leaves the unit open (AutoCommit false).
  EXPECT_EQ(gf_commit_transaction(t), 0);
  EXPECT_EQ(t.SQLCode, -1);
  EXPECT_EQ(t.SQLErrText, "injected commit failure");
  EXPECT_FALSE(t.AutoCommit());
  counters.fail_commit = false;
  counters.fail_rollback = true;
  EXPECT_EQ(gf_rollback_transaction(t), 0);
  EXPECT_FALSE(t.AutoCommit());
  counters.fail_rollback = false;
  EXPECT_EQ(gf_rollback_transaction(t), 1);
  EXPECT_TRUE(t.AutoCommit());
  // The row inserted before the failed commit is gone, discarded by the rollback that finally
  // succeeded.
  EXPECT_EQ(Rows(), 0);
}

TEST(UnitOfWork, NothingToCommitWithoutAConnection) {
  Transaction idle;
  EXPECT_EQ(gf_commit_transaction(idle), 0);
  EXPECT_EQ(idle.SQLErrText, "Transaction not connected (数据库未连接)");
  EXPECT_EQ(gf_rollback_transaction(idle), 0);
}

ZANQ_INSTANTIATE_DB_TEST(UnitOfWorkTest);

}  // namespace
}  // namespace zanq
