// A settlement or a refund whose k-th statement fails, or whose process
// dies at its k-th statement, for every k of the request: the database is
// left as it was before the request or as it is after it. The account
// totals equal the sums of the claims they count, no claim is half
// written, and the request tried again succeeds once.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "core/n_qelm_dll.h"
#include "settlement/settlement_fixture.h"

namespace zanq::testing::claims {
namespace {

class SettlementFaultTest : public SettlementTest {
 protected:
  // Runs `request` through `method` with the fault on the service's session.
  Answer RunWithFault(int (n_qelm_dll::*method)(std::string&, std::string&),
                      const std::string& request, StatementFault* fault) {
    service().sqlca().set_statement_hook(fault->Hook());
    std::string in = request;
    std::string out;
    (service().*method)(in, out);
    service().sqlca().set_statement_hook(nullptr);
    return ParseAnswer(out);
  }
  // The number of statements `method` sends for `request` on a clean run
  // (the request is run for real).
  int StatementsOf(int (n_qelm_dll::*method)(std::string&, std::string&),
                   const std::string& request) {
    StatementFault counter(StatementFault::Mode::kCount, 0);
    Answer a = RunWithFault(method, request, &counter);
    EXPECT_EQ(a.code, "1") << a.msg;
    return counter.seen();
  }
  void ExpectConsistent() {
    ExpectAccountTotalsMatchClaims();
    ExpectClaimsWhole();
  }
};

TEST_P(SettlementFaultTest, SettlementFailingAtAnyStatementSettlesWholeOrNotAtAll) {
  // A first settlement seeds the parameters; the second one's statements
  // are those of every later request.
  SeedVisit(Outpatient("100"));
  SeedVisit(Inpatient("101"));
  ASSERT_EQ(Settle(SettleRequest(Outpatient("100"), "FP100")).code, "1");
  const int statements = StatementsOf(&n_qelm_dll::f_fyjs, SettleRequest(Inpatient("101")));
  ASSERT_GT(statements, 20);
  for (int k = 1; k <= statements; ++k) {
    SCOPED_TRACE("statement " + std::to_string(k));
    const std::string djlsh = std::to_string(1000 + k);
    SeededVisit visit = k % 2 == 0 ? Inpatient(djlsh) : Outpatient(djlsh);
    SeedVisit(visit);
    const std::string request = SettleRequest(visit, "FP" + djlsh);
    StatementFault fault(StatementFault::Mode::kFail, k);
    Answer faulted = RunWithFault(&n_qelm_dll::f_fyjs, request, &fault);
    SCOPED_TRACE("failed: " + fault.failed_sql() + " -> " + faulted.msg);
    ExpectConsistent();
    const long claims = Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ?", {djlsh});
    // Success is only reported for a settled claim, and a failure leaves none.
    EXPECT_EQ(claims, faulted.code == "1" ? 1 : 0);
    Answer again = Settle(request);
    if (claims == 0) {
      EXPECT_EQ(again.code, "1") << again.msg;
    } else {
      EXPECT_EQ(again.code, "-1");
    }
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), 1);
    ExpectConsistent();
  }
}

