// Two processes upload the same new mapping row of a hospital at the same
// moment: one row is stored, whichever came first, and both answer success.

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/n_qelm_dll.h"
#include "settlement/settlement_fixture.h"

namespace zanq::testing::claims {
namespace {

constexpr int kRounds = 3;

// Holds each upload between its delete and its insert a little, so that
// the other one reaches the same point unless something keeps it out.
Status PauseAfterTheDelete(std::string_view sql) {
  if (sql.rfind("INSERT INTO NB_YYMLDATA", 0) == 0) usleep(200'000);
  return Status::Ok();
}

class CatalogUploadRaceTest : public SettlementTest {};

TEST_P(CatalogUploadRaceTest, SimultaneousUploadsOfOneItemLeaveOneRow) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string icode = "I" + std::to_string(round);
    const std::string request =
        "<Command><Body><xmldata operator=\"op\" yybh=\"" + std::string(kHospital) +
        "\" type=\"1\"><MLData><item iCode=\"" + icode +
        "\" iNamety=\"g\" iName=\"n\" spec=\"s\" oCode=\"D1\" Price=\"2\"/></MLData></xmldata>"
        "</Body></Command>";
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    Child a = StartChild(&n_qelm_dll::f_uploaddzml, request, gate[0], PauseAfterTheDelete);
    Child b = StartChild(&n_qelm_dll::f_uploaddzml, request, gate[0], PauseAfterTheDelete);
    close(gate[0]);
    ASSERT_EQ(write(gate[1], "go", 2), 2);
    close(gate[1]);
    Answer first = FinishChild(a);
    Answer second = FinishChild(b);
    EXPECT_EQ(first.code, "1") << first.msg;
    EXPECT_EQ(second.code, "1") << second.msg;
    EXPECT_EQ(Count("SELECT count(*) FROM NB_YYMLDATA WHERE ICODE = ?", {icode}), 1);
  }
}

ZANQ_INSTANTIATE_DB_TEST(CatalogUploadRaceTest);

}  // namespace
}  // namespace zanq::testing::claims
