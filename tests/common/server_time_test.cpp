#include "common/server_time.h"

#include <gtest/gtest.h>

#include "platform/sqlite_fixture.h"

namespace zanq {
namespace {

TEST(ServerDate, ReadsTheServerClockThroughTheView) {
  testing::TempSqlite db;
  auto t = db.Connect();
  t->ExecuteImmediate("CREATE VIEW V_SYSDATE AS SELECT " +
                      t->dialect().CurrentTimestampExpression() + " AS SYS_DATE");
  ASSERT_EQ(t->SQLCode, 0) << t->SQLErrText;
  DateTime now = gf_server_date(*t);
  EXPECT_EQ(t->SQLCode, 0) << t->SQLErrText;
  // The same machine's local clock: the two agree to well within a minute.
  EXPECT_LE(std::abs(now.millis() - DateTime::Now().millis()), 60'000);
}

TEST(ServerDate, AFailedReadGivesTheUnsetDatetime) {
  testing::TempSqlite db;
  auto t = db.Connect();
  EXPECT_EQ(gf_server_date(*t), DateTime());
  EXPECT_EQ(t->SQLCode, -1);
  EXPECT_EQ(t->SQLErrText, "no such table: V_SYSDATE");
  Transaction idle;
  EXPECT_EQ(gf_server_date(idle), DateTime());
}

}  // namespace
}  // namespace zanq
