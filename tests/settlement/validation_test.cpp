/*
 * Tests the card, invoice and disease code checks by calling the service object directly, then the
 * same card check through the CheckGrzh request, and last the conversion of request fields, which
 * needs no database. Most tests are tables of cases that pair one change of the data or the input
 * with its expected outcome. Some cases break two rules at once; the message they expect fixes
 * which check comes first. Direct calls need Connect beforehand, while f_checkgrzh opens and
 * closes its own connection.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/n_qelm_dll.h"
#include "platform/text/ini_file.h"
#include "settlement/registration_fields.h"
#include "settlement/registration_fixture.h"

namespace zanq {
namespace {

using testing::Answer;
using testing::ParseAnswer;
using testing::RegistrationDataTest;
using testing::RequestFrame;

class ValidationTest : public RegistrationDataTest {
 protected:
  // A failed assertion leaves only this helper, not the test body that called it. The SQL error
  // text is added to the failure so that the cause of a refused connection can be seen.
  void Connect() {
    ASSERT_EQ(service().f_connect("qelm.ini", "database", "H1", "op"), 1)
        << service().sqlca().SQLErrText;
  }
};

// --- of_checkickh ------------------------------------------------------------

struct CardCase {
  // Put into the trace, so a failed expectation inside the loop names its case.
  const char* what;
  std::vector<std::string> setup;  // statements run before the check
  std::string card;
  long year;
  int result;
  std::string msg;
  // Hand-back values; "untouched" for a refusal before the account check.
  std::string jtbh, grbh;
  // 1 is one card per person, 2 one card per family; -7 means the check refused before it set a
  // mode.
  int mode;
};

// The order is year, card, state of the person, then state of the account. The hand-back
// parameters start with values the check does not produce, so finding them unchanged proves that
// an early refusal left them alone. Once the check has reached the account, card, person and mode
// are filled in even if the account is then refused: a frozen account gives -2 together with F1,
// P1 and mode 1.
TEST_P(ValidationTest, CardCheckRefusesInItsOrderAndHandsBackTheCard) {
  const std::string kUntouched = "untouched";
  // The card with quotes must be compared as data; spliced into the SQL text, its OR part would
  // match a row and let the card through. In the family cases KZMS is 2 and the account state
  // comes from NB_JTZH: with ZHZT at 2 on the person rows the card still passes, but the same
  // value on the family row gives the frozen message.
  const std::vector<CardCase> cases = {
      // The year is checked first, before the card (the card is also lost).
      {"year of another scheme year",
       {"UPDATE NB_ICK SET YXBJ = 1"},
       "F1",
       2023,
       -2,
       "账户年度与中心的账户年度不一致!",
       kUntouched,
       kUntouched,
       -7},
      {"unknown card",
       {},
       "NOPE",
       kYear,
       -2,
       "你的卡号未注册，或已挂失！请联系离休办",
       kUntouched,
       kUntouched,
       -7},
      // YXBJ other than 2 is a lost or withdrawn card; the state check after
      // it would also refuse.
      {"card reported lost",
       {"UPDATE NB_ICK SET YXBJ = 1", "UPDATE NB_GRZH SET DQZT = '2'"},
       "F1",
       kYear,
       -2,
       "你的卡号未注册，或已挂失！请联系离休办",
       kUntouched,
       kUntouched,
       -7},
      {"card number with SQL metacharacters",
       {},
       "F1' OR '1'='1",
       kYear,
       -2,
       "你的卡号未注册，或已挂失！请联系离休办",
       kUntouched,
       kUntouched,
       -7},
      {"person not in normal state",
       {"UPDATE NB_GRZH SET DQZT = '0' WHERE GRBH = 'P1'"},
       "F1",
       kYear,
       -2,
       "当前病人不是正常状态不能报销",
       kUntouched,
       kUntouched,
       -7},
      {"state NULL",
       {"UPDATE NB_GRZH SET DQZT = NULL WHERE GRBH = 'P1'"},
       "F1",
       kYear,
       -2,
       "当前病人不是正常状态不能报销",
       kUntouched,
       kUntouched,
       -7},
      {"no person row carries the card",
       {"UPDATE NB_GRZH SET ICKH = 'F9'"},
       "F1",
       kYear,
       -2,
       "当前病人不是正常状态不能报销",
       kUntouched,
       kUntouched,
       -7},
      // The card's own person decides, not another member of the family.
      {"another member not normal",
       {"UPDATE NB_GRZH SET DQZT = '0' WHERE GRBH = 'P2'"},
       "F1",
       kYear,
       1,
       "验证通过!",
       "F1",
       "P1",
       1},
      {"valid card, open account", {}, "F1", kYear, 1, "验证通过!", "F1", "P1", 1},
      {"frozen account",
       {"UPDATE NB_GRZH SET ZHZT = 2 WHERE GRBH = 'P1'"},
       "F1",
       kYear,
       -2,
       "你的账户被冻结!",
       "F1",
       "P1",
       1},
      {"cancelled account (3)",
       {"UPDATE NB_GRZH SET ZHZT = 3 WHERE GRBH = 'P1'"},
       "F1",
       kYear,
       -2,
       "你的帐户已注销!",
       "F1",
       "P1",
       1},
      {"cancelled account (4)",
       {"UPDATE NB_GRZH SET ZHZT = 4 WHERE GRBH = 'P1'"},
       "F1",
       kYear,
       -2,
       "你的帐户已注销!",
       "F1",
       "P1",
       1},
      {"account state 5 means left the scheme",
       {"UPDATE NB_GRZH SET ZHZT = 5 WHERE GRBH = 'P1'"},
       "F1",
       kYear,
       -2,
       "你已经退合",
       "F1",
       "P1",
       1},
      {"account state NULL",
       {"UPDATE NB_GRZH SET ZHZT = NULL WHERE GRBH = 'P1'"},
       "F1",
       kYear,
       -2,
       "你已经退合",
       "F1",
       "P1",
       1},
      // The state passes on last year's row; the year has no account.
      {"no account in the year",
       {"UPDATE NB_GRZH SET ZHND = 2023 WHERE GRBH = 'P1'"},
       "F1",
       kYear,
       -2,
       "你已经退合",
       "F1",
       "P1",
       1},
      // One card per family: the family account decides.
      {"family mode, own account frozen, family open",
       {"INSERT INTO GY_XTCS (XTSB, CSMC, CSZ) VALUES (100, 'KZMS', '2')",
        "UPDATE NB_GRZH SET ZHZT = 2"},
       "F1",
       kYear,
       1,
       "验证通过!",
       "F1",
       "P1",
       2},
      {"family mode, family account frozen",
       {"INSERT INTO GY_XTCS (XTSB, CSMC, CSZ) VALUES (100, 'KZMS', '2')",
        "UPDATE NB_JTZH SET ZHZT = 2"},
       "F1",
       kYear,
       -2,
       "你的账户被冻结!",
       "F1",
       "P1",
       2},
      {"family mode, no family account",
       {"INSERT INTO GY_XTCS (XTSB, CSMC, CSZ) VALUES (100, 'KZMS', '2')", "DELETE FROM NB_JTZH"},
       "F1",
       kYear,
       -2,
       "你已经退合",
       "F1",
       "P1",
       2},
  };
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases change and delete rows, and three of them insert the same KZMS setting, so the
    // loop relies on Seed to bring back the starting data each time.
    Seed();
    for (const std::string& sql : c.setup) Exec(sql);
    // Connecting after the set-up statements means that whatever is read on connecting already
    // sees the data of this case.
    Connect();
    // The message starts as non-empty text, which shows that the check replaces it and does not
    // append to it.
    std::string out = "in", jtbh = kUntouched, grbh = kUntouched;
    int mode = -7;
    EXPECT_EQ(service().of_checkickh(c.card, c.year, out, jtbh, grbh, mode), c.result);
    EXPECT_EQ(out, c.msg);
    EXPECT_EQ(jtbh, c.jtbh);
    EXPECT_EQ(grbh, c.grbh);
    EXPECT_EQ(mode, c.mode);
    // The year passed in is only compared. A request for 2023 must not move the service's own
    // current year.
    EXPECT_EQ(service().il_zxnd, kYear);
    // The next case connects again, so the connection is closed inside the loop. The checks above
    // are EXPECTs, so this line is reached even after a mismatch.
    service().f_disconnect();
  }
}

// Reading a missing KZMS setting writes it with the default 1, so one card check is enough to make
// the row and its description of both modes appear.
TEST_P(ValidationTest, CardModeIsSeededOnFirstRead) {
  Connect();
  std::string out, jtbh, grbh;
  int mode = 0;
  EXPECT_EQ(service().of_checkickh("F1", kYear, out, jtbh, grbh, mode), 1);
  EXPECT_EQ(Scalar("SELECT CSZ FROM GY_XTCS WHERE XTSB = 100 AND CSMC = 'KZMS'").as_text(), "1");
  EXPECT_EQ(Scalar("SELECT MEM FROM GY_XTCS WHERE XTSB = 100 AND CSMC = 'KZMS'").as_text(),
            "1-一人一卡 2-一户一卡");
}

// --- of_checkfphm and of_checkjbbm ---------------------------------------------

TEST_P(ValidationTest, InvoiceCheckCountsSettledClaimsOfTheHospitalAndYear) {
  // Each row after the first differs from it in a column the check may depend on: state,
  // cancellation, year or hospital. An invoice found or missed by mistake therefore points to the
  // condition at fault.
  struct Claim {
    int bxid, zhnd, bxzt, glzf;
    const char *jgmc, *ylhm, *zyh;
  };
  const std::vector<Claim> claims = {
      {1, 2024, 4, 0, "H1", "INV1", "Z1"},   // settled
      {2, 2024, 97, 0, "H1", "INV2", "Z2"},  // still being written
      {3, 2024, 4, 1, "H1", "INV3", "Z3"},   // cancelled ...
      {4, 2024, 4, 1, "H1", "INV3", "Z3"},   // ... and its negated copy
      {5, 2023, 4, 0, "H1", "INV5", "Z5"},   // last year
      {6, 2024, 4, 0, "H2", "INV6", "Z6"},   // another hospital
  };
  for (const Claim& c : claims) {
    // A claim is spread over two tables joined by BXID. State, year and cancellation are in the
    // first; hospital, invoice and inpatient number are in the second.
    Exec("INSERT INTO NB_BXJL (BXID, BXZT, ZHND, GLZF) VALUES (?, ?, ?, ?)",
         {c.bxid, c.bxzt, c.zhnd, c.glzf});
    Exec("INSERT INTO NB_BXJL2 (BXID, FPXH, JGMC, YLHM, ZYH) VALUES (?, 1, ?, ?, ?)",
         {c.bxid, c.jgmc, c.ylhm, c.zyh});
  }
  Connect();
  struct Case {
    const char* what;
    std::string yybh, fphm;
    // nullopt selects the call without an inpatient number, where the invoice alone decides. That
    // is not the same as passing an empty number.
    std::optional<std::string> zyh;
    bool found;
  };
  // A given inpatient number narrows the match: INV1 is found with Z1 but not with Z9. INV3 exists
  // only as a cancelled claim and its copy and is still found, so cancelling a claim does not make
  // its invoice number count as unused.
  const std::vector<Case> cases = {
      {"settled claim", "H1", "INV1", {}, true},
      {"settled claim with its inpatient number", "H1", "INV1", "Z1", true},
      {"inpatient number of another stay", "H1", "INV1", "Z9", false},
      {"claim still being written", "H1", "INV2", {}, false},
      {"cancelled claim still counts", "H1", "INV3", {}, true},
      {"cancelled claim with its inpatient number", "H1", "INV3", "Z3", true},
      {"claim of last year", "H1", "INV5", {}, false},
      {"invoice of another hospital", "H1", "INV6", {}, false},
      {"unknown invoice", "H1", "NONE", {}, false},
      {"invoice with SQL metacharacters", "H1", "INV1' OR '1'='1", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool found = c.zyh ? service().of_checkfphm(c.yybh, c.fphm, *c.zyh)
                       : service().of_checkfphm(c.yybh, c.fphm);
    EXPECT_EQ(found, c.found);
  }
  // The year is the object's current year, which a client may set itself.
  service().il_zxnd = 2023;
  // Moving the year to 2023 turns the answers round: INV5 belongs to 2023 and is now found, while
  // INV1 belongs to 2024 and no longer is.
  EXPECT_TRUE(service().of_checkfphm("H1", "INV5"));
  EXPECT_FALSE(service().of_checkfphm("H1", "INV1"));
}

// 0 stands for no usable number whatever the reason, so a caller cannot tell an empty code from an
// unknown or ambiguous one. K35 has the numbers 13 and 14 and neither is picked. J18 is not taken
// as the beginning of J18.902; the whole code has to match.
TEST_P(ValidationTest, DiseaseCodeNumber) {
  Exec("INSERT INTO GY_JBBM (CODE, ICD10, NAME) VALUES (12, 'J18.902', '肺炎')");
  Exec("INSERT INTO GY_JBBM (CODE, ICD10, NAME) VALUES (13, 'K35', '阑尾炎')");
  Exec("INSERT INTO GY_JBBM (CODE, ICD10, NAME) VALUES (14, 'K35', '急性阑尾炎')");
  Exec("INSERT INTO GY_JBBM (CODE, ICD10, NAME) VALUES (NULL, 'X00', '无编号')");
  Connect();
  struct Case {
    const char* what;
    std::string code;
    int number;
  };
  const std::vector<Case> cases = {
      {"known code", "J18.902", 12},
      {"empty code", "", 0},
      {"unknown code", "J18", 0},
      {"code listed twice: the single-row read fails", "K35", 0},
      {"code without a number", "X00", 0},
      {"SQL metacharacters", "J18.902' OR '1'='1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(service().of_checkjbbm(c.code), c.number);
  }
}

// --- CheckGrzh ----------------------------------------------------------------

std::string CheckRequest(const std::string& yybh, const std::string& cardid,
                         const std::string& year = "2024") {
  // The year travels as text, so a case can send one that is not a number.
  return RequestFrame("CheckGrzh_Zan",
                      {{"operator", "op"}, {"cardid", cardid}, {"Year", year}, {"yybh", yybh}});
}

// The unit is looked up first, then its real-time settlement flag, and only then the card. H9 and
// H0 are sent with an unknown card and still get the message about the unit. Refusals over the
// unit carry -1, those of the card check -2. A refusal is not a failed call: f_checkgrzh returns 1
// each time and the outcome is in the answer.
TEST_P(ValidationTest, CheckGrzhRefusalsInTheirOrder) {
  // A flag of 0 and a NULL flag both count as not open, so a unit without a setting is refused as
  // well.
  Exec("INSERT INTO SS_SYDW (DWBH, SSBX) VALUES ('H0', 0)");
  Exec("INSERT INTO SS_SYDW (DWBH, SSBX) VALUES ('HN', NULL)");
  struct Case {
    const char* what;
    std::string yybh, cardid, year;
    std::string code, msg;
  };
  // A year that is not a number gets the refusal of a wrong year, with no error of its own. The
  // card of 1 << 20 digits must come back as an unknown card, so its length alone causes no other
  // failure.
  const std::vector<Case> cases = {
      // The hospital comes first (the card is unknown too).
      {"unit not listed", "H9", "NOPE", "2024", "-1",
       "该医疗机构在合作医疗中心使用单位列表中找不到，请核对你的医疗机构编号或与合管办联系！"},
      {"unit with SQL metacharacters", "H1' --", "F1", "2024", "-1",
       "该医疗机构在合作医疗中心使用单位列表中找不到，请核对你的医疗机构编号或与合管办联系！"},
      {"real-time settlement not open", "H0", "NOPE", "2024", "-1",
       "合管办现在不允许该医疗机构进行农合实时结算，请与合管办联系开通该业务！"},
      {"real-time settlement flag NULL", "HN", "F1", "2024", "-1",
       "合管办现在不允许该医疗机构进行农合实时结算，请与合管办联系开通该业务！"},
      // The card check's own code and message.
      {"year of another scheme year", "H1", "F1", "2023", "-2", "账户年度与中心的账户年度不一致!"},
      {"year that is not a number", "H1", "F1", "二〇二四", "-2",
       "账户年度与中心的账户年度不一致!"},
      {"unknown card", "H1", "NOPE", "2024", "-2", "你的卡号未注册，或已挂失！请联系离休办"},
      {"card of 1 MiB", "H1", std::string(1 << 20, '9'), "2024", "-2",
       "你的卡号未注册，或已挂失！请联系离休办"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string in = CheckRequest(c.yybh, c.cardid, c.year), out;
    EXPECT_EQ(service().f_checkgrzh(in, out), 1);
    Answer a = ParseAnswer(out);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.msg, c.msg);
    // A refusal must not carry a person's data, so the Patient element has to be absent
    // altogether.
    EXPECT_TRUE(a.element().child_element("Patient").is_null());
    EXPECT_FALSE(service().ib_canwork);  // disconnected again
  }
  // The log table may sit in another database, so its name is put together from the dialect's
  // prefix. The request is rebuilt with the default year 2024, which gives the same text the third
  // case sent; a count of 1 shows that even a refused request is logged, whole and once.
  std::string log = check().dialect().LogDatabasePrefix() + "LOG_BAKE";
  EXPECT_EQ(Count("SELECT count(*) FROM " + log + " WHERE SERVERID = 'checkgrzh' AND JYB = ?",
                  {CheckRequest("H0", "NOPE")}),
            1);
}

// The card belongs to a family with a second member, P2, who must not be listed when cards are per
// person.
TEST_P(ValidationTest, CheckGrzhListsThePersonOfACardPerPerson) {
  std::string in = CheckRequest("H1", "F1"), out;
  EXPECT_EQ(service().f_checkgrzh(in, out), 1);
  Answer a = ParseAnswer(out);
  EXPECT_EQ(a.code, "1");
  EXPECT_EQ(a.msg, "验证通过!");
  XmlNodeList rows = a.doc.SelectNodes("/xmldata/Patient/row");
  // The row is read by index below, so a wrong count has to end the test here.
  ASSERT_EQ(rows.length(), 1u) << out;
  std::vector<XmlAttribute> expected = {
      {"Name", "张三"},
      {"Sex", "1"},
      {"Kind", "1"},
      {"Birthday", "1980-01-01"},
      {"IdentityCard", "410101198001010011"},
      {"Address", "幸福村1号"},
      {"PhoneNumberMobile", "13800000000"},
      {"Street", "城关镇"},
      {"Community", "幸福村"},
      {"Grbh", "P1"},
  };
  // Compares the complete list, so a missing, additional or reordered attribute fails as well as a
  // wrong value.
  EXPECT_EQ(rows.item(0).attributes(), expected);
}

TEST_P(ValidationTest, CheckGrzhListsTheWholeFamilyForAFamilyCard) {
  SetCardMode(2);
  // NULL values of the second person become "", Sex 0 and today's date.
  Exec("UPDATE NB_GRZH SET XB = NULL, XM = NULL WHERE GRBH = 'P2'");
  std::string in = CheckRequest("H1", "F1"), out;
  EXPECT_EQ(service().f_checkgrzh(in, out), 1);
  Answer a = ParseAnswer(out);
  EXPECT_EQ(a.code, "1") << a.msg;
  XmlNodeList rows = a.doc.SelectNodes("/xmldata/Patient/row");
  ASSERT_EQ(rows.length(), 2u) << out;
  // Picked by person number, so the test does not depend on the order in which the family is
  // listed.
  XmlNode p2 = a.doc.SelectSingleNode("/xmldata/Patient/row[@Grbh='P2']");
  ASSERT_FALSE(p2.is_null()) << out;
  EXPECT_EQ(p2.GetAttribute("Name"), "");
  EXPECT_EQ(p2.GetAttribute("Sex"), "0");
  EXPECT_EQ(p2.GetAttribute("Kind"), "2");
  EXPECT_EQ(p2.GetAttribute("IdentityCard"), "");
  // The expected date is read from the database, not from the clock of the test machine.
  std::string today = Scalar("SELECT SYS_DATE FROM V_SYSDATE").as_datetime()->Format("yyyy-mm-dd");
  EXPECT_EQ(p2.GetAttribute("Birthday"), today);
}

// The bus returns 0 here where the direct call returns 1, and it wraps the answer in a command
// message. The answer must be taken out of that reply before it can be parsed.
TEST_P(ValidationTest, CheckGrzhThroughTheBusAndWithoutADatabase) {
  std::string in = CheckRequest("H1", "F1"), out;
  EXPECT_EQ(service().is_execute(in, out), 0);
  CommandMessage reply;
  ASSERT_TRUE(reply.ParseFromString(out).ok()) << out;
  EXPECT_EQ(reply.GetExtendHeader("msgType"), "1");
  Answer a = ParseAnswer(reply.GetMessage());
  EXPECT_EQ(a.code, "1");
  EXPECT_EQ(a.doc.SelectNodes("/xmldata/Patient/row").length(), 1u);

  // A database that cannot be reached.
  WriteIni("qelm.ini");
  // The unknown DBMS name makes connecting fail. The call still returns 1 and reports the failure
  // as code -1 in the answer.
  ASSERT_TRUE(WriteProfileString("qelm.ini", "database", "DBMS", "NOSUCH").ok());
  in = CheckRequest("H1", "F1");
  // Cleared so that the reply of the bus call cannot pass for the new answer.
  out.clear();
  EXPECT_EQ(service().f_checkgrzh(in, out), 1);
  a = ParseAnswer(out);
  EXPECT_EQ(a.code, "-1");
  EXPECT_EQ(a.msg, "服务器端COM组件连接数据库不成功！");
}

// TEST_P only defines tests; they run for the parameters supplied by an instantiation. The plain
// TESTs below do not depend on it.
ZANQ_INSTANTIATE_DB_TEST(ValidationTest);

// --- Request field conversions --------------------------------------------------

TEST(RegistrationFields, RequestNumbersAndDates) {
  struct NumberCase {
    std::optional<std::string> text;
    long value;
  };
  // Text that cannot be used gives 0 and no error, so a caller sees absent, empty and malformed
  // fields alike. A fraction is cut off, not rounded: 2024.9 stays 2024. A number too large for
  // long is not held at the maximum but also becomes 0.
  const std::vector<NumberCase> numbers = {
      {"2024", 2024},     // plain
      {" 2024 ", 2024},   // blanks around it
      {"2024.9", 2024},   // fraction dropped
      {"-3", -3},         // negative
      {std::nullopt, 0},  // absent
      {"", 0},            // empty
      {"20x4", 0},        // not a number
      {"1e40", 0},        // beyond long
  };
  for (const NumberCase& c : numbers) {
    SCOPED_TRACE(c.text.value_or("<null>"));
    EXPECT_EQ(RequestLong(c.text), c.value);
  }
  EXPECT_EQ(RequestInt(std::string("4294967296")), 0);  // beyond int

  struct DateCase {
    std::optional<std::string> text;
    std::optional<DateTime> value;
  };
  // The pair 1910-01-01 and 1909-12-31 fixes the lower limit to the day. A time of day is dropped,
  // so the result equals the plain date, and a day the calendar does not have is refused, not
  // carried over into March.
  const std::vector<DateCase> dates = {
      {"2024-03-05", DateTime::FromDate(2024, 3, 5)},           // date
      {"2024-03-05 17:45:10", DateTime::FromDate(2024, 3, 5)},  // time dropped
      {"20240305", DateTime::FromDate(2024, 3, 5)},             // compact form
      {"1910-01-01", DateTime::FromDate(1910, 1, 1)},           // earliest accepted
      {"1909-12-31", std::nullopt},                             // before 1910
      {"1900-01-01", std::nullopt},                             // the "no date" date
      {"2024-02-30", std::nullopt},                             // no such day
      {"yesterday", std::nullopt},                              // not a date
      {std::nullopt, std::nullopt},                             // absent
  };
  for (const DateCase& c : dates) {
    SCOPED_TRACE(c.text.value_or("<null>"));
    EXPECT_EQ(RequestDate(c.text), c.value);
  }
}

// Widths count characters, not bytes: the Chinese text has 300 bytes in UTF-8 but 100 characters
// and fits a column of 100. nullopt means that nothing is too long; otherwise the message names
// the table, the column and its limit.
TEST(RegistrationFields, TextWidthsFollowTheTableInCharacters) {
  std::string fits(100, 'x'), wide(101, 'x'), chinese;
  for (int i = 0; i < 100; ++i) chinese += "肺";  // 100 characters, 300 bytes
  EXPECT_EQ(FindTooLongText("NB_ZYZLINFO", {{"ICD10_2", &fits}}), std::nullopt);
  EXPECT_EQ(FindTooLongText("NB_ZYZLINFO", {{"ICD10_2", &chinese}}), std::nullopt);
  // The first entry fits and the second does not, so the search must go on past a value that is in
  // order.
  EXPECT_EQ(FindTooLongText("NB_ZYZLINFO", {{"ICD10_2", &fits}, {"ICD10_2", &wide}}),
            "value too long for NB_ZYZLINFO.ICD10_2 (at most 100 characters)");
}

}  // namespace
}  // namespace zanq
