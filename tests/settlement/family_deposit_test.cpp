// Family deposit registration and cancellation ("Gdczdj_Zan"): the year,
// hospital, scheme and amount checks, the cap at what the family still
// owes, cancellation of the hospital's own payments, and two payments for
// one family at the same moment.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

#include "core/n_qelm_dll.h"
#include "platform/xml/xml_document.h"
#include "settlement/settlement_fixture.h"

namespace zanq::testing::claims {
namespace {

// The attributes of a deposit answer.
struct DepositAnswer {
  // ReadDeposit fills these by position, so its initialiser list must keep this order.
  std::string code, msg, sum, jfdjid;
};

// The parse result is dereferenced unchecked, so `text` must be a valid decimal literal.
Decimal Dec(const char* text) { return *Decimal::Parse(text); }

DepositAnswer ReadDeposit(const std::string& as_out) {
  XmlDocument doc;
  (void)doc.LoadXml(as_out);
  XmlNode e = doc.document_element();
  return {e.GetAttribute("code").value_or("<none>"), e.GetAttribute("msg").value_or("<none>"),
          e.GetAttribute("sum").value_or("<none>"), e.GetAttribute("jfdjid").value_or("<none>")};
}

// Seeds one family, F1, that owes 300 for 2025, and offers helpers to send requests and plant
// payments. The amounts expected in the tests all follow from this seed.
class FamilyDepositTest : public SettlementTest {
 protected:
  void SetUp() override {
    SettlementTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before any statement runs.
    if (IsSkipped() || HasFatalFailure()) return;
    // H1 and H2 count as units of the system. H9 is left out on purpose, for the refusal of an
    // unlisted unit.
    Exec("INSERT INTO SS_SYDW (DWBH, SSBX) VALUES ('H1', 1)");
    Exec("INSERT INTO SS_SYDW (DWBH, SSBX) VALUES ('H2', 1)");
    // Two members at 150 each (subsidised 300 each): the family owes 300.
    Exec("UPDATE NB_GRZH SET HSX = 'A' WHERE GRBH = 'P1'");
    Exec("INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, HSX) VALUES ('F1', 'P2', 2024, 'A')");
    Exec("INSERT INTO CS_CJBZ_GR (HSX, ND, GRJN, BZJN) VALUES ('A', 2024, 150, 300)");
    // Claims as settlement writes them, the hospital on the invoice row
    // only: 10 outpatient and 11 inpatient of H1, 12 outpatient of H2; 13
    // an outpatient claim of H2 whose claim row names H1.
    for (const auto& [bxid, bxlx, hospital] :
         {std::tuple{10, 1, "H1"}, {11, 2, "H1"}, {12, 1, "H2"}, {13, 1, "H2"}}) {
      Exec("INSERT INTO NB_BXJL (BXID, BXLX, BXZT) VALUES (?, ?, 4)", {bxid, bxlx});
      Exec("INSERT INTO NB_BXJL2 (BXID, FPXH, JGMC) VALUES (?, 1, ?)", {bxid, hospital});
    }
    // With the claim row naming H1, a check that looked only there would accept claim 13 from H1.
    // The expected refusal shows that the invoice row decides.
    Exec("UPDATE NB_BXJL SET JGMC = 'H1' WHERE BXID = 13");
    // The counter stands at 100 and steps by 1, so the first payment the service registers gets id
    // 101. Payments planted by AddPayment use smaller ids and do not move the counter.
    Exec(
        "INSERT INTO GY_IDENTITY (TNAME, VALUE, ORIGIN_VALUE, INC_VALUE) "
        "VALUES ('NB_GDCZJFD', 100, 1, 1)");
  }

