// Who may touch a claim, and on what it was computed: settlement, refund
// and cancellation act only on the requesting hospital's own registrations
// and claims, a refund names a claim its invoice, hospital and card
// describe, and a claim is settled only on the lines its pre-settlement
// computed.

#include <gtest/gtest.h>

#include "core/n_qelm_dll.h"
#include "settlement/settlement_fixture.h"

namespace zanq::testing::claims {
namespace {

class ClaimSafetyTest : public SettlementTest {
 protected:
  void SetUp() override {
    SettlementTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB, YYDJ) VALUES ('H2', '乡卫生院', '1', '1')");
  }

  long Settled(const SeededVisit& visit, const std::string& fphm) {
    SeedVisit(visit);
    Answer a = Settle(SettleRequest(visit, fphm));
    EXPECT_EQ(a.code, "1") << a.msg;
    return a.bxid ? std::stol(*a.bxid) : 0;
  }

  static std::string RefundAs(long bxid, const std::string& invoice, const std::string& yybh,
                              const std::string& cardid) {
    return "<Command serviceId=\"ReSaveFybx_Zan\"><Body><xmldata operator=\"op\" invoiceId=\"" +
           invoice + "\" bxid=\"" + std::to_string(bxid) + "\" cardid=\"" + cardid +
           "\" Year=\"2024\" yybh=\"" + yybh + "\"/></Body></Command>";
  }

  Answer CancelAdmission(const std::string& djid, const std::string& yybh) {
    std::string in =
        "<Command serviceId=\"CancleZydj_Zan\"><Body><xmldata operator=\"op\" cardid=\"K1\" "
        "grbh=\"P1\" yybh=\"" +
        yybh + "\" djid=\"" + djid + "\"/></Body></Command>";
    std::string out;
    EXPECT_EQ(service().f_canclezydj(in, out), 1);
    return ParseAnswer(out);
  }

  long Claims() { return Count("SELECT count(*) FROM NB_BXJL"); }
  long Cancelled() { return Count("SELECT count(*) FROM NB_BXJL WHERE GLZF = 1"); }
};

// Another hospital knowing a serial or an invoice changes nothing.
TEST_P(ClaimSafetyTest, AnotherHospitalCannotSettleRefundOrCancel) {
  SeedVisit(Inpatient("101"));
  const long bxid = Settled(Outpatient("102"), "FP102");
  struct Case {
    const char* what;
    std::function<Answer()> request;
    std::string msg;
  };
  const std::vector<Case> cases = {
      {"settle another hospital's stay",
       [&] {
         SettleFields f;
         f.djid = "101";
         f.jzlx = "2";
         f.zyh = "ZY101";
         f.yybh = "H2";
         return Settle(SettleRequest(f));
       },
       "诊疗信息数据中无此对应的登记流水号"},
      {"settle with no hospital",
       [&] {
         SettleFields f;
         f.djid = "101";
         f.jzlx = "2";
         f.zyh = "ZY101";
         f.yybh = "";
         return Settle(SettleRequest(f));
       },
       "诊疗信息数据中无此对应的登记流水号"},
      {"refund another hospital's claim",
       [&] { return Refund(RefundAs(bxid, "FP102", "H2", "K1")); },
       "不存在发票号码为FP102的报销单"},
      {"refund with no hospital", [&] { return Refund(RefundAs(bxid, "FP102", "", "K1")); },
       "不存在发票号码为FP102的报销单"},
      {"cancel another hospital's admission", [&] { return CancelAdmission("101", "H2"); },
       "登记流水号为101的住院登记信息不存在,或者已经进行费用结算，无法取消登记！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = c.request();
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, c.msg);
  }
  EXPECT_EQ(Claims(), 1);
  EXPECT_EQ(Cancelled(), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLINFO WHERE DJLSH = '101' AND DJZT = 1"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLXMMX WHERE DJLSH = '101'"), 2);
  ExpectAccountTotalsMatchClaims();
  // The hospital's own requests still go through; trailing blanks in its
  // number do not make it another.
  SettleFields own;
  own.djid = "101";
  own.jzlx = "2";
  own.zyh = "ZY101";
  own.yybh = "H1 ";
  EXPECT_EQ(Settle(SettleRequest(own)).code, "1");
  EXPECT_EQ(Refund(RefundAs(bxid, "FP102", "H1", "K1")).code, "1");
}

