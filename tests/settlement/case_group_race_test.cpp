// The case-group settlement and refund under races and faults, as the
// ordinary ones: two at once settle or cancel once, the loser refused as if
// it had come second; a statement that fails anywhere leaves the claim
// whole or not written, and the request tried again succeeds once.

#include <gtest/gtest.h>

#include "core/n_qelm_dll.h"
#include "settlement/case_group_fixture.h"

namespace zanq::testing::claims {
namespace {

// An even number, so both modes chosen by PresettledStay get the same number of rounds.
constexpr int kRounds = 10;

class CaseGroupRaceTest : public CaseGroupTest {
 protected:
  void SetUp() override {
    CaseGroupTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The claim counter exists, as in any database that has settled once.
    Exec(
        "INSERT INTO GY_IDENTITY (TNAME, VALUE, ORIGIN_VALUE, INC_VALUE) "
        "VALUES ('NB_BXJL', 0, 1, 1)");
  }

  // The hook is on for this one call only, so seeding and later checks are neither counted nor
  // failed. The method's return value is dropped: with a fault injected, only the answer text is
  // judged.
  Answer RunWithFault(Method method, const std::string& request, StatementFault* fault) {
    service().sqlca().set_statement_hook(fault->Hook());
    std::string in = request;
    std::string out;
    (service().*method)(in, out);
    service().sqlca().set_statement_hook(nullptr);
    return ParseAnswer(out);
  }
  // Counts the statements of a successful run, which sets the range of positions to fail. The run
  // really settles or refunds, so it uses up its claim and the caller must provide one just for
  // this.
  int StatementsOf(Method method, const std::string& request) {
    StatementFault counter(StatementFault::Mode::kCount, 0);
    Answer a = RunWithFault(method, request, &counter);
    EXPECT_EQ(a.code, "1") << a.msg;
    return counter.seen();
  }
  void ExpectConsistent() {
    ExpectAccountTotalsMatchClaims();
    ExpectClaimsWhole();
  }
  // A pre-settled stay `djlsh`; odd rounds in quota mode (claim type 2,
  // counted in the accounts), even ones in case-group mode.
  void PresettledStay(const std::string& djlsh, int round) {
    // Set before the pre-settlement and left in place, so the settlement that follows runs in the
    // same mode.
    SetMode(round % 2 == 1 ? 1 : 2);
    StandardStay(djlsh);
    Answer pre = Presettle(PresettleRequest(PresettleFields(djlsh)));
    ASSERT_EQ(pre.code, "1") << pre.msg;
  }
};

// The two requests name the same stay but different invoices, such as FP6000 and FP6000B. The
// loser can therefore only be refused because the stay is settled, not because an invoice number
// is repeated.
TEST_P(CaseGroupRaceTest, TwoSettlementsOfOneStaySettleOnce) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string djlsh = std::to_string(6000 + round);
    PresettledStay(djlsh, round);
    auto answers = Race(&n_qelm_dll::f_fyjs_drgs, CaseGroupSettleRequest(djlsh, "FP" + djlsh),
                        CaseGroupSettleRequest(djlsh, "FP" + djlsh + "B"));
    ExpectOneWinner(answers, "补偿流水号为" + djlsh + "补偿单已成功结算");
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), 1);
  }
  ExpectConsistent();
}

// Both requests name the same claim and invoice and differ only in the operator. One refund leaves
// two rows, the claim and its cancelling copy, whose amounts add up to zero; a second refund would
// add a third row.
TEST_P(CaseGroupRaceTest, TwoRefundsOfOneClaimRefundOnce) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string djlsh = std::to_string(7000 + round);
    PresettledStay(djlsh, round);
    Answer settled = SettleStay(CaseGroupSettleRequest(djlsh, "FP" + djlsh));
    ASSERT_EQ(settled.code, "1") << settled.msg;
    const long bxid = std::stol(*settled.bxid);
    auto answers =
        Race(&n_qelm_dll::f_resavefybx_drgs, CaseGroupRefundRequest(bxid, "FP" + djlsh, "opA"),
             CaseGroupRefundRequest(bxid, "FP" + djlsh, "opB"));
    ExpectOneWinner(answers, "本张发票号码的补偿记录已有退费记录，无法再退费或作废");
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), 2);
    EXPECT_EQ(Amount("SELECT sum(BXJE) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), Decimal());
  }
  ExpectConsistent();
}

