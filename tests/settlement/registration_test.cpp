/*
 * Sends admission, outpatient and cancellation requests to the service and checks both the answer
 * and the rows left in the database. A test names a Service and the fields to change; Request
 * builds the frame, Call runs the matching method and parses its answer, and the test then reads
 * the tables by SQL. The cancellation tests extend the registration fixture because they need an
 * admission to cancel. Database failures come from a statement hook on the service's connection,
 * which stays in force until it is set back to nullptr.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/n_qelm_dll.h"
#include "platform/text/ini_file.h"
#include "settlement/registration_fixture.h"

namespace zanq {
namespace {

using testing::Answer;
using testing::ParseAnswer;
using testing::RegistrationDataTest;
using testing::RequestFrame;

using Fields = std::map<std::string, std::string>;

// Selects three things together: the default fields in Request, the command name in CommandName
// and the method run by Call. A new value needs a branch in each.
enum class Service { kZydj, kMzdj, kCancel };

const char* CommandName(Service s) {
  switch (s) {
    case Service::kZydj:
      return "Zydj_Zan";
    case Service::kMzdj:
      return "Mzdj_Zan";
    case Service::kCancel:
      return "CancleZydj_Zan";
  }
  // Reached only by a value outside the enum. With no default label above, a compiler that checks
  // enum switches can point out a missing case.
  return "";
}

// A complete request of the service; `changes` replaces fields, and a
// change to "<absent>" leaves the field out.
std::string Request(Service s, const Fields& changes = {}) {
  // The fields all three requests share. A cancellation has no others by default, not even the
  // serial to cancel; its caller adds djid through `changes`.
  Fields f = {{"operator", "op"}, {"cardid", "F1"}, {"grbh", "P1"}, {"yybh", "H1"}};
  if (s != Service::kCancel) {
    f.insert({{"ICD10", "J18.902"},
              {"jbmc", "肺炎"},
              {"Year", "2024"},
              {"ryrq", "2024-03-05 10:20:00"},
              {"ryks", "内科"},
              {"jzys", "王医生"},
              {"ryzt", "一般"}});
  }
  if (s == Service::kZydj) f.insert({{"drgs", "1"}, {"zyh", "Z100"}});
  if (s == Service::kMzdj) f.insert({{"zwyy", "市医院"}, {"zwyyjb", "三级"}});
  // Applied last, so a change wins over any default. A name without a default is added, which is
  // how djid gets in, and an empty value stays in the request as an empty attribute, unlike
  // "<absent>".
  for (const auto& [name, value] : changes) {
    if (value == "<absent>") {
      f.erase(name);
    } else {
      f[name] = value;
    }
  }
  return RequestFrame(CommandName(s), f);
}

// Adds the disease that the default requests name and a second hospital, H2, to the seeded family.
// Seed clears NB_YYZD but not GY_JBBM, so a test that calls Seed again loses H2 and keeps the
// disease. Seed leaves the registration tables alone too.
class RegistrationTest : public RegistrationDataTest {
 protected:
  void SetUp() override {
    RegistrationDataTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // tested again here before any SQL is run.
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("INSERT INTO GY_JBBM (CODE, ICD10, NAME, DMLB) VALUES (12, 'J18.902', '肺炎', 3)");
    Exec("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB, YYDJ) VALUES ('H2', '乡卫生院', '1', '一级')");
  }

  // `out` goes to the service with the caller's text in it, because the answer to a failed
  // connection repeats that text. The request is copied since the methods take it by non-const
  // reference.
  Answer Call(Service s, const std::string& request, std::string out = "") {
    std::string in = request;
    int result = 0;
    switch (s) {
      case Service::kZydj:
        result = service().f_zydj(in, out);
        break;
      case Service::kMzdj:
        result = service().f_mzdj(in, out);
        break;
      case Service::kCancel:
        result = service().f_canclezydj(in, out);
        break;
    }
    // A refused request returns 1 as well; only the code inside the answer tells success from
    // refusal.
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(service().ib_canwork);  // disconnected again
    return ParseAnswer(out);
  }
  Answer Call(Service s, const Fields& changes = {}) { return Call(s, Request(s, changes)); }

  // Registers an admission and returns its serial.
  std::string Admit(const Fields& changes = {}) {
    Answer a = Call(Service::kZydj, changes);
    EXPECT_EQ(a.code, "1") << a.msg;
    return a.attribute("djid");
  }

  // Covers admissions, visits and pre-settlement headers, so 0 means that no part of a
  // registration was left behind. One complete registration counts as 2: its own row and its
  // header.
  int64_t Registrations() {
    return Count("SELECT count(*) FROM NB_ZYZLINFO") + Count("SELECT count(*) FROM NB_MZZLINFO") +
           Count("SELECT count(*) FROM NB_BXJL_YJS");
  }
  // The counter serves visits too, although its row carries the admission table's name. A value
  // that is no integer reads as 0, which fits a first serial of 1.
  int64_t Counter() {
    return Scalar("SELECT VALUE FROM GY_IDENTITY WHERE TNAME = 'NB_ZYZLINFO'")
        .as_integer()
        .value_or(0);
  }
};

// --- Registration ---------------------------------------------------------------

TEST_P(RegistrationTest, AdmissionIsWrittenWithItsEmptyHeader) {
  Answer a = Call(Service::kZydj);
  ASSERT_EQ(a.code, "1") << a.msg;
  EXPECT_EQ(a.msg, "住院登记成功");
  const std::string djid = a.attribute("djid");
  EXPECT_EQ(djid, "1");  // the counter's first serial

  // Checked with ASSERT first, so that the column lookups below have exactly one row to read.
  Value row_count = Scalar("SELECT count(*) FROM NB_ZYZLINFO WHERE DJLSH = ?", {djid});
  ASSERT_EQ(row_count.as_integer(), 1);
  auto column = [&](const std::string& name) {
    return Scalar("SELECT " + name + " FROM NB_ZYZLINFO WHERE DJLSH = ?", {djid});
  };
  // Most values are request fields under another name, such as jbmc in ICD10_2. Three are looked
  // up instead: JGLB "2" and JGDJ "二级" come from the NB_YYZD row of H1, and JBLB "3" is the DMLB
  // of J18.902 in GY_JBBM.
  const std::map<std::string, std::string> expected = {
      {"ICKH", "F1"},   {"GRBH", "P1"},       {"ZHND", "2024"},    {"DJR", "op"},
      {"KH", "F1"},     {"JZLX", "2"},        {"JGLB", "2"},       {"JGMC", "H1"},
      {"JGDJ", "二级"}, {"ICD10", "J18.902"}, {"ICD10_2", "肺炎"}, {"JBLB", "3"},
      {"RYKS", "内科"}, {"JZYS", "王医生"},   {"RYZT", "一般"},    {"DRGS", "1"},
      {"ZYH", "Z100"},  {"DJZT", "0"},
  };
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(column(name).as_text(), value);
  }
  // The admission date without its time; the registration time the server's.
  EXPECT_EQ(column("CCRYRQ").as_datetime(), DateTime::FromDate(2024, 3, 5));
  // The two kinds of registration keep their date in different columns: an admission fills CCRYRQ
  // and leaves FPRQ NULL, a visit does the reverse.
  EXPECT_TRUE(column("FPRQ").is_null());
  EXPECT_FALSE(column("DJRQ").is_null());

  // The header has no BXID yet, so it is found by the registration's serial and BXLX, 2 for an
  // admission and 1 for a visit.
  auto header = [&](const std::string& name) {
    return Scalar("SELECT " + name + " FROM NB_BXJL_YJS WHERE DJLSH = ? AND BXLX = 2", {djid});
  };
  const std::map<std::string, std::string> expected_header = {
      {"ZHND", "2024"}, {"ICKH", "F1"}, {"GRBH", "P1"}, {"CZY", "op"},
      {"DJR", "op"},    {"KH", "F1"},   {"BXD", "H1"},
  };
  for (const auto& [name, value] : expected_header) {
    SCOPED_TRACE(name);
    EXPECT_EQ(header(name).as_text(), value);
  }
  // In SQL an amount added to NULL gives NULL, so the starting 0 matters to anything that adds to
  // these columns.
  for (const char* charge : {"ZYCWF", "ZYHLF", "XYF", "ZYF", "ZYHYF", "ZLF", "ZYSSF", "JCF",
                             "ZYQTF", "KBC_YF", "KBC_YLF"}) {
    SCOPED_TRACE(charge);
    EXPECT_EQ(header(charge).as_decimal(), Decimal());  // 0, not NULL
  }
  EXPECT_TRUE(header("BXID").is_null());
  // Both rows must carry one and the same time; reading the clock once for each could let them
  // differ.
  EXPECT_EQ(header("DJRQ").as_datetime(), column("DJRQ").as_datetime());

  // The log table is addressed through the dialect's prefix, as its database is named differently
  // from the main one. Building the request again gives the very text that was sent, because
  // Fields is an ordered map, so the logged text can be compared whole.
  std::string log = check().dialect().LogDatabasePrefix() + "LOG_BAKE";
  EXPECT_EQ(Count("SELECT count(*) FROM " + log + " WHERE SERVERID = 'Zydj' AND JYB = ?",
                  {Request(Service::kZydj)}),
            1);
}

TEST_P(RegistrationTest, VisitIsWrittenAndSharesTheCounterWithAdmissions) {
  Answer visit = Call(Service::kMzdj);
  ASSERT_EQ(visit.code, "1") << visit.msg;
  EXPECT_EQ(visit.msg, "门诊登记成功");
  const std::string djid = visit.attribute("djid");
  auto column = [&](const std::string& name) {
    return Scalar("SELECT " + name + " FROM NB_MZZLINFO WHERE DJLSH = ?", {djid});
  };
  // ZZDH has no field in the request and is expected as an empty text.
  const std::map<std::string, std::string> expected = {
      {"ICKH", "F1"},   {"GRBH", "P1"},       {"ZHND", "2024"},    {"DJR", "op"},
      {"KH", "F1"},     {"JZLX", "1"},        {"JGLB", "2"},       {"JGMC", "H1"},
      {"JGDJ", "二级"}, {"ICD10", "J18.902"}, {"ICD10_2", "肺炎"}, {"JBLB", "3"},
      {"ZZDH", ""},     {"ZWYY", "市医院"},   {"ZWYYJB", "三级"},  {"DJZT", "0"},
  };
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(column(name).as_text(), value);
  }
  EXPECT_TRUE(column("ZHND").as_integer().has_value());
  EXPECT_EQ(column("FPRQ").as_datetime(), DateTime::FromDate(2024, 3, 5));
  EXPECT_TRUE(column("CCRYRQ").is_null());
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL_YJS WHERE DJLSH = ? AND BXLX = 1", {djid}), 1);

  // An admission right after it takes the next serial of the same counter.
  std::string admission = Admit();
  // If the visit got serial 1, the admission gets 2. With a counter for each table it would get 1
  // again.
  EXPECT_EQ(std::stol(admission), std::stol(djid) + 1);
  // Outpatient visits are not limited like admissions: a second one passes.
  EXPECT_EQ(Call(Service::kMzdj).code, "1");
}

TEST_P(RegistrationTest, RefusalsInTheirOrderWriteNothing) {
  // `services` lists the methods a case is run against, and `setup` holds SQL run after the seed
  // and before the call.
  struct Case {
    const char* what;
    std::vector<Service> services;
    Fields changes;
    std::vector<std::string> setup;
    std::string msg;
  };
  const std::vector<Service> both = {Service::kZydj, Service::kMzdj};
  // Cases with several wrong fields fix the order of the checks, since only the first failing one
  // is answered. A year that is absent or has text after its digits reads as 0, so "2024年" does
  // not pass as 2024.
  const std::vector<Case> cases = {
      // The year comes first: the hospital and the card are wrong as well.
      {"registration year differs",
       both,
       {{"Year", "2023"}, {"yybh", "H9"}, {"cardid", "NOPE"}},
       {},
       "系统帐户年度为2024,登记年度为2023,不一致!"},
      {"year absent", both, {{"Year", "<absent>"}}, {}, "系统帐户年度为2024,登记年度为0,不一致!"},
      {"year not a number",
       both,
       {{"Year", "2024年"}},
       {},
       "系统帐户年度为2024,登记年度为0,不一致!"},
      {"hospital not designated",
       both,
       {{"yybh", "H9"}, {"cardid", "NOPE"}},
       {},
       "该医疗机构不能报销，未列入定点医疗机构"},
      {"hospital number with SQL metacharacters",
       both,
       {{"yybh", "H1' OR '1'='1"}},
       {},
       "该医疗机构不能报销，未列入定点医疗机构"},
      // The card check's message, with the registration's code -1.
      {"unknown card", both, {{"cardid", "NOPE"}}, {}, "你的卡号未注册，或已挂失！请联系离休办"},
      {"card number with SQL metacharacters",
       both,
       {{"cardid", "F1'; DELETE FROM NB_GRZH; --"}},
       {},
       "你的卡号未注册，或已挂失！请联系离休办"},
      {"card of 1 MiB",
       both,
       {{"cardid", std::string(1 << 20, 'F')}},
       {},
       "你的卡号未注册，或已挂失！请联系离休办"},
      {"frozen account", both, {}, {"UPDATE NB_GRZH SET ZHZT = 2"}, "你的账户被冻结!"},
      // The date is checked after the card.
      {"date that does not parse", both, {{"ryrq", "2024-13-01"}}, {}, "无效的日期格式:2024-13-01"},
      {"date before 1910", both, {{"ryrq", "1900-01-01"}}, {}, "无效的日期格式:1900-01-01"},
      {"date absent", both, {{"ryrq", "<absent>"}}, {}, "无效的日期格式:"},
      {"date after 2100", both, {{"ryrq", "2101-01-01"}}, {}, "无效的日期格式:2101-01-01"},
      // The card's person must be a member of the card's family for the
      // year: here the person's account of the year is another family's.
      {"person outside the card's family",
       both,
       {},
       {"UPDATE NB_GRZH SET ICKH = 'F2' WHERE GRBH = 'P1'"},
       "该病人不是该家庭本年度的参合人员，不能进行登记操作"},
      {"admission before the membership is in force",
       {Service::kZydj},
       {{"ryrq", "2023-12-31"}},
       {},
       "未到该病人参合生效日期，不能进行登记操作"},
  };
  for (const Case& c : cases) {
    for (Service s : c.services) {
      SCOPED_TRACE(std::string(c.what) + " / " + CommandName(s));
      // Each run starts from fresh accounts, because a setup statement may change every one of
      // them, as the frozen account case does. It has to come before the setup, which it would
      // otherwise undo.
      Seed();
      for (const std::string& sql : c.setup) Exec(sql);
      Answer a = Call(s, c.changes);
      EXPECT_EQ(a.code, "-1");
      EXPECT_EQ(a.msg, c.msg);
      EXPECT_EQ(a.attribute("djid"), "<none>");
      EXPECT_EQ(Registrations(), 0);
      // Both persons' accounts are still there, so the DELETE carried in one of the card numbers
      // was treated as data and not run.
      EXPECT_EQ(Count("SELECT count(*) FROM NB_GRZH"), 2);
    }
  }
}

// An admission is refused when SXRQ is later than its date taken at midnight. With SXRQ at
// 2024-01-01 00:00, an admission at 23:59:59 that day is cut to midnight, is equal and passes.
// With SXRQ at 08:00 the same midnight is earlier and is refused.
TEST_P(RegistrationTest, EffectiveDateIsComparedStrictlyForAdmissionsOnly) {
  struct Case {
    const char* what;
    Service service;
    std::string ryrq;
    std::vector<std::string> setup;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"admission the day before", Service::kZydj, "2023-12-31", {}, false},
      {"admission on the day", Service::kZydj, "2024-01-01 23:59:59", {}, true},
      {"admission later", Service::kZydj, "2024-06-30", {}, true},
      // SXRQ with a time of day is later than the admission date's midnight.
      {"admission on the day of an effective time after midnight",
       Service::kZydj,
       "2024-01-01",
       {"UPDATE NB_GRZH SET SXRQ = ? WHERE GRBH = 'P1'"},
       false},
      {"no effective date", Service::kZydj, "2000-01-01", {"UPDATE NB_GRZH SET SXRQ = NULL"}, true},
      // Last year's row does not decide while the year has one.
      {"earlier year's row later than this year's",
       Service::kZydj,
       "2024-02-01",
       {"INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, ZHZT, DQZT, SXRQ)"
        " VALUES ('F0', 'P1', 2023, 1, '1', '2025-01-01')"},
       true},
      {"visit the day before", Service::kMzdj, "2023-12-31", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seed();
    // Seed does not clear admissions, and one accepted in an earlier case would still be open and
    // block this one.
    Exec("DELETE FROM NB_ZYZLINFO");
    for (const std::string& sql : c.setup) {
      // A placeholder in a setup statement stands for 2024-01-01 08:00, the one parameter these
      // cases use.
      if (sql.find('?') != std::string::npos) {
        Exec(sql, {*DateTime::FromCivil({2024, 1, 1, 8, 0, 0})});
      } else {
        Exec(sql);
      }
    }
    Answer a = Call(c.service, {{"ryrq", c.ryrq}});
    EXPECT_EQ(a.code, c.accepted ? "1" : "-1") << a.msg;
  }
}

TEST_P(RegistrationTest, SecondAdmissionIsRefusedWhileTheFirstIsOpen) {
  const std::string first = Admit();
  const std::string refused =
      "该病人已经进行入院登记，已登记的医院名称为：县人民医院,登记流水号为：" + first + ".";
  // Refused from any hospital, in states 0, 1 and 2.
  for (int state : {0, 1, 2}) {
    SCOPED_TRACE(state);
    // No WHERE is needed while the first admission is the only one. The later change to state 3
    // names the serial, because P2's admission exists by then and must stay open.
    Exec("UPDATE NB_ZYZLINFO SET DJZT = ?", {state});
    // The request comes from H2 while the expected message names the hospital of H1, so the name
    // is taken from the open admission and not from the request.
    Answer a = Call(Service::kZydj, {{"yybh", "H2"}});
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, refused);
  }
  // An outpatient visit is not an admission.
  EXPECT_EQ(Call(Service::kMzdj).code, "1");
  // Another person of the family is not blocked.
  SetCardMode(2);
  // The card's own person would win over grbh, so it is cleared to let P2 through, and put back
  // below before P1 is admitted again.
  Exec("UPDATE NB_ICK SET GRBH = NULL");
  EXPECT_EQ(Call(Service::kZydj, {{"grbh", "P2"}}).code, "1");
  SetCardMode(1);
  Exec("UPDATE NB_ICK SET GRBH = 'P1'");
  // Settled (3): a new admission is accepted.
  Exec("UPDATE NB_ZYZLINFO SET DJZT = 3 WHERE DJLSH = ?", {first});
  Answer a = Call(Service::kZydj);
  EXPECT_EQ(a.code, "1") << a.msg;
  // Greater rather than one more, because the visit and P2's admission took serials from the same
  // counter in between.
  EXPECT_GT(std::stol(a.attribute("djid")), std::stol(first));
}

TEST_P(RegistrationTest, PersonNumberComesFromTheCard) {
  // One card per person: the card's person is registered whatever grbh says.
  std::string djid = Admit({{"grbh", "P2"}});
  EXPECT_EQ(Scalar("SELECT GRBH FROM NB_ZYZLINFO WHERE DJLSH = ?", {djid}).as_text(), "P1");
  // A family card without a person of its own: the request's grbh.
  Exec("DELETE FROM NB_ZYZLINFO");
  SetCardMode(2);
  Exec("UPDATE NB_ICK SET GRBH = NULL");
  // P2's own account has ZHZT 2 in the seed. That value refuses P1 in the frozen account case, yet
  // it does not stop P2 on a family card.
  djid = Admit({{"grbh", "P2"}});
  EXPECT_EQ(Scalar("SELECT GRBH FROM NB_ZYZLINFO WHERE DJLSH = ?", {djid}).as_text(), "P2");
  EXPECT_EQ(Scalar("SELECT GRBH FROM NB_BXJL_YJS WHERE DJLSH = ?", {djid}).as_text(), "P2");
}

// The serial is used up even when the rows are rolled back, so gaps in the numbering are normal.
// The admission fails once at its own row and once at its header; whichever is written second, one
// of the two cases has a row to undo.
TEST_P(RegistrationTest, FailedRegistrationLeavesNothingButUsesASerial) {
  struct Case {
    const char* what;
    Service service;
    Fields changes;
    // Empty when nothing is injected and the request's own oversized value has to cause the
    // failure.
    std::string fail_statement;  // the statement the database refuses
    // A failed write answers 0 for an admission but -1 for a visit, while a refusal before writing
    // is -1 for both.
    std::string code, msg_start;
  };
  const std::vector<Case> cases = {
      {"admission header refused",
       Service::kZydj,
       {},
       "INSERT INTO NB_BXJL_YJS",
       "0",
       "住院登记失败,出错:"},
      {"visit header refused",
       Service::kMzdj,
       {},
       "INSERT INTO NB_BXJL_YJS",
       "-1",
       "门诊登记失败,出错:"},
      {"admission refused",
       Service::kZydj,
       {},
       "INSERT INTO NB_ZYZLINFO",
       "0",
       "住院登记失败,出错:"},
      {"disease name of 1 MiB",
       Service::kZydj,
       {{"jbmc", std::string(1 << 20, 'x')}},
       "",
       "0",
       "住院登记失败,出错:value too long for NB_ZYZLINFO.ICD10_2"},
      {"referral hospital of 1 MiB",
       Service::kMzdj,
       {{"zwyy", std::string(1 << 20, 'x')}},
       "",
       "-1",
       "门诊登记失败,出错:value too long for NB_MZZLINFO.ZWYY"},
      {"operator wider than its column",
       Service::kMzdj,
       {{"operator", "一二三四五六七八九十一二三"}},
       "",
       "-1",
       "门诊登记失败,出错:value too long for NB_MZZLINFO.DJR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read anew for each case, since every failed attempt moves the counter on.
    const int64_t before = Counter();
    service().sqlca().set_statement_hook([&](std::string_view sql) {
      if (!c.fail_statement.empty() && sql.find(c.fail_statement) != std::string_view::npos) {
        return Status::Error("injected failure");
      }
      return Status::Ok();
    });
    Answer a = Call(c.service, c.changes);
    // Reset before the checks and before `c`, which the hook holds by reference, goes out of
    // scope.
    service().sqlca().set_statement_hook(nullptr);
    EXPECT_EQ(a.code, c.code);
    // rfind from position 0 matches only at the start, so the result is 0 exactly when the message
    // begins with the expected text.
    EXPECT_EQ(a.msg.rfind(c.msg_start, 0), 0u) << a.msg;
    if (!c.fail_statement.empty()) {
      EXPECT_NE(a.msg.find("injected failure"), std::string::npos) << a.msg;
    }
    EXPECT_EQ(a.attribute("djid"), "<none>");
    EXPECT_EQ(Registrations(), 0);
    EXPECT_EQ(Counter(), before + 1);
  }
}

TEST_P(RegistrationTest, ConnectFailureAnswersWithTheCallersText) {
  // Names a database type that does not exist, so every connection the service tries afterwards
  // fails.
  ASSERT_TRUE(WriteProfileString("qelm.ini", "database", "DBMS", "NOSUCH").ok());
  for (Service s : {Service::kZydj, Service::kMzdj, Service::kCancel}) {
    SCOPED_TRACE(CommandName(s));
    Answer a = Call(s, Request(s), "调用方的文本");
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, "调用方的文本");
  }
  EXPECT_EQ(Registrations(), 0);
}

TEST_P(RegistrationTest, CommandsAreDispatched) {
  for (Service s : {Service::kMzdj, Service::kZydj, Service::kCancel}) {
    SCOPED_TRACE(CommandName(s));
    std::string in = Request(s, {{"djid", "999"}}), out;
    // The dispatcher returns 0 on success, where the service methods return 1, and wraps their
    // answer in a reply message that has to be unpacked first.
    EXPECT_EQ(service().is_execute(in, out), 0);
    CommandMessage reply;
    ASSERT_TRUE(reply.ParseFromString(out).ok()) << out;
    EXPECT_EQ(reply.GetExtendHeader("msgType"), "1");
    Answer a = ParseAnswer(reply.GetMessage());
    // The two registrations ignore the extra djid. The cancellation is refused because no
    // admission has serial 999.
    EXPECT_EQ(a.code, s == Service::kCancel ? "-1" : "1") << a.msg;
  }
  // One row in each table shows that each command reached its own method.
  EXPECT_EQ(Count("SELECT count(*) FROM NB_MZZLINFO"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLINFO"), 1);
}

// --- Cancellation ---------------------------------------------------------------

class CancellationTest : public RegistrationTest {
 protected:
  // An admission with two cost lines, and one line of another registration.
  std::string AdmitWithCosts() {
    std::string djid = Admit();
    for (int line : {1, 2}) {
      Exec("INSERT INTO NB_ZYZLXMMX (DJLSH, JZXH, FYXH, ZJE) VALUES (?, ?, 'X1', 10)",
           {djid, line});
    }
    // Belongs to no admission here; it shows whether a cancellation deletes more than its own
    // lines.
    Exec("INSERT INTO NB_ZYZLXMMX (DJLSH, JZXH, FYXH, ZJE) VALUES ('424242', 1, 'X1', 10)");
    return djid;
  }
  Answer Cancel(const std::string& djid, const Fields& changes = {}) {
    Fields f = changes;
    // insert keeps a djid already present in `changes`, so such a value would win over the
    // argument.
    f.insert({"djid", djid});
    return Call(Service::kCancel, f);
  }
};

TEST_P(CancellationTest, OpenAdmissionIsRemovedWithItsCostLines) {
  // Runs across the states because SS_LOG is not cleared between rounds: the expected count is 1,
  // then 2, then 3.
  int cancelled = 0;
  for (int state : {0, 1, 2}) {
    SCOPED_TRACE(state);
    Exec("DELETE FROM NB_ZYZLINFO");
    // Otherwise the line of 424242 from the previous round would still be there and the count of 1
    // below would not hold.
    Exec("DELETE FROM NB_ZYZLXMMX");
    std::string djid = AdmitWithCosts();
    Exec("UPDATE NB_ZYZLINFO SET DJZT = ?", {state});
    Answer a = Cancel(djid);
    EXPECT_EQ(a.code, "1");
    EXPECT_EQ(a.msg, "取消登记成功！");
    EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLINFO WHERE DJLSH = ?", {djid}), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLXMMX WHERE DJLSH = ?", {djid}), 0);
    // Other registrations' lines and the pre-settlement header stay.
    EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLXMMX"), 1);
    // Headers pile up over the rounds, but each round has a new serial, so the count for one
    // serial stays 1.
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL_YJS WHERE DJLSH = ?", {djid}), 1);
    // Every cancellation keeps its log row: the rows are numbered like the
    // others (a fixed number would collide with the first such row).
    EXPECT_EQ(Count("SELECT count(*) FROM SS_LOG WHERE XTSB = 100 AND YHBH = 'op'"
                    " AND MKMC = '9' AND JLWB = '取消住院登记'"),
              ++cancelled);
  }
  std::string log = check().dialect().LogDatabasePrefix() + "LOG_BAKE";
  EXPECT_EQ(Count("SELECT count(*) FROM " + log + " WHERE SERVERID = 'CancleZydj'"), 3);
}

TEST_P(CancellationTest, RefusalsLeaveTheAdmission) {
  const std::string djid = AdmitWithCosts();
  Exec(
      "INSERT INTO NB_ZYZLINFO (DJLSH, GRBH, ICKH, ZHND, JGMC, DJZT) VALUES"
      " ('777', 'P9', 'F9', 2024, 'H2', 0)");
  const std::string not_open = "的住院登记信息不存在,或者已经进行费用结算，无法取消登记！";
  struct Case {
    const char* what;
    std::string djid;
    Fields changes;
    std::vector<std::string> setup;
    std::string msg;
  };
  // A serial that is not wholly a number reads as 0, even when it starts with digits: "1 OR 1=1"
  // is answered as serial 0 and matches nothing.
  const std::vector<Case> cases = {
      {"hospital not designated",
       djid,
       {{"yybh", "H9"}},
       {},
       "该医疗机构不能报销，未列入定点医疗机构"},
      {"unknown serial", "9999", {}, {}, "登记流水号为9999" + not_open},
      {"person of another admission", djid, {{"grbh", "P2"}}, {}, "登记流水号为" + djid + not_open},
      {"settled admission",
       djid,
       {},
       {"UPDATE NB_ZYZLINFO SET DJZT = 3"},
       "登记流水号为" + djid + not_open},
      {"admission cancelled by a refund",
       djid,
       {},
       {"UPDATE NB_ZYZLINFO SET DJZT = 4"},
       "登记流水号为" + djid + not_open},
      // H1 cannot cancel what H2 registered, even knowing serial and person.
      {"admission of another hospital", "777", {{"grbh", "P9"}}, {}, "登记流水号为777" + not_open},
      {"serial that is not a number", "abc", {}, {}, "登记流水号为0" + not_open},
      {"serial with SQL metacharacters", djid + " OR 1=1", {}, {}, "登记流水号为0" + not_open},
      {"person number with SQL metacharacters",
       djid,
       {{"grbh", "P1' OR '1'='1"}},
       {},
       "登记流水号为" + djid + not_open},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opens both admissions again, since the setups for states 3 and 4 change every row.
    Exec("UPDATE NB_ZYZLINFO SET DJZT = 0");
    for (const std::string& sql : c.setup) Exec(sql);
    Answer a = Cancel(c.djid, c.changes);
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, c.msg);
    // The admission of H1 and the one of H2, and below, two cost lines of the first plus the line
    // of 424242.
    EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLINFO"), 2);
    EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLXMMX"), 3);
  }
  EXPECT_EQ(Count("SELECT count(*) FROM SS_LOG WHERE JLWB = '取消住院登记'"), 0);
}

TEST_P(CancellationTest, FailedDeleteRollsBackBoth) {
  const std::string djid = AdmitWithCosts();
  service().sqlca().set_statement_hook([](std::string_view sql) {
    // Matches the deletion of the admission but not that of its cost lines in NB_ZYZLXMMX, so the
    // two lines counted below must survive even if their own deletion had succeeded.
    if (sql.find("DELETE FROM NB_ZYZLINFO") != std::string_view::npos) {
      return Status::Error("injected failure");
    }
    return Status::Ok();
  });
  Answer a = Cancel(djid);
  service().sqlca().set_statement_hook(nullptr);
  EXPECT_EQ(a.code, "-1");
  EXPECT_EQ(a.msg.rfind("无法取消登记！", 0), 0u) << a.msg;
  EXPECT_NE(a.msg.find("injected failure"), std::string::npos) << a.msg;
  EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLINFO WHERE DJLSH = ?", {djid}), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLXMMX WHERE DJLSH = ?", {djid}), 2);
  EXPECT_EQ(Count("SELECT count(*) FROM SS_LOG WHERE JLWB = '取消住院登记'"), 0);
}

// --- Diagnosis update -------------------------------------------------------------

TEST_P(RegistrationTest, DiagnosisUpdateOfAnAdmission) {
  const std::string djid = Admit();
  Exec("INSERT INTO GY_JBBM (CODE, ICD10, NAME, DMLB) VALUES (13, 'K35', '阑尾炎', 5)");
  // The request methods connect and disconnect within the call. This one is called directly, so
  // the test opens the connection and closes it at the end.
  ASSERT_EQ(service().f_connect("qelm.ini", "database", "H1", "op"), 1);
  // Both times have an hour on purpose: this update stores them whole, while a registration cuts
  // the admission date to midnight.
  const DateTime in = *DateTime::FromCivil({2024, 3, 5, 9, 0, 0});
  const DateTime out_date = *DateTime::FromCivil({2024, 3, 12, 16, 30, 0});
  auto update = [&](const std::string& djlsh, long jzlx, long zhnd, std::string& out) {
    return service().of_update_zlbxdj(djlsh, jzlx, zhnd, "K35", "阑尾炎", 1, in, out_date, "S01",
                                      "阑尾切除术", "B01", "腹膜炎", "外科", "普外科", "李医生",
                                      "ZZ1", "市医院", "三级", "通知书1", "证明1", out);
  };
  std::string msg;
  EXPECT_EQ(update(djid, 2, 2024, msg), 1);
  EXPECT_EQ(msg, "写表NB_ZYZLINFO成功");
  auto column = [&](const std::string& name) {
    return Scalar("SELECT " + name + " FROM NB_ZYZLINFO WHERE DJLSH = ?", {djid});
  };
  // JBLB becomes "5", the DMLB of the K35 row added above; it is looked up by the new code and not
  // passed in.
  const std::map<std::string, std::string> expected = {
      {"ICD10", "K35"},   {"ICD10_2", "阑尾炎"},  {"BRZG", "1"},        {"JBLB", "5"},
      {"SSMCDM", "S01"},  {"SSMC", "阑尾切除术"}, {"BFZ_DM", "B01"},    {"BFZ", "腹膜炎"},
      {"RYKS", "外科"},   {"CYKS", "普外科"},     {"JZYS", "李医生"},   {"ZZDH", "ZZ1"},
      {"ZWYY", "市医院"}, {"ZWYYJB", "三级"},     {"MZTZS", "通知书1"}, {"SYZH", "证明1"},
  };
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(column(name).as_text(), value);
  }
  EXPECT_EQ(column("CCRYRQ").as_datetime(), in);
  EXPECT_EQ(column("WCCYRQ").as_datetime(), out_date);

  // A visit is left alone; another year's serial matches nothing.
  Exec("UPDATE NB_ZYZLINFO SET ICD10 = 'J18.902'");
  // The result is 1 although no row changes, so 1 does not prove an update. ICD10 was set back to
  // J18.902 first, so that an unwanted write of K35 would show.
  EXPECT_EQ(update(djid, 1, 2024, msg), 1);
  EXPECT_EQ(update(djid, 2, 2023, msg), 1);
  EXPECT_EQ(column("ICD10").as_text(), "J18.902");

  // A discharge date not yet known is written NULL.
  EXPECT_EQ(service().of_update_zlbxdj(djid, 2, 2024, "K35", "阑尾炎", 1, in, std::nullopt, "", "",
                                       "", "", "", "", "", "", "", "", "", "", msg),
            1);
  EXPECT_TRUE(column("WCCYRQ").is_null());

  // Failures: the database refuses, a value is too wide.
  service().sqlca().set_statement_hook([](std::string_view sql) {
    if (sql.find("UPDATE NB_ZYZLINFO") != std::string_view::npos) {
      return Status::Error("injected failure");
    }
    return Status::Ok();
  });
  // A refused statement and a value too wide for its column both give -2; only the message tells
  // them apart.
  EXPECT_EQ(update(djid, 2, 2024, msg), -2);
  EXPECT_EQ(msg, "写NB_ZYZLINFO失败,出错:injected failure");
  service().sqlca().set_statement_hook(nullptr);
  EXPECT_EQ(
      service().of_update_zlbxdj(djid, 2, 2024, "K35", std::string(1 << 20, 'x'), 1, in, out_date,
                                 "", "", "", "", "", "", "", "", "", "", "", "", msg),
      -2);
  EXPECT_EQ(msg,
            "写NB_ZYZLINFO失败,出错:value too long for NB_ZYZLINFO.ICD10_2 (at most 100 "
            "characters)");
  EXPECT_EQ(column("ICD10").as_text(), "K35");
  // The failures must not leave a transaction open, or later statements on this connection would
  // wait for a commit.
  EXPECT_TRUE(service().sqlca().AutoCommit());
  service().f_disconnect();
}

// Parameterized tests run only for suites instantiated here. CancellationTest inherits the helpers
// of RegistrationTest but not its tests, so each needs its own line.
ZANQ_INSTANTIATE_DB_TEST(RegistrationTest);
ZANQ_INSTANTIATE_DB_TEST(CancellationTest);

}  // namespace
}  // namespace zanq
