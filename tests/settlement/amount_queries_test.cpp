// The service object's direct-call queries, reached as a client reaches
// them: on the object, after (or without) f_connect.

#include <gtest/gtest.h>

#include <string>

#include "core/n_qelm_dll.h"
#include "support/service_fixture.h"

namespace zanq {
namespace {

class AmountQueriesTest : public testing::ServiceTest {
 protected:
  void Connect() {
    ASSERT_EQ(service().f_connect("qelm.ini", "database", "", "op"), 1);
    ASSERT_TRUE(service().ib_canwork);
  }
};

TEST_P(AmountQueriesTest, ClassLookupsAreMembersOfTheServiceObject) {
  Exec("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB) VALUES ('H1', 'A', '2')");
  Exec(
      "INSERT INTO CS_MZBL (ND, ZHLX, JGLB, JBLB, MZTYPE, YXBJ, JEXX, JESX, BXBL)"
      " VALUES (2009, 1, '2', 0, 1, 1, 0, 0, ?)",
      {*Decimal::Parse("0.65")});
  Connect();
  EXPECT_EQ(service().get_jglb("H1"), "2");
  EXPECT_EQ(service().get_mzbxbl(2009, 1, "2"), *Decimal::Parse("0.65"));
  EXPECT_EQ(service().get_mzbxbl(2009, 1, "3"), Decimal());
}

TEST_P(AmountQueriesTest, ClassLookupsAreNotGated) {
  Exec("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB) VALUES ('H1', 'A', '2')");
  Connect();
  // The gate closes while the session stays open (a client may switch the
  // flag off); these two still answer.
  service().ib_canwork = false;
  EXPECT_EQ(service().get_jglb("H1"), "2");
  EXPECT_EQ(service().get_mzbxbl(2009, 1, "2"), Decimal());
}

ZANQ_INSTANTIATE_DB_TEST(AmountQueriesTest);

}  // namespace
}  // namespace zanq
