#include <gtest/gtest.h>

#include "core/n_qelm_dll.h"
#include "schema/records.h"
#include "settlement/n_account.h"
#include "settlement/presettlement_request.h"
#include "settlement/registration_fixture.h"

namespace zanq {
namespace {

using testing::Answer;
using testing::ParseAnswer;
using testing::RegistrationDataTest;
using testing::RequestFrame;

class PresettlementServiceTest : public RegistrationDataTest {
 protected:
  using Fields = std::map<std::string, std::string>;

  // An outpatient visit 2001 of P1 at H1 with a 100.00 header total.
  void SeedVisit() {
    Exec(
        "INSERT INTO NB_MZZLINFO (DJLSH, JGMC, GRBH, KH, ZHND, DJZT) "
        "VALUES ('2001', 'H1', 'P1', 'F1', 2024, 0)");
    Exec("INSERT INTO NB_BXJL_YJS (DJLSH, BXLX, ZJJE, ZFJE) VALUES ('2001', 1, 100.00, 10.00)");
  }

  Fields Request(Fields changes = {}) {
    Fields f = {{"operator", "op"},     {"djid", "2001"},      {"cardid", "F1"}, {"grbh", "P1"},
                {"yybh", "H1"},         {"Year", "2024"},      {"jzlx", "1"},    {"fpje", "100.00"},
                {"ryrq", "2024-03-01"}, {"cyrq", "2024-03-01"}};
    for (const auto& [k, v] : changes) f[k] = v;
    return f;
  }

