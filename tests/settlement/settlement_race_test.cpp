// Two processes settle the same registration, or refund the same claim, at
// the same moment: exactly one succeeds and the other is refused as if it
// had come second. Each round forks two children that wait on one gate and
// are released together; the rounds vary which invoice numbers they send.

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/n_qelm_dll.h"
#include "platform/db/dialect.h"
#include "settlement/settlement_fixture.h"

namespace zanq::testing::claims {
namespace {

constexpr int kRounds = 15;

class SettlementRaceTest : public SettlementTest {
 protected:
  void SetUp() override {
    SettlementTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The claim counter exists, as in any database that has settled once:
    // two first-ever draws at the same moment both try to create it, and
    // the one that loses fails its draw (a matter of gf_get_max, not of
    // the settlement raced here).
    Exec(
        "INSERT INTO GY_IDENTITY (TNAME, VALUE, ORIGIN_VALUE, INC_VALUE) "
        "VALUES ('NB_BXJL', 0, 1, 1)");
  }
};

TEST_P(SettlementRaceTest, TwoSettlementsOfOneRegistrationSettleOnce) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string djlsh = std::to_string(1000 + round);
    SeededVisit visit = round % 3 == 2 ? Inpatient(djlsh) : Outpatient(djlsh);
    SeedVisit(visit);
    // Even rounds send one invoice number twice, odd rounds two numbers.
    const bool same_invoice = round % 2 == 0;
    const std::string fphm = "FP" + djlsh;
    auto answers = Race(&n_qelm_dll::f_fyjs, SettleRequest(visit, fphm),
                        SettleRequest(visit, same_invoice ? fphm : fphm + "B"));
    // The refusal the later request gets: a settled stay first (interim
    // settlement is off), then the invoice number, then the lines.
    const std::string loser =
        visit.jzlx == 2 ? "不支持中途结算，当前交易号已经有补偿记录"
        : same_invoice  ? "已存在发票号码相同的报销单"
                       : "当前结算的记录没有对应的费用明细，请确认已上传费用或未重复结算";
    ExpectOneWinner(answers, loser);
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), 1);
  }
  ExpectAccountTotalsMatchClaims();
  ExpectClaimsWhole();
}

TEST_P(SettlementRaceTest, TwoRefundsOfOneClaimRefundOnce) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string djlsh = std::to_string(2000 + round);
    SeededVisit visit = round % 2 == 1 ? Inpatient(djlsh) : Outpatient(djlsh);
    SeedVisit(visit);
    const std::string fphm = "FP" + djlsh;
    Answer settled = Settle(SettleRequest(visit, fphm));
    ASSERT_EQ(settled.code, "1") << settled.msg;
    const long bxid = std::stol(*settled.bxid);
    auto answers = Race(&n_qelm_dll::f_resavefybx, RefundRequest(bxid, fphm, "opA"),
                        RefundRequest(bxid, fphm, "opB"));
    ExpectOneWinner(answers, "本张发票号码的补偿记录已有退费记录，无法再退费或作废");
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), 2);
    EXPECT_EQ(Amount("SELECT sum(BXJE) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), Decimal());
  }
  ExpectAccountTotalsMatchClaims();
  ExpectClaimsWhole();
}

// A stay is settled or its admission cancelled, never both: the
// cancellation takes the settlement's lock on the registration and checks
// again behind it.
TEST_P(SettlementRaceTest, SettlementAndCancellationOfOneStayDoNotBothHappen) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string djlsh = std::to_string(3000 + round);
    SeededVisit visit = Inpatient(djlsh);
    SeedVisit(visit);
    const std::string cancel =
        "<Command serviceId=\"CancleZydj_Zan\"><Body><xmldata operator=\"op9\" cardid=\"K1\" "
        "grbh=\"P1\" yybh=\"H1\" djid=\"" +
        djlsh + "\"/></Body></Command>";
    // Alternate which request is started first.
    const bool settle_first = round % 2 == 0;
    auto answers = settle_first ? Race(&n_qelm_dll::f_fyjs, SettleRequest(visit, "FP" + djlsh),
                                       &n_qelm_dll::f_canclezydj, cancel)
                                : Race(&n_qelm_dll::f_canclezydj, cancel, &n_qelm_dll::f_fyjs,
                                       SettleRequest(visit, "FP" + djlsh));
    const Answer& settle = settle_first ? answers.first : answers.second;
    const Answer& cancelled = settle_first ? answers.second : answers.first;
    if (settle.code == "1") {
      EXPECT_EQ(cancelled.code, "-1") << cancelled.xml;
      EXPECT_EQ(cancelled.msg, "登记流水号为" + djlsh +
                                   "的住院登记信息不存在,或者已经进行费用结算，无法取消登记！");
      EXPECT_EQ(Count("SELECT DJZT FROM NB_ZYZLINFO WHERE DJLSH = ?", {djlsh}), 3);
      EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLXMMX WHERE DJLSH = ? AND BXID > 0", {djlsh}), 2);
    } else {
      EXPECT_EQ(cancelled.code, "1") << cancelled.xml;
      EXPECT_EQ(settle.code, "-1") << settle.xml;
      EXPECT_EQ(settle.msg, "诊疗信息数据中无此对应的登记流水号");
      EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), 0);
      EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLINFO WHERE DJLSH = ?", {djlsh}), 0);
      EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLXMMX WHERE DJLSH = ?", {djlsh}), 0);
    }
  }
  ExpectAccountTotalsMatchClaims();
  ExpectClaimsWhole();
}

ZANQ_INSTANTIATE_DB_TEST(SettlementRaceTest);

// The lock each dialect takes on the rows a unit of work reads first.
TEST(SelectForUpdateTest, EachDialectLocksTheRowsItReads) {
  struct Case {
    DialectKind kind;
    const char* sql;
  };
  const Case cases[] = {
      // SQLite: the unit of work already holds the write lock.
      {DialectKind::kSqlite, "SELECT DJZT FROM NB_ZYZLINFO WHERE DJLSH = ?"},
      {DialectKind::kPostgres, "SELECT DJZT FROM NB_ZYZLINFO WHERE DJLSH = ? FOR UPDATE"},
      // SQL Server: an update lock held to the end of the transaction.
      {DialectKind::kSqlServer,
       "SELECT DJZT FROM NB_ZYZLINFO WITH (UPDLOCK, ROWLOCK) WHERE DJLSH = ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Dialect::For(c.kind).name());
    EXPECT_EQ(Dialect::For(c.kind).SelectForUpdate("DJZT", "NB_ZYZLINFO", "DJLSH = ?"), c.sql);
  }
}

}  // namespace
}  // namespace zanq::testing::claims
