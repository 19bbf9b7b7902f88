#include "common/unit_of_work.h"

#include <gtest/gtest.h>

#include "platform/sqlite_fixture.h"

namespace zanq {
namespace {

class UnitOfWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = db_.Connect();
    t_->ExecuteImmediate("CREATE TABLE w (x INTEGER)");
    ASSERT_EQ(t_->SQLCode, 0) << t_->SQLErrText;
  }
  int64_t Rows() {
    auto other = db_.Connect();
    std::optional<int64_t> n;
    other->SelectInto("SELECT count(*) FROM w", {}, {&n});
    return n.value_or(-1);
  }
  testing::TempSqlite db_;
  std::unique_ptr<Transaction> t_;
};

TEST_F(UnitOfWorkTest, RollbackLeavesNothingAndAutoCommitOn) {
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

TEST_F(UnitOfWorkTest, CommitKeepsTheStatementsAndAutoCommitOn) {
  EXPECT_EQ(gf_begin_transaction(*t_), 1);
  t_->Execute("INSERT INTO w VALUES (?)", {1});
  t_->Execute("INSERT INTO w VALUES (?)", {2});
  EXPECT_EQ(Rows(), 0);  // not visible before the commit
  EXPECT_EQ(gf_commit_transaction(*t_), 1);
  EXPECT_TRUE(t_->AutoCommit());
  EXPECT_EQ(Rows(), 2);
}

TEST(UnitOfWork, FailuresReturnZero) {
  testing::TempSqlite db;
  testing::FaultyConnection::Counters counters;
  Transaction t;
  testing::AttachFaulty(t, db.path(), &counters);
  ASSERT_EQ(gf_begin_transaction(t), 1);
  counters.fail_commit = true;
  // A failed commit leaves the unit open (AutoCommit false).
  EXPECT_EQ(gf_commit_transaction(t), 0);
  EXPECT_EQ(t.SQLCode, -1);
  EXPECT_FALSE(t.AutoCommit());
  counters.fail_commit = false;
  counters.fail_rollback = true;
  EXPECT_EQ(gf_rollback_transaction(t), 0);
  EXPECT_FALSE(t.AutoCommit());
  counters.fail_rollback = false;
  EXPECT_EQ(gf_rollback_transaction(t), 1);
  EXPECT_TRUE(t.AutoCommit());

  // On a session that is not connected there is nothing to commit.
  Transaction idle;
  EXPECT_EQ(gf_commit_transaction(idle), 0);
  EXPECT_EQ(idle.SQLErrText, "Transaction not connected (数据库未连接)");
}

}  // namespace
}  // namespace zanq