  Answer Presettle(const Fields& fields) {
    std::string in = RequestFrame("FybxYjs_Zan", fields);
    std::string out;
    EXPECT_EQ(service().f_fyyjs(in, out), 1);
    return ParseAnswer(out);
  }
};

// The checks in their order, each with its message; each case breaks one
// thing of a request that would otherwise pass them.
TEST_P(PresettlementServiceTest, RefusalsInTheirOrder) {
  SeedVisit();
  struct Case {
    const char* what;
    Fields changes;
    std::string msg;
  };
  const Case cases[] = {
      // Checked before connecting: nothing is logged.
      {"invoice of 0", {{"fpje", "0"}}, "发票金额为0,不能报销"},
      {"invoice not a number", {{"fpje", "abc"}}, "发票金额为0,不能报销"},
      // The year is checked before the card.
      {"year differs",
       {{"Year", "2023"}, {"cardid", "nosuch"}},
       "系统帐户年度为2024,报销年度为2023,不一致!"},
      {"visit type", {{"jzlx", "3"}}, "传入参数中就诊类型必须为1或2"},
      {"inpatient without ICD10", {{"jzlx", "2"}}, "传入参数中疾病编码不能为空"},
      {"no inpatient policy", {{"jzlx", "2"}, {"ICD10", "J18"}}, "没有找到有效的补偿政策!"},
      {"hospital not listed", {{"yybh", "H9"}}, "该医疗机构不能报销，未列入定点医疗机构"},
      {"hospital with SQL in it",
       {{"yybh", "H1' or '1'='1"}},
       "该医疗机构不能报销，未列入定点医疗机构"},
      // 100.20 against 100.00 differs by more than 0.1.
      {"invoice amount differs",
       {{"fpje", "100.20"}},
       "传入的发票金额为100.20,统计费用明细的总金额为100.00,传入的发票金额不对!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = Presettle(Request(c.changes));
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, c.msg);
    EXPECT_TRUE(a.element().child_element("result").is_null());
  }
  // No refusal above reached the registration.
  EXPECT_EQ(Scalar("SELECT DJZT FROM NB_MZZLINFO WHERE DJLSH = '2001'").as_integer(), 0);
  // 100.05 against 100.00 is within 0.1: it passes that check (and fails
  // later, at the card of an unknown person).
  Answer near = Presettle(Request({{"fpje", "100.05"}, {"cardid", "nosuch"}}));
  EXPECT_NE(near.msg.find("传入的发票金额"), 0u);
}

TEST_P(PresettlementServiceTest, RefusedBeforeConnectingLeavesNoRequestLog) {
  SeedVisit();
  Presettle(Request({{"fpje", "0"}}));
  std::string log = check().dialect().LogDatabasePrefix() + "LOG_BAKE";
  EXPECT_EQ(Count("SELECT count(*) FROM " + log + " WHERE JYB LIKE '%djid=\"2001\"%'"), 0);
  Presettle(Request({{"Year", "2023"}}));
  EXPECT_EQ(Count("SELECT count(*) FROM " + log + " WHERE SERVERID = 'FybxYjs'"), 1);
}

// The account deduction: the outpatient's whole compensation; for an
// inpatient the family account, at most 5 % of the compensation.
TEST_P(PresettlementServiceTest, AccountDeductionByVisitType) {
  Exec("UPDATE NB_GRZH SET LXZH = 1000 WHERE GRBH = 'P1'");
  for (int jzlx : {1, 2}) {
    SCOPED_TRACE(jzlx);
    Exec("DELETE FROM NB_BXJL_YJS");
    Exec("INSERT INTO NB_BXJL_YJS (DJLSH, BXLX, ZJJE) VALUES ('3001', ?, 500)", {jzlx});
    s_hospital_fyjs record;
    record.bxid = 3001;
    record.grbh = "P1";
    record.zhnd = 2024;
    record.bxje = *Decimal::Parse("400");
    record.bczhlb = jzlx == 1 ? 1 : 4;
    ASSERT_TRUE(service().f_connect("qelm.ini", "database", "H1", "op") == 1);
    std::string out;
    EXPECT_EQ(service().of_updatebxjl(record, jzlx, out), 1) << out;
    service().f_disconnect();
    EXPECT_EQ(Scalar("SELECT KJZHJE FROM NB_BXJL_YJS WHERE DJLSH = '3001'").as_decimal(),
              jzlx == 1 ? Decimal(400) : Decimal(20));
    EXPECT_EQ(Scalar("SELECT BCZHLB FROM NB_BXJL_YJS WHERE DJLSH = '3001'").as_text(), "1");
    EXPECT_EQ(Scalar("SELECT BXJE FROM NB_BXJL_YJS WHERE DJLSH = '3001'").as_decimal(),
              Decimal(400));
  }
}

TEST_P(PresettlementServiceTest, HeaderChargeColumnsComeFromTheCostLines) {
  Exec("INSERT INTO NB_BXJL_YJS (DJLSH, BXLX, ZJJE) VALUES ('4001', 2, 300)");
  ASSERT_TRUE(service().f_connect("qelm.ini", "database", "H1", "op") == 1);
  n_account account(service().context());
  std::string out;
  // No cost lines: nothing to fill.
  EXPECT_EQ(account.f_setfyxx_bxjl_yjs("4001", 2, out), -1);
  EXPECT_EQ(out, "费用明细登记为空");
  out.clear();
  EXPECT_EQ(account.f_setfyxx_bxjl_yjs("4999", 2, out), -1);
  service().f_disconnect();
}

// Values no stay can have are refused before connecting, with the field
// named; absent dates keep meaning "no date".
TEST_P(PresettlementServiceTest, ImpossibleDatesAndDaysAreRefused) {
  SeedVisit();
  struct Case {
    const char* what;
    Fields changes;
    std::string msg;
  };
  const Case cases[] = {
      {"admission not a date",
       {{"ryrq", "2024-13-45"}},
       "传入参数中入院日期ryrq不是有效的日期:2024-13-45"},
      {"admission after 2100",
       {{"ryrq", "2101-01-01"}},
       "传入参数中入院日期ryrq不是有效的日期:2101-01-01"},
      {"discharge not a date", {{"cyrq", "soon"}}, "传入参数中出院日期cyrq不是有效的日期:soon"},
      {"discharge before admission",
       {{"ryrq", "2024-03-05"}, {"cyrq", "2024-03-01"}},
       "出院日期不能早于入院日期"},
      // Without dates there is no stay to count a huge number of days from.
      {"days without dates beyond a year",
       {{"ryrq", ""}, {"cyrq", ""}, {"sjzyts", "99999"}},
       "传入参数中实际住院天数sjzyts不对:99999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = Presettle(Request(c.changes));
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, c.msg);
  }
  EXPECT_EQ(Scalar("SELECT DJZT FROM NB_MZZLINFO WHERE DJLSH = '2001'").as_integer(), 0);
  EXPECT_TRUE(Scalar("SELECT BXJE FROM NB_BXJL_YJS WHERE DJLSH = '2001'").is_null());
}

// The inpatient days a request gives are taken only where they can be
// true: a count that is no number or negative is derived from the dates.
TEST_P(PresettlementServiceTest, InpatientDaysAreDerivedOrBounded) {
  struct Case {
    const char* what;
    std::optional<std::string> ryrq, cyrq, sjzyts;
    std::string days;
  };
  const Case cases[] = {
      {"negative", "2009-01-06", "2009-01-12", "-99999", "6"},
      {"not a number", "2009-01-06", "2009-01-12", "six", "6"},
      {"more than the stay", "2009-01-06", "2009-01-12", "9", "6"},
      {"within the stay", "2009-01-06", "2009-01-12", "3", "3"},
      {"missing", "2009-01-06", "2009-01-12", std::nullopt, "6"},
      {"negative without dates", std::nullopt, std::nullopt, "-5", "0"},
      {"a count without dates", std::nullopt, std::nullopt, "12", "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    presettlement::PresettlementRequest r;
    if (c.ryrq) r.ryrq = DateTime::Parse(*c.ryrq);
    if (c.cyrq) r.cyrq = DateTime::Parse(*c.cyrq);
    r.sjzyts = c.sjzyts.value_or("0");
    EXPECT_EQ(presettlement::SettleInpatientDays(r), std::nullopt);
    EXPECT_EQ(r.sjzyts, c.days);
  }
}

// A serial of another hospital is answered as one that does not exist, and
// nothing of the registration changes.
TEST_P(PresettlementServiceTest, AnotherHospitalsRegistrationIsUnknown) {
  SeedVisit();
  Exec("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB, YYDJ) VALUES ('H2', '乡卫生院', '1', '一级')");
  for (const char* yybh : {"H2", "H2 "}) {
    SCOPED_TRACE(yybh);
    Answer a = Presettle(Request({{"yybh", yybh}, {"ICD10", "X99"}}));
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, "诊疗信息数据中无此对应的登记流水号");
  }
  EXPECT_TRUE(Scalar("SELECT ICD10 FROM NB_MZZLINFO WHERE DJLSH = '2001'").is_null());
  EXPECT_TRUE(Scalar("SELECT TBCLB FROM NB_BXJL_YJS WHERE DJLSH = '2001'").is_null());
}

// The claim is written for the person the request names: a person of the
// same family, or a card of another person, would charge that person's
// account with this visit. Both are refused and nothing is written.
TEST_P(PresettlementServiceTest, OnlyTheRegisteredPersonIsPreSettled) {
  SeedVisit();
  SetCardMode(1);
  Exec("INSERT INTO NB_ICK (ICKH, ICKXH, YXBJ, JTBH, GRBH) VALUES ('K3', 2, 2, 'F1', 'P3')");
  Exec(
      "INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, XM, XB, ZHLX, ZHZT, DQZT)"
      " VALUES ('K3', 'P3', 2024, '王五', '1', 1, 1, '1')");
  struct Case {
    const char* what;
    Fields changes;
    std::string msg;
  };
  const Case cases[] = {
      {"another person of the family", {{"grbh", "P2"}}, "传入的个人编号grbh与登记的个人编号不一致:P2"},
      {"no person", {{"grbh", ""}}, "传入的个人编号grbh与登记的个人编号不一致:"},
      {"the card of another person", {{"cardid", "K3"}}, "卡号cardid对应的个人与登记的个人编号不一致"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = Presettle(Request(c.changes));
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, c.msg);
  }
  EXPECT_TRUE(Scalar("SELECT TBCLB FROM NB_BXJL_YJS WHERE DJLSH = '2001'").is_null());
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL_YJS WHERE GRBH IS NOT NULL"), 0);
  // Trailing blanks do not make the registered person another.
  Answer own = Presettle(Request({{"grbh", "P1 "}}));
  EXPECT_NE(own.msg.find("个人编号"), 0u) << own.msg;
}

// A settled visit keeps the computation its claim was settled on.
TEST_P(PresettlementServiceTest, SettledVisitIsNotPreSettledAgain) {
  SeedVisit();
  Exec("UPDATE NB_MZZLINFO SET DJZT = 3 WHERE DJLSH = '2001'");
  Exec("UPDATE NB_BXJL_YJS SET BXJE = 80, GRZF = 20, KJZHJE = 80, BXID = 9 WHERE DJLSH = '2001'");
  Exec("INSERT INTO NB_MZZLXMMX (DJLSH, JZXH, ZJE, SHJE, BXID) VALUES ('2001', 1, 100, 90, 9)");
  Answer a = Presettle(Request());
  EXPECT_EQ(a.code, "-1");
  EXPECT_EQ(a.msg, "当前补偿记录已经结算，不允许再进行预结算");
  EXPECT_EQ(Scalar("SELECT DJZT FROM NB_MZZLINFO WHERE DJLSH = '2001'").as_integer(), 3);
  EXPECT_EQ(Scalar("SELECT BXJE FROM NB_BXJL_YJS WHERE DJLSH = '2001'").as_decimal(), Decimal(80));
  EXPECT_EQ(Scalar("SELECT KJZHJE FROM NB_BXJL_YJS WHERE DJLSH = '2001'").as_decimal(),
            Decimal(80));
}

ZANQ_INSTANTIATE_DB_TEST(PresettlementServiceTest);

}  // namespace
}  // namespace zanq
