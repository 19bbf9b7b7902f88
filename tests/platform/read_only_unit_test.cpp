// Transaction::RunReadOnly on every backend: reads work, writes do not,
// and the session is left as it was found.

#include <gtest/gtest.h>

#include "platform/db/transaction.h"
#include "support/test_db.h"

namespace zanq {
namespace {

class ReadOnlyUnitTest : public testing::DbTest {
 protected:
  // The base SetUp can skip the test or fail fatally, and a GoogleTest macro returns only from the
  // function it stands in, so both states are checked before connecting. The table then starts
  // with exactly one committed row, the count the tests build on.
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    session_ = db().Connect();
    ASSERT_TRUE(session_->connected()) << session_->SQLErrText;
    session_->ExecuteImmediate("CREATE TABLE T_RO (ID INTEGER, NAME VARCHAR(20))");
    ASSERT_EQ(session_->SQLCode, 0) << session_->SQLErrText;
    session_->Execute("INSERT INTO T_RO (ID, NAME) VALUES (1, 'a')");
    ASSERT_EQ(session_->SQLCode, 0) << session_->SQLErrText;
  }
  // Counts over a second connection, which sees only what session_ has committed. A query that
  // yields no value gives -1, which no real count can equal.
  int64_t Rows() {
    std::unique_ptr<Transaction> other = db().Connect();
    std::optional<int64_t> n;
    other->SelectInto("SELECT count(*) FROM T_RO", {}, {&n});
    EXPECT_EQ(other->SQLCode, 0) << other->SQLErrText;
    return n.value_or(-1);
  }

  std::unique_ptr<Transaction> session_;
};

TEST_P(ReadOnlyUnitTest, ReadsRunAndWritesAreRefused) {
  const char* writes[] = {
      "INSERT INTO T_RO (ID, NAME) VALUES (2, 'b')",
      "UPDATE T_RO SET NAME = 'z'",
      "DELETE FROM T_RO",
      "CREATE TABLE T_RO2 (ID INTEGER)",
  };
  for (const char* write : writes) {
    SCOPED_TRACE(write);
    // Taken inside the callback, because session_->SQLCode may be overwritten once the callback
    // returns and RunReadOnly ends the unit.
    long code_inside = 0;
    Status run = session_->RunReadOnly([&] {
      Result<RowSet> rows = session_->Query("SELECT ID, NAME FROM T_RO");
      if (!rows.ok()) return rows.status();
      EXPECT_EQ(rows->rows.size(), 1u);
      session_->Execute(write);
      code_inside = session_->SQLCode;
      return code_inside == 0 ? Status::Ok() : Status::Error(session_->SQLErrText);
    });
    EXPECT_FALSE(run.ok());
    EXPECT_EQ(code_inside, -1);
    EXPECT_EQ(Rows(), 1);
    // Back to autocommit: a write now commits on its own.
    EXPECT_TRUE(session_->AutoCommit());
  }
  session_->Execute("INSERT INTO T_RO (ID, NAME) VALUES (3, 'c')");
  EXPECT_EQ(session_->SQLCode, 0) << session_->SQLErrText;
  // The first row plus row 3; none of the four refused writes left anything behind.
  EXPECT_EQ(Rows(), 2);
}

TEST_P(ReadOnlyUnitTest, WorkResultComesBackAndNestingIsRefused) {
  Status run = session_->RunReadOnly([] { return Status::Error("mine"); });
  EXPECT_EQ(run.message(), "mine");
  EXPECT_TRUE(session_->AutoCommit());

  // Switching autocommit off is enough to count as being in a unit of work: no statement has run
  // yet, and RunReadOnly still refuses.
  session_->SetAutoCommit(false);
  Status nested = session_->RunReadOnly([] { return Status::Ok(); });
  EXPECT_EQ(nested.message(), "a read-only unit of work cannot run inside another unit of work");
  session_->Rollback();
  session_->SetAutoCommit(true);
}

ZANQ_INSTANTIATE_DB_TEST(ReadOnlyUnitTest);

}  // namespace
}  // namespace zanq
