// The service object's direct-call queries, reached as a client reaches
// them: on the object, after (or without) f_connect.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "core/n_qelm_dll.h"
#include "support/service_fixture.h"

namespace zanq {
namespace {

// The text must be a valid decimal: the parse result is dereferenced without a check.
Decimal Dec(const char* text) { return *Decimal::Parse(text); }

class AmountQueriesTest : public testing::ServiceTest {
 protected:
  // A failed ASSERT here leaves only this helper, not the test that called it; the test is still
  // marked as failed.
  void Connect() {
    ASSERT_EQ(service().f_connect("qelm.ini", "database", "", "op"), 1);
    ASSERT_TRUE(service().ib_canwork);
  }
  // The year f_connect reads as the current account year.
  long Year() { return service().il_zxnd; }

  // A null pointer stores SQL NULL in that column, which is different from "0": the queries are
  // tested on both.
  void AddDrugLine(long bxid, const char* ypsl, const char* ypdj, const char* his_zfbl,
                   const char* zfbl, const char* zje) {
    Exec(
        "INSERT INTO NB_YPMX_YJS (BXID, YPSL, YPDJ, HIS_ZFBL, ZFBL, ZJE) VALUES (?, ?, ?, ?, ?, ?)",
        {bxid, Opt(ypsl), Opt(ypdj), Opt(his_zfbl), Opt(zfbl), Opt(zje)});
  }
  // DJXE is the limit per unit. "0" and NULL both mean no limit, as the expected amounts of the
  // eligible-amount test show.
  void AddItemLine(long bxid, const char* xmsl, const char* xmdj, const char* his_zfbl,
                   const char* zfbl, const char* djxe, const char* zje) {
    Exec(
        "INSERT INTO NB_XMMX_YJS (BXID, XMSL, XMDJ, HIS_ZFBL, ZFBL, DJXE, ZJE)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)",
        {bxid, Opt(xmsl), Opt(xmdj), Opt(his_zfbl), Opt(zfbl), Opt(djxe), Opt(zje)});
  }
  // Adds the person's account for one year and, if needed, the family's row for the same card and
  // year. Year() has a meaning only after Connect, so tests that pass it connect first.
  void AddPerson(const std::string& ickh, const std::string& grbh, long zhnd, const char* xm,
                 const char* sfzh, const char* xb, const char* csrq, const char* jtdz,
                 int zhlx = 1) {
    Exec(
        "INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, XM, SFZH, XB, CSRQ, ZHLX)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {ickh, grbh, zhnd, Value(OptText(xm)), Value(OptText(sfzh)), Value(OptText(xb)),
         csrq ? Value(*DateTime::Parse(csrq)) : Value(), zhlx});
    // Several persons may share a card. The family row is written for the first of them only, so
    // the address passed for a later person of that card and year is ignored.
    if (Scalar("SELECT COUNT(*) FROM NB_JTZH WHERE ICKH = ? AND ZHND = ?", {ickh, zhnd})
            .as_integer() == 0) {
      Exec("INSERT INTO NB_JTZH (ICKH, ZHND, JTDZ) VALUES (?, ?, ?)",
           {ickh, zhnd, Value(OptText(jtdz))});
    }
  }

