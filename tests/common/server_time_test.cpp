/*
 * Checks that gf_server_date reads the clock through the V_SYSDATE view, and that a read which
 * fails gives a default DateTime with SQLCode -1. Only the first test creates the view, so the
 * second one fails on the missing view and the last on the missing connection.
 */
#include "common/server_time.h"

#include <gtest/gtest.h>

#include "support/test_db.h"

namespace zanq {
namespace {

class ServerDateTest : public testing::DbTest {};

TEST_P(ServerDateTest, ReadsTheServerClockThroughTheView) {
  auto t = db().Connect();
  t->ExecuteImmediate("CREATE VIEW V_SYSDATE AS SELECT " +
                      t->dialect().CurrentTimestampExpression() + " AS SYS_DATE");
  ASSERT_EQ(t->SQLCode, 0) << t->SQLErrText;
  DateTime now = gf_server_date(*t);
  EXPECT_EQ(t->SQLCode, 0) << t->SQLErrText;
  // The server runs on this machine in the tests: both local clocks agree to
  // well within a minute.
  EXPECT_LE(std::abs(now.millis() - DateTime::Now().millis()), 60'000);
}

TEST_P(ServerDateTest, AFailedReadGivesTheUnsetDatetime) {
  auto t = db().Connect();
  EXPECT_EQ(gf_server_date(*t), DateTime());
  EXPECT_EQ(t->SQLCode, -1);
  // PostgreSQL folds unquoted names to lower case, so its message names v_sysdate.
  if (db().is_postgres()) {
    EXPECT_NE(t->SQLErrText.find("v_sysdate"), std::string::npos) << t->SQLErrText;
  } else {
    EXPECT_EQ(t->SQLErrText, "no such table: V_SYSDATE");
  }
}

TEST(ServerDate, WithoutAConnectionGivesTheUnsetDatetime) {
  Transaction idle;
  EXPECT_EQ(gf_server_date(idle), DateTime());
  EXPECT_EQ(idle.SQLCode, -1);
}

ZANQ_INSTANTIATE_DB_TEST(ServerDateTest);

}  // namespace
}  // namespace zanq