// Fails statement 1, then 2, and so on up to the counted number, each time on a fresh stay. The
// count comes from a stay in quota mode, while even k run in case-group mode. Should that mode use
// fewer statements, the last faults never strike and the settlement succeeds, which the checks on
// the answer code allow for.
TEST_P(CaseGroupRaceTest, SettlementFailingAtAnyStatementSettlesWholeOrNotAtAll) {
  // A first settlement seeds the parameters the later ones read.
  PresettledStay("5900", 1);
  PresettledStay("5901", 1);
  ASSERT_EQ(SettleStay(CaseGroupSettleRequest("5900", "FP5900")).code, "1");
  const int statements =
      StatementsOf(&n_qelm_dll::f_fyjs_drgs, CaseGroupSettleRequest("5901", "FP5901"));
  // Guards against a loop that tests next to nothing, for instance if the hook had stopped seeing
  // the statements.
  ASSERT_GT(statements, 15);
  for (int k = 1; k <= statements; ++k) {
    SCOPED_TRACE("statement " + std::to_string(k));
    const std::string djlsh = std::to_string(8000 + k);
    PresettledStay(djlsh, k);
    const std::string request = CaseGroupSettleRequest(djlsh, "FP" + djlsh);
    StatementFault fault(StatementFault::Mode::kFail, k);
    Answer faulted = RunWithFault(&n_qelm_dll::f_fyjs_drgs, request, &fault);
    SCOPED_TRACE("failed: " + fault.failed_sql() + " -> " + faulted.msg);
    ExpectConsistent();
    const long claims = Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ?", {djlsh});
    // The answer must tell the truth: a success has exactly one claim row and a refusal none.
    EXPECT_EQ(claims, faulted.code == "1" ? 1 : 0);
    Answer again = SettleStay(request);
    // The same request is sent again without a fault. If nothing was written it must now succeed;
    // if the first attempt did settle, it must be refused. Either way one claim remains.
    EXPECT_EQ(again.code, claims == 0 ? "1" : "-1") << again.msg;
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), 1);
    ExpectConsistent();
  }
}

TEST_P(CaseGroupRaceTest, RefundFailingAtAnyStatementRefundsWholeOrNotAtAll) {
  PresettledStay("5900", 1);
  // This pre-settles stay 5900 a second time before settling it, which the service accepts. The
  // refund of this claim is the one whose statements are counted.
  const long first = PresettleAndSettle("5900");
  ASSERT_GT(first, 0);
  const int statements =
      StatementsOf(&n_qelm_dll::f_resavefybx_drgs, CaseGroupRefundRequest(first, "FP5900"));
  ASSERT_GT(statements, 10);
  for (int k = 1; k <= statements; ++k) {
    SCOPED_TRACE("statement " + std::to_string(k));
    const std::string djlsh = std::to_string(9000 + k);
    PresettledStay(djlsh, k);
    Answer settled = SettleStay(CaseGroupSettleRequest(djlsh, "FP" + djlsh));
    ASSERT_EQ(settled.code, "1") << settled.msg;
    const long bxid = std::stol(*settled.bxid);
    const std::string request = CaseGroupRefundRequest(bxid, "FP" + djlsh);
    StatementFault fault(StatementFault::Mode::kFail, k);
    Answer faulted = RunWithFault(&n_qelm_dll::f_resavefybx_drgs, request, &fault);
    SCOPED_TRACE("failed: " + fault.failed_sql() + " -> " + faulted.msg);
    ExpectConsistent();
    // Rows of the stay other than the original claim, so 1 if the refund was written and 0 if not.
    // The next checks tie the other traces to this number: the GLZF mark on the original, and the
    // state of the stay.
    const long copies =
        Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ? AND BXID <> ?", {djlsh, bxid});
    EXPECT_EQ(copies, faulted.code == "1" ? 1 : 0);
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE BXID = ? AND GLZF = 1", {bxid}), copies);
    // Count serves here to read a single number, the state itself: 3 while the stay is settled, 4
    // once it is refunded.
    EXPECT_EQ(Count("SELECT DJZT FROM NB_ZYZLINFO WHERE DJLSH = ?", {djlsh}), copies ? 4 : 3);
    Answer again = RefundClaim(request);
    EXPECT_EQ(again.code, copies == 0 ? "1" : "-1") << again.msg;
    // Whether the first attempt or the second did the refund, the end is the same: the claim and
    // one copy, with amounts that cancel out.
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), 2);
    EXPECT_EQ(Amount("SELECT sum(BXJE) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), Decimal());
    ExpectConsistent();
  }
}

ZANQ_INSTANTIATE_DB_TEST(CaseGroupRaceTest);

}  // namespace
}  // namespace zanq::testing::claims