 private:
  static Value Opt(const char* decimal) { return decimal ? Value(Dec(decimal)) : Value(); }
  static std::optional<std::string> OptText(const char* t) {
    return t ? std::optional<std::string>(t) : std::nullopt;
  }
};

// The refusal is -8 in whatever type the query returns: a decimal, an integer or the text "-8".
// The drug line is there so that an open gate would give a real amount, 10, and not a value that
// could be taken for a refusal.
TEST_P(AmountQueriesTest, GatedQueriesRefuseWhileNotConnected) {
  AddDrugLine(1, "1", "10", "1", "0", "10");
  n_qelm_dll& s = service();
  ASSERT_FALSE(s.ib_canwork);
  EXPECT_EQ(s.f_getshje(1), Decimal(-8));
  EXPECT_EQ(s.f_getfyze(1), Decimal(-8));
  EXPECT_EQ(s.f_getjzxh(1, 1), -8);
  EXPECT_EQ(s.f_mzgetfyze(1), Decimal(-8));
  EXPECT_EQ(s.f_mzgetshje(1), Decimal(-8));
  EXPECT_EQ(s.get_zhlx2(2009, "P1"), -8);
  EXPECT_EQ(s.f_getmhcx(1, "张"), "-8");
  // After a disconnect the gate is closed again.
  Connect();
  EXPECT_EQ(s.f_getfyze(1), Dec("10"));
  s.f_disconnect();
  EXPECT_EQ(s.f_getfyze(1), Decimal(-8));
}

TEST_P(AmountQueriesTest, EligibleAmountOfTheItemisedLines) {
  // Claim 1: one drug line and service lines around the unit price limit.
  AddDrugLine(1, "3", "10", "1", "0.1", "30");         // 3 x 10 x 0.9 = 27
  AddItemLine(1, "2", "50", "1", "0.2", "30", "100");  // 40 per unit > 30: 2 x 30 = 60
  AddItemLine(1, "2", "50", "1", "0.2", "0", "100");   // no limit: 80
  AddItemLine(1, "1", "20", "0.5", "0", "30", "20");   // 10 per unit within the limit: 10
  AddItemLine(1, "1", "20", "1", nullptr, "0", "20");  // NULL ratio: adds nothing
  // Claim 2: a NULL limit does not limit.
  AddItemLine(2, "2", "50", "1", "0.2", nullptr, "100");
  Connect();
  struct Case {
    const char* what;
    std::function<Decimal()> call;
    const char* expected;
  };
  n_qelm_dll& s = service();
  const Case cases[] = {
      {"drugs plus limited and unlimited service lines", [&] { return s.f_getshje(1); }, "177"},
      {"a NULL unit price limit limits nothing", [&] { return s.f_getshje(2); }, "80"},
      {"a claim with no itemised lines", [&] { return s.f_getshje(3); }, "0"},
      {"total of the line totals", [&] { return s.f_getfyze(1); }, "270"},
      {"total without lines", [&] { return s.f_getfyze(3); }, "0"},
  };
  // The lambdas hold the service by reference and run here, after Connect, so no query is made
  // while the table of cases is built.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), Dec(c.expected));
  }
}

// These two queries read the staged tables, NB_YPMX2 and NB_XMMX2, and multiply quantity by price
// themselves, since the rows carry no total. The covered part takes off ZFBL: 25 x 0.8 = 20 and 21
// x 0.5 = 10.5. The price 3.3333 would expose rounding to two places, and the line of claim 6
// would expose a missing claim filter. Claim 7 has no lines and gives zero.
TEST_P(AmountQueriesTest, StagedLinesAndTheirCoveredPart) {
  Exec("INSERT INTO NB_YPMX2 (BXID, YPSL, YPDJ, ZFBL) VALUES (5, 2, 12.5, 0.2)");
  Exec("INSERT INTO NB_YPMX2 (BXID, YPSL, YPDJ, ZFBL) VALUES (5, 1, 3.3333, 0)");
  Exec("INSERT INTO NB_XMMX2 (BXID, XMSL, XMDJ, ZFBL) VALUES (5, 3, 7, 0.5)");
  Exec("INSERT INTO NB_XMMX2 (BXID, XMSL, XMDJ, ZFBL) VALUES (6, 3, 7, 0.5)");
  Connect();
  // 25 + 3.3333 + 21, exactly on every backend.
  EXPECT_EQ(service().f_mzgetfyze(5), Dec("49.3333"));
  // 20 + 3.3333 + 10.5
  EXPECT_EQ(service().f_mzgetshje(5), Dec("33.8333"));
  EXPECT_EQ(service().f_mzgetfyze(7), Decimal());
}