  // A request; `changes` replace or add attributes (an empty value removes
  // the attribute).
  static std::string Request(const std::map<std::string, std::string>& changes = {}) {
    // The unchanged request is valid: H1 registers 150 for its own outpatient claim 10, for the
    // year after scheme year 2024. A test case therefore only names what it breaks.
    std::map<std::string, std::string> a = {
        {"operator", "op1"}, {"cardid", "F1"}, {"grbh", "P1"},
        {"yybh", "H1"},      {"Year", "2025"}, {"czlx", "1"},
        {"czje", "150"},     {"bxid", "10"},   {"jzrq", "2024-06-01 15:20:00"},
    };
    for (const auto& [k, v] : changes) {
      if (v.empty()) {
        a.erase(k);
      } else {
        a[k] = v;
      }
    }
    XmlDocument doc;
    (void)doc.LoadXml("<Command><Body><xmldata/></Body></Command>");
    XmlNode body = doc.SelectSingleNode("//Command/Body/xmldata");
    for (const auto& [k, v] : a) body.SetAttribute(k, v);
    return doc.document_element().xml();
  }
  DepositAnswer Deposit(std::string request) {
    std::string out;
    // The return value is 1 for refusals as well; whether the deposit was accepted shows only in
    // the answer's code.
    EXPECT_EQ(service().f_gdczdj(request, out), 1);
    return ReadDeposit(out);
  }
  // Writes the row directly, past the service's checks and its cap. A `djzt` of 1 is a registered
  // payment, 5 a cancelled one.
  void AddPayment(long id, const char* amount, int djzt, const char* hospital = "H1",
                  long bxid = 10) {
    Exec(
        "INSERT INTO NB_GDCZJFD (JFDJID, JTBH, JFLX, KH, GRBH, ND, JFJE, DJZT, JGMC, BXID)"
        " VALUES (?, 'F1', 1, 'F1', 'P1', 2025, ?, ?, ?, ?)",
        {id, Dec(amount), djzt, hospital, bxid});
  }
  // Sums over all hospitals, since the cap belongs to the family and not to the hospital that
  // registers.
  Decimal Registered() {
    return Amount("SELECT SUM(JFJE) FROM NB_GDCZJFD WHERE JTBH = 'F1' AND ND = 2025 AND DJZT = 1");
  }
};

TEST_P(FamilyDepositTest, RegistersAtMostWhatTheFamilyStillOwes) {
  AddPayment(1, "200", 1);
  AddPayment(2, "90", 5);  // cancelled: does not count
  DepositAnswer a = Deposit(Request());
  EXPECT_EQ(a.code, "1");
  EXPECT_EQ(a.msg, "操作成功!");
  EXPECT_EQ(a.sum, "100.00") << "150 asked, 300 - 200 due";
  EXPECT_EQ(a.jfdjid, "101");
  Result<RowSet> rows = check().Query(
      "SELECT JTBH, KH, JFLX, GRBH, ND, JFRQ, JFJE, YCZJE, YCZJE_ZZ, SKR, JGMC, DJZT, BXID"
      " FROM NB_GDCZJFD WHERE JFDJID = 101");
  ASSERT_TRUE(rows.ok());
  // Must be fatal, because the next line indexes the first row.
  ASSERT_EQ(rows->rows.size(), 1u);
  const std::vector<Value>& r = rows->rows[0];
  EXPECT_EQ(r[0].as_text(), "F1");
  EXPECT_EQ(r[1].as_text(), "F1");
  EXPECT_EQ(r[2].as_integer(), 1);
  EXPECT_EQ(r[3].as_text(), "P1");
  EXPECT_EQ(r[4].as_integer(), 2025);
  EXPECT_EQ(r[5].as_datetime(), DateTime::FromDate(2024, 6, 1)) << "the day at 00:00:00";
  EXPECT_EQ(r[6].as_decimal(), Dec("100"));
  // The two dues columns hold the family's full figures, 2 x 150 = 300 here and 2 x 300 = 600 in
  // the next, not the 100 that was still open.
  EXPECT_EQ(r[7].as_decimal(), Dec("300"));
  EXPECT_EQ(r[8].as_decimal(), Dec("600"));
  EXPECT_EQ(r[9].as_text(), "op1");
  EXPECT_EQ(r[10].as_text(), "H1");
  EXPECT_EQ(r[11].as_integer(), 1);
  EXPECT_EQ(r[12].as_integer(), 10);

  // Everything paid now: nothing is due, nothing is written.
  a = Deposit(Request({{"czje", "10"}}));
  // Having nothing left to pay is answered as a success with sum 0.00, unlike the refusals, which
  // answer -1.
  EXPECT_EQ(a.code, "1");
  EXPECT_EQ(a.msg, "该家庭已不需要筹资!");
  EXPECT_EQ(a.sum, "0.00");
  // 200 planted plus 100 registered; the cancelled 90 stays out.
  EXPECT_EQ(Registered(), Dec("300"));
}

// The family's member rows of earlier years are not dues again: the dues
// are its members' of the latest year that has a contribution standard.
TEST_P(FamilyDepositTest, DuesCountEachMemberOnceWhateverYearsTheFamilyHas) {
  Exec("INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, HSX) VALUES ('F1', 'P1', 2023, 'A')");
  Exec("INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, HSX) VALUES ('F1', 'P2', 2023, 'A')");
  // The 2023 standard differs from that of 2024, so taking the wrong year would give 2 x 100 = 200
  // instead of 300.
  Exec("INSERT INTO CS_CJBZ_GR (HSX, ND, GRJN, BZJN) VALUES ('A', 2023, 100, 200)");
  // A member with an account of a year without a standard changes nothing.
  Exec("INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, HSX) VALUES ('F1', 'P1', 2025, 'B')");
  // Asking far more than is due makes the answered sum equal the computed dues.
  DepositAnswer a = Deposit(Request({{"czje", "1000"}}));
  EXPECT_EQ(a.code, "1") << a.msg;
  EXPECT_EQ(a.sum, "300.00") << "two members at 150 of 2024";
  EXPECT_EQ(Amount("SELECT YCZJE FROM NB_GDCZJFD WHERE JFDJID = 101"), Dec("300"));
  EXPECT_EQ(Amount("SELECT YCZJE_ZZ FROM NB_GDCZJFD WHERE JFDJID = 101"), Dec("600"));
}

TEST_P(FamilyDepositTest, RefusalsAnswerAndWriteNothing) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> changes;
    const char* parameter;  // GDCZSFQZZX, nullptr: not set (default 1)
    const char* msg;
  };
  // Each case is meant to fail at one check. The unlisted unit comes with claim 999, which has no
  // row, so that the claim's hospital cannot be the cause of the refusal.
  const Case cases[] = {
      {"the scheme year itself",
       {{"Year", "2024"}},
       nullptr,
       "系统年度为2024,筹资年度为2024,筹资年度应该为2025不一致!"},
      {"a year that is no number",
       {{"Year", "next"}},
       nullptr,
       "系统年度为2024,筹资年度为0,筹资年度应该为2025不一致!"},
      {"a unit outside the system",
       {{"yybh", "H9"}, {"bxid", "999"}},
       nullptr,
       "该机构不能登记，未列入系统使用单位！"},
      {"another hospital's claim",
       {{"bxid", "12"}},
       nullptr,
       "补偿记录12不是本医疗机构的补偿记录!"},
      {"a claim whose invoice row is another hospital's",
       {{"bxid", "13"}},
       nullptr,
       "补偿记录13不是本医疗机构的补偿记录!"},
      {"rolling contribution off", {}, "0", "系统未启用滚动筹资!"},
      {"inpatient only", {}, "2", "系统未启用门诊滚动筹资,不能登记滚动筹资!"},
      {"an inpatient claim under 3", {{"bxid", "11"}}, "3", "住院补偿不能登记滚动筹资!"},
      {"an inpatient claim under 1", {{"bxid", "11"}}, "1", "住院补偿不能登记滚动筹资!"},
      {"an amount of 0", {{"czje", "0"}}, nullptr, "操作失败:筹资金额(czje)必须大于0"},
      {"a negative amount", {{"czje", "-50"}}, nullptr, "操作失败:筹资金额(czje)必须大于0"},
      {"an amount that is no number",
       {{"czje", "lots"}},
       nullptr,
       "操作失败:筹资金额(czje)必须大于0"},
      {"no amount", {{"czje", ""}}, nullptr, "操作失败:筹资金额(czje)必须大于0"},
      {"a payment date that is no date",
       {{"jzrq", "2024-13-45"}},
       nullptr,
       "操作失败:缴费日期(jzrq)2024-13-45无效"},
      {"a family without members",
       {{"grbh", "P9"}, {"cardid", "F9"}},
       nullptr,
       "没有找到家庭F9的成员及其筹资标准,无法登记滚动筹资!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the setting of the case before, so that a nullptr case really runs on the default.
    Exec("DELETE FROM GY_XTCS WHERE CSMC = 'GDCZSFQZZX'");
    if (c.parameter) SetParameter("GDCZSFQZZX", c.parameter);
    DepositAnswer a = Deposit(Request(c.changes));
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, c.msg);
    EXPECT_EQ(a.sum, "0.00");
    // The table starts empty and is not cleared between cases, so a row written by any refusal
    // would show.
    EXPECT_EQ(Count("SELECT count(*) FROM NB_GDCZJFD"), 0);
    // Every path releases the connection.
    EXPECT_FALSE(service().ib_canwork);
    EXPECT_FALSE(service().sqlca().connected());
  }
}