// The duplicate-invoice check compares with the registration's hospital:
// no spelling of the request's hospital number settles one invoice twice.
TEST_P(ClaimSafetyTest, OneInvoiceSettlesOnceWhateverTheRequestSays) {
  Settled(Outpatient("201"), "FP9");
  SeedVisit(Outpatient("202"));
  for (const char* fphm : {"FP9", "FP9 "}) {
    SCOPED_TRACE(std::string("invoice '") + fphm + "'");
    Answer a = Settle(SettleRequest(Outpatient("202"), fphm));
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, "已存在发票号码相同的报销单");
  }
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = '202'"), 0);
}

// A refund names one claim: its invoice, hospital and card must all be
// that claim's.
TEST_P(ClaimSafetyTest, RefundMustNameTheClaimItsInvoiceAndCardDescribe) {
  const long first = Settled(Outpatient("301"), "FP301");
  const long second = Settled(Outpatient("302"), "FP302");
  struct Case {
    const char* what;
    long bxid;
    std::string invoice, cardid;
    std::string msg;
  };
  const Case cases[] = {
      {"invoice of the second, id of the first", first, "FP302", "K1",
       "不存在发票号码为FP302的报销单"},
      {"invoice of the first, id of the second", second, "FP301", "K1",
       "不存在发票号码为FP301的报销单"},
      {"another card", first, "FP301", "K9", "不存在发票号码为FP301的报销单"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = Refund(RefundAs(c.bxid, c.invoice, "H1", c.cardid));
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, c.msg);
  }
  EXPECT_EQ(Cancelled(), 0);
  // The family card names the claim as well as the person's card, and a
  // request without a card is not held to one.
  EXPECT_EQ(Refund(RefundAs(first, "FP301", "H1", "F1")).code, "1");
  EXPECT_EQ(Refund(RefundAs(second, "FP302", "H1 ", "")).code, "1");
  ExpectAccountTotalsMatchClaims();
  ExpectClaimsWhole();
}

// A claim is settled on what its pre-settlement computed: lines uploaded
// or cleared since, or no pre-settlement at all, refuse the settlement
// until the registration is pre-settled again.
TEST_P(ClaimSafetyTest, SettlementRefusesWhatWasNotComputed) {
  struct Case {
    const char* what;
    std::function<void(const std::string& djlsh)> change;
    std::string msg;
  };
  const std::vector<Case> cases = {
      {"a line uploaded after the pre-settlement",
       [&](const std::string& djlsh) {
         Exec(
             "INSERT INTO NB_MZZLXMMX (DJLSH, JZXH, FYXH, XMLX, ZJE, SHJE) "
             "VALUES (?, 9, '1001', 1, 3686, 3000)",
             {djlsh});
       },
       "预结算后费用明细有变化，请重新进行预结算"},
      {"a line cleared after the pre-settlement",
       [&](const std::string& djlsh) {
         Exec("DELETE FROM NB_MZZLXMMX WHERE DJLSH = ? AND JZXH = 2", {djlsh});
       },
       "预结算后费用明细有变化，请重新进行预结算"},
      {"never pre-settled",
       [&](const std::string& djlsh) {
         Exec(
             "UPDATE NB_BXJL_YJS SET YJSFYZE = NULL, BXJE = NULL, GXFY = NULL "
             "WHERE DJLSH = ?",
             {djlsh});
       },
       "当前结算的记录没有进行预结算，请先进行预结算"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string djlsh = std::to_string(400 + ++n);
    SeedVisit(Outpatient(djlsh));
    c.change(djlsh);
    Answer a = Settle(SettleRequest(Outpatient(djlsh), "FP" + djlsh));
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, c.msg);
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ?", {djlsh}), 0);
  }
  // Within a cent the lines are what was computed.
  SeedVisit(Outpatient("499"));
  Exec("UPDATE NB_BXJL_YJS SET YJSFYZE = 300.51 WHERE DJLSH = '499'");
  EXPECT_EQ(Settle(SettleRequest(Outpatient("499"), "FP499")).code, "1");
  ExpectAccountTotalsMatchClaims();
}

ZANQ_INSTANTIATE_DB_TEST(ClaimSafetyTest);

}  // namespace
}  // namespace zanq::testing::claims