TEST_P(SettlementFaultTest, RefundFailingAtAnyStatementRefundsWholeOrNotAtAll) {
  SeedVisit(Outpatient("100"));
  Answer first = Settle(SettleRequest(Outpatient("100"), "FP100"));
  ASSERT_EQ(first.code, "1");
  const int statements =
      StatementsOf(&n_qelm_dll::f_resavefybx, RefundRequest(std::stol(*first.bxid), "FP100"));
  ASSERT_GT(statements, 15);
  for (int k = 1; k <= statements; ++k) {
    SCOPED_TRACE("statement " + std::to_string(k));
    const std::string djlsh = std::to_string(2000 + k);
    SeededVisit visit = k % 2 == 0 ? Inpatient(djlsh) : Outpatient(djlsh);
    SeedVisit(visit);
    Answer settled = Settle(SettleRequest(visit, "FP" + djlsh));
    ASSERT_EQ(settled.code, "1") << settled.msg;
    const long bxid = std::stol(*settled.bxid);
    const std::string request = RefundRequest(bxid, "FP" + djlsh);
    StatementFault fault(StatementFault::Mode::kFail, k);
    Answer faulted = RunWithFault(&n_qelm_dll::f_resavefybx, request, &fault);
    SCOPED_TRACE("failed: " + fault.failed_sql() + " -> " + faulted.msg);
    ExpectConsistent();
    const long copies =
        Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ? AND BXID <> ?", {djlsh, bxid});
    EXPECT_EQ(copies, faulted.code == "1" ? 1 : 0);
    // Cancelled exactly when the copy exists; the lines go with it.
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE BXID = ? AND GLZF = 1", {bxid}), copies);
    const char* lines = visit.jzlx == 2 ? "NB_ZYZLXMMX" : "NB_MZZLXMMX";
    EXPECT_EQ(Count(std::string("SELECT count(*) FROM ") + lines + " WHERE DJLSH = ?", {djlsh}),
              copies == 1 ? 0 : 2);
    Answer again = Refund(request);
    EXPECT_EQ(again.code, copies == 0 ? "1" : "-1") << again.msg;
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), 2);
    EXPECT_EQ(Amount("SELECT sum(BXJE) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), Decimal());
    ExpectConsistent();
  }
}

// The process dies at statement k (nothing rolls back but the database
// itself): the same invariants hold and the request tried again succeeds.
TEST_P(SettlementFaultTest, CrashAtAnyStatementLeavesNothingHalfDone) {
  SeedVisit(Outpatient("100"));
  SeedVisit(Outpatient("101"));
  Answer first = Settle(SettleRequest(Outpatient("100"), "FP100"));
  ASSERT_EQ(first.code, "1");
  const int settle_statements =
      StatementsOf(&n_qelm_dll::f_fyjs, SettleRequest(Outpatient("101"), "FP101"));
  const int refund_statements =
      StatementsOf(&n_qelm_dll::f_resavefybx, RefundRequest(std::stol(*first.bxid), "FP100"));
  for (int k = 1; k <= std::max(settle_statements, refund_statements); ++k) {
    SCOPED_TRACE("statement " + std::to_string(k));
    const std::string djlsh = std::to_string(3000 + k);
    SeededVisit visit = k % 2 == 0 ? Inpatient(djlsh) : Outpatient(djlsh);
    SeedVisit(visit);
    const std::string settle = SettleRequest(visit, "FP" + djlsh);
    if (k <= settle_statements) {
      auto fault = std::make_shared<StatementFault>(StatementFault::Mode::kCrash, k);
      FinishChild(StartChild(&n_qelm_dll::f_fyjs, settle, -1, fault->Hook()));
      ExpectConsistent();
    }
    Answer settled = Settle(settle);
    if (settled.code != "1") {
      // The crash came after the commit: the claim is there, once.
      EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), 1);
      settled.bxid = Text("SELECT BXID FROM NB_BXJL WHERE DJLSH = ?", {djlsh});
    }
    const long bxid = std::stol(settled.bxid.value_or("0"));
    const std::string refund = RefundRequest(bxid, "FP" + djlsh);
    if (k <= refund_statements) {
      auto fault = std::make_shared<StatementFault>(StatementFault::Mode::kCrash, k);
      FinishChild(StartChild(&n_qelm_dll::f_resavefybx, refund, -1, fault->Hook()));
      ExpectConsistent();
    }
    const bool refunded =
        Count("SELECT count(*) FROM NB_BXJL WHERE BXID = ? AND GLZF = 1", {bxid}) == 1;
    EXPECT_EQ(Refund(refund).code, refunded ? "-1" : "1");
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), 2);
    ExpectConsistent();
  }
}

ZANQ_INSTANTIATE_DB_TEST(SettlementFaultTest);

}  // namespace
}  // namespace zanq::testing::claims