TEST_P(FamilyDepositTest, AClaimThatIsNoClaimIsAccepted) {
  // Claim 999 has no row at all, and the hospital check refuses only claims found to be another
  // hospital's. The half cent in 20.005 rounds up to 20.01.
  DepositAnswer a = Deposit(Request({{"bxid", "999"}, {"czje", "20.005"}}));
  EXPECT_EQ(a.code, "1") << a.msg;
  EXPECT_EQ(a.sum, "20.01") << "rounded to the amount column's cents";
  EXPECT_EQ(Registered(), Dec("20.01"));
}

TEST_P(FamilyDepositTest, CancelsOnlyTheHospitalsOwnRegisteredPayment) {
  AddPayment(7, "120", 1);
  AddPayment(8, "50", 1, "H2", 12);
  struct Case {
    const char* what;
    std::map<std::string, std::string> changes;
    const char* code;
    const char* msg;
  };
  // The order matters: payment 7 must still be registered when another person tries to cancel it,
  // and already cancelled in the last case. That case also shows that a czlx of 0 is treated as a
  // cancellation, like 2. Payment 8 is tried under claim 12, which fails the claim check, and
  // under the default claim 10, which passes it and leaves the refusal to the payment lookup.
  const Case cases[] = {
      {"no payment id", {{"czlx", "2"}}, "-1", "操作失败:取消滚动筹资需要传jfdjid(登记流水号)"},
      {"another hospital's payment",
       {{"czlx", "2"}, {"jfdjid", "8"}, {"bxid", "12"}},
       "-1",
       "补偿记录12不是本医疗机构的补偿记录!"},
      {"another hospital's payment under its own claim",
       {{"czlx", "2"}, {"jfdjid", "8"}},
       "-1",
       "操作失败:没有登记流水号为8的本机构滚动筹资登记,无法取消"},
      {"another person",
       {{"czlx", "2"}, {"jfdjid", "7"}, {"grbh", "P2"}},
       "-1",
       "操作失败:没有登记流水号为7的本机构滚动筹资登记,无法取消"},
      {"no such payment",
       {{"czlx", "2"}, {"jfdjid", "70"}},
       "-1",
       "操作失败:没有登记流水号为70的本机构滚动筹资登记,无法取消"},
      {"the hospital's own payment", {{"czlx", "2"}, {"jfdjid", "7"}}, "1", "操作成功!"},
      {"a payment already cancelled",
       {{"czlx", "0"}, {"jfdjid", "7"}},
       "-1",
       "操作失败:没有登记流水号为7的本机构滚动筹资登记,无法取消"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DepositAnswer a = Deposit(Request(c.changes));
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.msg, c.msg);
    EXPECT_EQ(a.jfdjid, "<none>") << "only a registration answers a payment id";
  }
  // Cancelling keeps the row and moves its status from 1 to 5.
  EXPECT_EQ(Count("SELECT DJZT FROM NB_GDCZJFD WHERE JFDJID = 7"), 5);
  EXPECT_FALSE(Scalar("SELECT ZFRQ FROM NB_GDCZJFD WHERE JFDJID = 7").is_null());
  EXPECT_EQ(Count("SELECT DJZT FROM NB_GDCZJFD WHERE JFDJID = 8"), 1);
  // What is due again after the cancellation: 300 - 0 of F1 (8 is F1's too).
  DepositAnswer a = Deposit(Request({{"czje", "500"}}));
  // Payment 7's 120 is due again, while payment 8's 50 still counts although H2 registered it: 300
  // - 50 = 250 of the 500 asked.
  EXPECT_EQ(a.sum, "250.00");
}