TEST_P(AmountQueriesTest, NextLineNumber) {
  Exec("INSERT INTO NB_YPMX (BXID, JZXH) VALUES (1, 1)");
  Exec("INSERT INTO NB_YPMX (BXID, JZXH) VALUES (1, 7)");
  Exec("INSERT INTO NB_YPMX (BXID, JZXH) VALUES (2, 40)");
  Exec("INSERT INTO NB_XMMX (BXID, JZXH) VALUES (1, 3)");
  Connect();
  struct Case {
    const char* what;
    long bxid;
    int type;
    long expected;
  };
  const Case cases[] = {
      {"after the claim's last drug line", 1, 1, 8},
      {"after the claim's last service line", 1, 2, 4},
      {"a claim without drug lines", 3, 1, 1},
      {"another claim's lines do not count", 2, 2, 1},
      {"any other type", 1, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(service().f_getjzxh(c.bxid, c.type), c.expected);
  }
}

// The same person has type 3 this year and type 5 the year before. Asking for the year before and
// still getting 3 shows that the argument has no influence.
TEST_P(AmountQueriesTest, AccountTypeIsThatOfTheConnectionsYear) {
  Connect();
  const long year = Year();
  AddPerson("C1", "P1", year, "a", nullptr, "1", nullptr, "x", 3);
  AddPerson("C1", "P1", year - 1, "a", nullptr, "1", nullptr, "x", 5);
  // Inserted directly because AddPerson takes the type as an int and so cannot leave it NULL.
  Exec("INSERT INTO NB_GRZH (ICKH, GRBH, ZHND) VALUES ('C1', 'P2', ?)", {year});
  EXPECT_EQ(service().get_zhlx2(static_cast<int>(year - 1), "P1"), 3) << "the year is ignored";
  EXPECT_EQ(service().get_zhlx2(0, "P1"), 3);
  EXPECT_EQ(service().get_zhlx2(0, "P9"), -1) << "no account this year";
  EXPECT_EQ(service().get_zhlx2(0, "P2"), -1) << "an account without a type";
}

// Each person found gives seven fields, each followed by a comma: card, person, identity number,
// sex, age, name and address. Name and address are written as the decimal values of their GBK
// bytes, two bytes per character, run together: D5 C5 C8 FD becomes 213 197 200 253. Type 1
// searches the name and type 2 the identity number, in both cases for a part of the text.
TEST_P(AmountQueriesTest, FuzzySearchAnswersDigitsOfTheGbkBytes) {
  Connect();
  const long year = Year();
  // The birth year is derived from the account year, so the expected age stays 30 in whichever
  // year the test runs.
  const std::string born = std::to_string(year - 30) + "-05-01 00:00:00";
  // 张三 is D5 C5 C8 FD in GBK; 张A is D5 C5 41 (the odd byte is dropped).
  AddPerson("C1", "P1", year, "张三", "320100198001011234", "1", born.c_str(), "东村");
  AddPerson("C2", "P2", year, "张A", "32010019900101567X", "2", nullptr, nullptr);
  AddPerson("C3", "P3", year - 1, "张三", "320100198001019999", "1", born.c_str(), "东村");
  // 东 is B6 AB, 村 is B4 E5.
  EXPECT_EQ(service().f_getmhcx(1, "三"),
            "C1,P1,320100198001011234,1,30,213197200253,182171180229,");
  EXPECT_EQ(service().f_getmhcx(2, "567X"), "C2,P2,32010019900101567X,2,,213197,,")
      << "no birth date: the age is empty; no address: empty";
  EXPECT_EQ(service().f_getmhcx(2, "9999"), "") << "another year's accounts are not searched";
  EXPECT_EQ(service().f_getmhcx(1, "李"), "");
  // An unknown search type answers "-1", while a known type that finds nobody answers an empty
  // text.
  EXPECT_EQ(service().f_getmhcx(3, "张"), "-1");
  EXPECT_EQ(service().f_getmhcx(1, "' OR 1=1 OR XM LIKE '"), "") << "the text is bound";
  // Both persons of the year contain 张, in the database's order.
  const std::string both = service().f_getmhcx(1, "张");
  EXPECT_NE(both.find("C1,P1,"), std::string::npos);
  EXPECT_NE(both.find("C2,P2,"), std::string::npos);
  // Two persons with seven commas each: exactly 14 shows that nobody else was added, whatever the
  // order.
  EXPECT_EQ(std::count(both.begin(), both.end(), ','), 14);
}

// A read that fails must answer -1 and not 0, which would look like a claim without costs. Claim 1
// has real lines, so neither answer could be its true amount. For get_zhlx2 and f_getmhcx the -1
// is shared with other outcomes: no account, and an unknown search type.
TEST_P(AmountQueriesTest, AFailedReadIsNotAnEmptyClaim) {
  AddDrugLine(1, "1", "10", "1", "0", "10");
  Exec("INSERT INTO NB_YPMX (BXID, JZXH) VALUES (1, 1)");
  Connect();
  // Set after Connect, because from here on each statement of the session fails.
  service().sqlca().set_statement_hook([](std::string_view) { return Status::Error("injected"); });
  EXPECT_EQ(service().f_getshje(1), Decimal(-1));
  EXPECT_EQ(service().f_getfyze(1), Decimal(-1));
  EXPECT_EQ(service().f_mzgetfyze(1), Decimal(-1));
  EXPECT_EQ(service().f_mzgetshje(1), Decimal(-1));
  EXPECT_EQ(service().f_getjzxh(1, 1), -1);
  EXPECT_EQ(service().get_zhlx2(0, "P1"), -1);
  EXPECT_EQ(service().f_getmhcx(1, "张"), "-1");
  // The hook is taken off before the fixture's own clean-up runs.
  service().sqlca().set_statement_hook(nullptr);
}

// The item class is found through NB_YLSF for an item code or NB_SFXM for a charge category, so
// class 3 of claim 1 sums to 300.25 + 199.75 = 500. The function returns the excess and hands back
// the compensable part. The expected values put the cap at 99999999: with 99999700 already used,
// 99999700 + 500 is 201 over, which leaves 299. The excess never passes S itself: with 100000099
// used it is 500, not 600.
TEST_P(AmountQueriesTest, CompensableAmountOfAnItemClassAgainstTheCap) {
  // Claim 1: an item of class 3, a charge category of class 3, an item of
  // class 4; claim 2's line of class 3 does not count.
  Exec("INSERT INTO NB_YLSF (FYXH, BCXMDL) VALUES ('A1', '3')");
  Exec("INSERT INTO NB_YLSF (FYXH, BCXMDL) VALUES ('B1', '4')");
  Exec("INSERT INTO NB_SFXM (SFXM, BCXMDL) VALUES ('05', '3')");
  Exec("INSERT INTO NB_XMMX (BXID, JZXH, FYXH, SHJE) VALUES (1, 1, 'A1', 300.25)");
  Exec("INSERT INTO NB_XMMX (BXID, JZXH, FYXH, SHJE) VALUES (1, 2, '05', 199.75)");
  Exec("INSERT INTO NB_XMMX (BXID, JZXH, FYXH, SHJE) VALUES (1, 3, 'B1', 50)");
  Exec("INSERT INTO NB_XMMX (BXID, JZXH, FYXH, SHJE) VALUES (2, 1, 'A1', 70)");
  Connect();
  service().ib_canwork = false;  // not gated
  struct Case {
    const char* what;
    int item_class;
    const char* already;
    const char* excess;
    const char* compensable;
  };
  const Case cases[] = {
      {"S = 500 within the cap", 3, "0", "0", "500"},
      {"the cap leaves 299 of S", 3, "99999700", "201", "299"},
      {"S up to the cap exactly", 3, "99999499", "0", "500"},
      {"the cap used up: nothing compensable, never below 0", 3, "100000099", "500", "0"},
      {"another class", 4, "0", "0", "50"},
      {"a class without lines", 9, "0", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at -7, a value no case expects, so a call that leaves the output untouched is
    // noticed.
    Decimal compensable(-7);
    EXPECT_EQ(service().computefylj_bybcxm(1, c.item_class, Dec(c.already), compensable),
              Dec(c.excess));
    EXPECT_EQ(compensable, Dec(c.compensable));
  }
  service().sqlca().set_statement_hook([](std::string_view) { return Status::Error("injected"); });
  Decimal compensable(-7);
  EXPECT_EQ(service().computefylj_bybcxm(1, 3, Decimal(), compensable), Decimal(-1));
  // On failure the output is set to zero, so a caller that misses the -1 does not go on with an
  // old amount.
  EXPECT_EQ(compensable, Decimal());
  service().sqlca().set_statement_hook(nullptr);
}

// The ratio is looked up by year, account type and hospital class. Only class "2" has a row; class
// "3" answers zero, not an error code.
TEST_P(AmountQueriesTest, ClassLookupsAreMembersOfTheServiceObject) {
  Exec("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB) VALUES ('H1', 'A', '2')");
  Exec(
      "INSERT INTO CS_MZBL (ND, ZHLX, JGLB, JBLB, MZTYPE, YXBJ, JEXX, JESX, BXBL)"
      " VALUES (2009, 1, '2', 0, 1, 1, 0, 0, ?)",
      {Dec("0.65")});
  Connect();
  EXPECT_EQ(service().get_jglb("H1"), "2");
  EXPECT_EQ(service().get_mzbxbl(2009, 1, "2"), Dec("0.65"));
  EXPECT_EQ(service().get_mzbxbl(2009, 1, "3"), Decimal());
}

// No ratio row is seeded, so the expected zero means that the lookup ran and found nothing. A
// gated query would have answered -8 instead.
TEST_P(AmountQueriesTest, ClassLookupsAreNotGated) {
  Exec("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB) VALUES ('H1', 'A', '2')");
  Connect();
  // The gate closes while the session stays open (a client may switch the
  // flag off); these two still answer.
  service().ib_canwork = false;
  EXPECT_EQ(service().get_jglb("H1"), "2");
  EXPECT_EQ(service().get_mzbxbl(2009, 1, "2"), Decimal());
}

// Bodies written with TEST_P run only when the suite is instantiated; without this line none of
// the tests above would run.
ZANQ_INSTANTIATE_DB_TEST(AmountQueriesTest);

}  // namespace
}  // namespace zanq