TEST_P(FamilyDepositTest, TheCommandReachesTheService) {
  std::string request = Request();
  // The bus frame names the command.
  request.replace(request.find("<Command>"), 9, "<Command serviceId=\"Gdczdj_Zan\">");
  std::string out;
  // The dispatcher reports success as 0, where f_gdczdj itself returns 1.
  EXPECT_EQ(service().is_execute(request, out), 0);
  EXPECT_NE(out.find("操作成功!"), std::string::npos) << out;
  EXPECT_EQ(Registered(), Dec("150"));
}

TEST_P(FamilyDepositTest, TwoPaymentsAtOnceDoNotExceedWhatIsDue) {
  // The outcome depends on timing, so the race is run several times.
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round needs the full 300 due again.
    Exec("DELETE FROM NB_GDCZJFD");
    int gate[2];
    // The pipe is the starting gate: both children get its read end, and the parent writes only
    // after both have been started.
    ASSERT_EQ(pipe(gate), 0);
    // Each asks 200 of the 300 due: together they may register 300, no
    // more. Each child dwells before its insert, so that the other's check
    // of what is due falls between its own check and its write unless the
    // lock keeps them apart.
    auto dwell = [](std::string_view sql) {
      // A match at position 0 is a prefix test, so only the payment insert is delayed and the
      // check before it runs at full speed.
      if (sql.rfind("INSERT INTO NB_GDCZJFD", 0) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return Status::Ok();
    };
    Child a = StartChild(&n_qelm_dll::f_gdczdj, Request({{"czje", "200"}, {"operator", "opA"}}),
                         gate[0], dwell);
    Child b = StartChild(&n_qelm_dll::f_gdczdj, Request({{"czje", "200"}, {"operator", "opB"}}),
                         gate[0], dwell);
    close(gate[0]);
    ASSERT_EQ(write(gate[1], "go", 2), 2);
    close(gate[1]);
    const DepositAnswer first = ReadDeposit(FinishChild(a).xml);
    const DepositAnswer second = ReadDeposit(FinishChild(b).xml);
    EXPECT_EQ(first.code, "1") << first.msg;
    EXPECT_EQ(second.code, "1") << second.msg;
    const std::string sums = first.sum + "+" + second.sum;
    // Either child may come first. The first gets its 200 and the other the remaining 300 - 200 =
    // 100; if both checked before either wrote, the sums would be 200.00+200.00.
    EXPECT_TRUE(sums == "200.00+100.00" || sums == "100.00+200.00") << sums;
    EXPECT_EQ(Registered(), Dec("300"));
    EXPECT_EQ(Count("SELECT count(*) FROM NB_GDCZJFD"), 2);
  }
}

// TEST_P bodies are only patterns until the suite is instantiated, so this line is what makes them
// run.
ZANQ_INSTANTIATE_DB_TEST(FamilyDepositTest);

}  // namespace
}  // namespace zanq::testing::claims
