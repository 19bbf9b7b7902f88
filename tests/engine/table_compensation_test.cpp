/*
 * Checks compensation worked out from configuration tables: the band walks f_getmzbx_zy
 * (outpatient) and f_getzybx (inpatient), and two outpatient settlements, f_getmzbx, which pays on
 * bands, and f_getmzbx_2, which pays by the visit's own ratio. Tests store bands, limits, balances
 * and earlier claims through the fixture, then compare the result with amounts worked out by hand.
 * A walk returns a Result, while a settlement returns an s_fybx_fyjs whose ok and bz carry success
 * and message. Both settlements hold their payment within what earlier claims leave of the year
 * limit.
 */
#include "engine/table_compensation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/compensation_functions.h"
#include "engine/engine_db_fixture.h"
#include "platform/dataset/expression.h"

namespace zanq {
namespace {

using testing::claims::ClaimRow;
using testing::claims::EngineDbTest;
using testing::claims::kYear;

class TableCompensationTest : public EngineDbTest {
 protected:
  // An outpatient band (V_CS_MZBL over CS_MZBL), in force, MZTYPE 1.
  struct MzBand {
    // The defaults match those of Walk and Visit, so a case names only what differs. Designated
    // initializers must follow declaration order, so reordering these fields can break the cases.
    int zhlx = 1;
    std::string jglb = "1";
    int jblb = 1;
    std::string jexx, jesx, bxbl;
    int mztype = 1;
  };
  void AddMzBands(const std::vector<MzBand>& bands) {
    for (const MzBand& b : bands) {
      Exec(
          "INSERT INTO CS_MZBL (ND, ZHLX, JGLB, JBLB, MZTYPE, YXBJ, JEXX, JESX, BXBL)"
          " VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?)",
          {kYear, b.zhlx, b.jglb, b.jblb, b.mztype, Dec(b.jexx), Dec(b.jesx), Dec(b.bxbl)});
    }
  }
  // Fixed to account type 1, class '1' and DBTCLX 'A'; a walk has to pass the same keys to find
  // these rows.
  void AddDbBand(const char* jexx, const char* jesx, const char* bxbl) {
    Exec(
        "INSERT INTO CS_DBBL (ND, ZHLX, JGLB, DBTCLX, JEXX, JESX, BXBL)"
        " VALUES (?, 1, '1', 'A', ?, ?, ?)",
        {kYear, Dec(jexx), Dec(jesx), Dec(bxbl)});
  }
  // A CS_MZBXXE limit row.
  void AddLimit(int zhlx, const char* ndxe, int mztype, const char* cfxe) {
    Exec(
        "INSERT INTO CS_MZBXXE (ND, ZHLX, JGLB, JBLB, MZTYPE, NDXE, CFXE)"
        " VALUES (?, ?, '1', 1, ?, ?, ?)",
        {kYear, zhlx, mztype, Dec(ndxe), Dec(cfxe)});
  }
  void SetBalance(const char* jtzhye) {
    Exec("INSERT INTO NB_JTZH (ICKH, ZHND, JTZHYE) VALUES ('C1', ?, ?)", {kYear, Dec(jtzhye)});
  }
  // A visit of P1 on card C1: total cost fyze, of which ztje the patient's.
  s_fybx_fyjs Visit(const char* fyze, const char* ztje = "0", int zhlx = 1,
                    const char* bxbl = "0") {
    s_fybx_fyjs v;
    v.fyze = Dec(fyze);
    v.ztje = Dec(ztje);
    v.zhlx = zhlx;
    v.jglb = "1";
    v.jblb = 1;
    v.bxbl = Dec(bxbl);
    return v;
  }
  // -999 cannot be mistaken for an expected amount, while 0 is a valid result in several cases.
  Decimal Walk(const char* amount, int zhlx = 1, const char* jglb = "1", long jblb = 1) {
    Result<Decimal> r = f_getmzbx_zy(session(), Dec(amount), zhlx, jglb, jblb, kYear);
    EXPECT_TRUE(r.ok()) << r.status().message();
    return r.ok() ? *r : Decimal(-999);
  }
};

// The walk pays the part above the highest upper bound below the current band, then goes on from
// the band's lower bound. For 300: (300 - 100) x 0.5 = 100, then 100.01 x 0.3 = 30.003, together
// 130 after rounding. 600 is cut to 500, so 400 x 0.5 + 30.003 gives 230. 100.005 lies in no band
// and gets 0.
TEST_P(TableCompensationTest, OutpatientBandWalk) {
  AddMzBands({{.jexx = "0", .jesx = "100", .bxbl = "0.3"},
              {.jexx = "100.01", .jesx = "500", .bxbl = "0.5"}});
  struct Case {
    const char* what;
    const char* amount;
    const char* expected;
  };
  const Case cases[] = {
      {"(300 - 100) x 0.5 + 100.01 x 0.3 rounded", "300", "130"},
      {"within the lowest band", "50", "15"},
      {"on the lowest band's upper bound", "100", "30"},
      {"above the top counts as the top", "600", "230"},
      {"in the gap between the bands", "100.005", "0"},
      {"zero", "0", "0"},
      {"negative", "-20", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Walk(c.amount), Dec(c.expected));
  }
}

// An upper bound of exactly 100 is not below 100, so the walk ends after one band: 300 x 0.5 =
// 150. With the 0.01 gap of the previous test the same amount gives 130.
TEST_P(TableCompensationTest, TouchingBandsPayTheWholeAmountAtTheUpperRatio) {
  AddMzBands(
      {{.jexx = "0", .jesx = "100", .bxbl = "0.3"}, {.jexx = "100", .jesx = "500", .bxbl = "0.5"}});
  // No upper bound lies below 100, so nothing is paid at 0.3.
  EXPECT_EQ(Walk("300"), Dec("150"));
  // Where they touch, the lower band holds the amount.
  EXPECT_EQ(Walk("100"), Dec("30"));
}

// A stored 0 in ZHLX, JGLB and JBLB matches any value. Type 2 gets 200 x 0.5 + 30.003 and class 2
// gets 200 x 0.6 + 30.003. Type 1 with class 1 fits neither upper row, so 300 is cut to 100 and
// pays 100 x 0.3 = 30.
TEST_P(TableCompensationTest, OutpatientWildcardRows) {
  AddMzBands({{.zhlx = 0, .jglb = "0", .jblb = 0, .jexx = "0", .jesx = "100", .bxbl = "0.3"},
              {.zhlx = 2, .jexx = "100.01", .jesx = "500", .bxbl = "0.5"},
              {.jglb = "2", .jexx = "100.01", .jesx = "500", .bxbl = "0.6"}});
  struct Case {
    const char* what;
    int zhlx;
    const char* jglb;
    const char* expected;
  };
  const Case cases[] = {
      {"account type 2 meets the wildcard row below its own", 2, "1", "130"},
      {"institution class 2 meets the wildcard row below its own", 1, "2", "150"},
      {"type 1, class 1: only the wildcard row, 300 counts as its top", 1, "1", "30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Walk("300", c.zhlx, c.jglb), Dec(c.expected));
  }
}

// A reduction of 0.1 turns the ratios into 0.5 and -0.05; the negative one counts as 0 instead of
// taking money back, which leaves 2000 x 0.5 = 1000. Without a reduction it is 1200 + 50.0005,
// rounded to 1250.
TEST_P(TableCompensationTest, InpatientBandWalkWithARatioReduction) {
  AddDbBand("0", "1000", "0.05");
  AddDbBand("1000.01", "5000", "0.6");
  struct Case {
    const char* what;
    std::optional<const char*> reduction;
    const char* expected;
  };
  const Case cases[] = {
      {"0.1 lowers both ratios; the band at 0.05 pays nothing", "0.1", "1000"},
      {"no reduction: 2000 x 0.6 + 1000.01 x 0.05", std::nullopt, "1250"},
      {"a negative reduction counts as 0", "-0.2", "1250"},
      {"a reduction above 1 counts as 0", "1.5", "1250"},
      {"a reduction of 1 pays nothing", "1", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Decimal> reduction;
    if (c.reduction) reduction = Dec(*c.reduction);
    Result<Decimal> r = f_getzybx(session(), Dec("3000"), 1, "1", "A", kYear, reduction);
    ASSERT_TRUE(r.ok()) << r.status().message();
    EXPECT_EQ(*r, Dec(c.expected));
  }
  // No wildcards for inpatient bands.
  Result<Decimal> other = f_getzybx(session(), Dec("3000"), 0, "1", "A", kYear, std::nullopt);
  // Finding no band is a valid result of 0, not an error.
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(*other, Decimal());
}

TEST_P(TableCompensationTest, ABandBelowItsLowerBoundIsAnError) {
  // The lower band's bounds are inverted: walking down from 100 would meet
  // it again and again.
  AddMzBands({{.jexx = "200", .jesx = "50", .bxbl = "0.3"},
              {.jexx = "100", .jesx = "500", .bxbl = "0.5"}});
  // 300 falls in the band from 100 to 500. The next upper bound below 100 is 50, but its row
  // starts at 200, so the walk ends there and reports both bounds.
  Result<Decimal> r = f_getmzbx_zy(session(), Dec("300"), 1, "1", 1, kYear);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "V_CS_MZBL的分段设置错误:下限200,上限50!");
}

// The formulas spell out 2009, so they find the bands only while kYear is 2009. f_getbxsj2(2020)
// serves as the source of a NULL argument. The amount 'x' parses and fails only in Evaluate, so
// the parse must succeed even in the error case.
TEST_P(TableCompensationTest, FormulasCallTheBandWalksByName) {
  AddMzBands({{.jexx = "0", .jesx = "100", .bxbl = "0.3"},
              {.jexx = "100.01", .jesx = "500", .bxbl = "0.5"}});
  AddDbBand("0", "1000", "0.05");
  AddDbBand("1000.01", "5000", "0.6");
  CompensationFunctions functions(session());
  struct Case {
    const char* what;
    const char* formula;
    std::optional<const char*> value;  // nullopt: an evaluation error
    const char* error = "";
  };
  const Case cases[] = {
      {"the outpatient walk in arithmetic", "f_getmzbx_zy(300, 1, '1', 1, 2009) + 1", "131"},
      {"numbers as texts", "f_getmzbx_zy('300', '1', 1, '1', '2009')", "130"},
      {"the inpatient walk with a reduction", "f_getzybx(3000, 1, '1', 'A', 2009, 0.1)", "1000"},
      {"a NULL reduction is no reduction", "f_getzybx(3000, 1, '1', 'A', 2009, f_getbxsj2(2020))",
       "1250"},
      {"a NULL amount pays nothing", "f_getmzbx_zy(f_getbxsj2(2020), 1, '1', 1, 2009)", "0"},
      {"an amount that is not a number", "f_getmzbx_zy('x', 1, '1', 1, 2009)", std::nullopt,
       "f_getmzbx_zy: argument 1 is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<Expression> e = Expression::Parse(c.formula, nullptr, &functions.registry());
    ASSERT_TRUE(e.ok()) << e.error();
    Result<Value> v = e->Evaluate();
    if (!c.value) {
      ASSERT_FALSE(v.ok());
      EXPECT_NE(v.error().find(c.error), std::string::npos) << v.error();
      continue;
    }
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v->as_decimal(), Dec(*c.value)) << v->as_text();
  }
}

// At the account ratio 0.5, the 20 paid settles 20 / 0.5 = 40 of the cost, and the pool pays 60 x
// 0.5 = 30. Without the division the pool would compute on 80 and pay 40.
TEST_P(TableCompensationTest, OutpatientCompensationPaysTheFamilyAccountFirst) {
  // The first outpatient row's ratio 0.5 is the account ratio; the pooled
  // fund pays 0.5 on the bands.
  AddMzBands({{.jexx = "0", .jesx = "1000", .bxbl = "0.5"}});
  SetBalance("20");
  SetParameter("HZYLMZJSLJ", "2");
  s_fybx_fyjs r = f_getmzbx(session(), Visit("100"), kYear, "C1", "P1");
  ASSERT_TRUE(r.ok) << r.bz;
  // The account pays 20 (its whole balance); the pool computes on
  // 100 - 20 / 0.5 = 60.
  EXPECT_EQ(r.jtzh, Dec("20"));
  EXPECT_EQ(r.tczh, Dec("30"));
  EXPECT_EQ(r.bxje, Dec("50"));
  EXPECT_EQ(r.xzjj, Dec("50"));
  EXPECT_EQ(r.zfje, Dec("50"));
  EXPECT_EQ(r.fyze, Dec("100"));
  EXPECT_EQ(r.yqjj, Decimal());
  EXPECT_EQ(r.bz, "该帐户门诊累计补偿金额(0元),本次补偿金额(50元)。");
}

// K is 100, -20 and 0 in the three cases. ok stays true when nothing is paid, unlike f_getmzbx_2,
// which returns false for K = 0.
TEST_P(TableCompensationTest, OutpatientCompensationIsNeverNegative) {
  AddMzBands({{.jexx = "0", .jesx = "1000", .bxbl = "0.5"}});
  SetParameter("HZYLMZJSLJ", "2");
  struct Case {
    const char* what;
    const char* balance;
    const char* fyze;
    const char* ztje;
    const char* jtzh;
    const char* tczh;
  };
  const Case cases[] = {
      {"a negative balance counts as 0: the pool pays on all of K", "-10", "100", "0", "0", "50"},
      {"the patient's part above the cost: nothing is paid", "30", "100", "120", "0", "0"},
      {"K = 0", "30", "100", "100", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DELETE FROM NB_JTZH");
    SetBalance(c.balance);
    s_fybx_fyjs r = f_getmzbx(session(), Visit(c.fyze, c.ztje), kYear, "C1", "P1");
    ASSERT_TRUE(r.ok) << r.bz;
    EXPECT_EQ(r.jtzh, Dec(c.jtzh));
    EXPECT_EQ(r.tczh, Dec(c.tczh));
    EXPECT_GE(r.bxje, Decimal());
  }
}

// The bands would give 100 x 0.5 = 50, but only 20 of the year limit is left. Assistance then
// takes the patient's 80 as its base: 80 x 0.5 = 40, so bxje is 20 + 40 = 60. zfje stays at 80,
// the share before assistance.
TEST_P(TableCompensationTest, OutpatientYearLimitAndAssistance) {
  AddMzBands({{.jexx = "0", .jesx = "1000", .bxbl = "0.5"}});
  SetBalance("0");
  SetParameter("HZYLMZJSLJ", "2");
  // 80 already compensated this year; a per-person year limit of 100.
  AddClaims({{.bxid = 1, .bxje = "80"}});
  AddLimit(1, "100", 1, "0");
  // Assistance pays 0.5 of the self-paid rest, up to 1000 a year.
  Exec("INSERT INTO CS_YLJZ_BCBL (ZHND, YLJZLX, YLJZMZBL, YLJZFDJE) VALUES (?, 1, 0.5, 1000)",
       {kYear});

  s_fybx_fyjs r = f_getmzbx(session(), Visit("100"), kYear, "C1", "P1");
  ASSERT_TRUE(r.ok) << r.bz;
  EXPECT_EQ(r.tczh, Dec("20")) << "100 - 80 left of the year limit";
  EXPECT_EQ(r.zfje, Dec("80"));
  EXPECT_EQ(r.yqjj, Dec("40"));
  EXPECT_EQ(r.yqshje, Dec("80"));
  EXPECT_EQ(r.bxje, Dec("60"));
  EXPECT_EQ(r.bz, "该帐户门诊累计补偿金额(80元),本次补偿金额(60元)。医疗救助金额(40.00元)。");

  // With the year used up the pool pays nothing (never below 0).
  AddClaims({{.bxid = 2, .bxje = "50"}});
  // Earlier claims now total 80 + 50 = 130, which is 30 over the limit; the remainder is cut to 0.
  r = f_getmzbx(session(), Visit("100"), kYear, "C1", "P1");
  ASSERT_TRUE(r.ok) << r.bz;
  EXPECT_EQ(r.tczh, Decimal());

  // Assistance off.
  SetParameter("HZYLSSYLJZ", "2");
  r = f_getmzbx(session(), Visit("100"), kYear, "C1", "P1");
  ASSERT_TRUE(r.ok) << r.bz;
  EXPECT_EQ(r.yqjj, Decimal());
}

// The 25 is 0.5 of the 50 that the bands leave to the patient. Both settlements run before the
// count, since either could leave a row.
TEST_P(TableCompensationTest, ReadingTheSwitchesSeedsNothing) {
  AddMzBands({{.jexx = "0", .jesx = "1000", .bxbl = "0.5"}});
  SetBalance("0");
  Exec("INSERT INTO CS_YLJZ_BCBL (ZHND, YLJZLX, YLJZMZBL, YLJZFDJE) VALUES (?, 1, 0.5, 1000)",
       {kYear});
  s_fybx_fyjs r = f_getmzbx(session(), Visit("100"), kYear, "C1", "P1");
  ASSERT_TRUE(r.ok) << r.bz;
  EXPECT_EQ(r.yqjj, Dec("25")) << "a missing switch reads as its default, on";
  s_fybx_fyjs r2 = f_getmzbx_2(session(), Visit("100", "0", 2, "0.8"), kYear, "C1", "P1");
  EXPECT_TRUE(r2.ok) << r2.bz;
  // The ordinary pre-settlement reads the same key with "off" as its
  // default: no row may be left for it to find.
  for (const char* key : {"HZYLSSYLJZ", "HZYLMZJSLJ", "MZYLJZZHLX", "MZPTZHLX"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(
        Scalar("SELECT COUNT(*) FROM GY_XTCS WHERE CSMC = ?", {std::string(key)}).as_integer(), 0);
  }
}

// The computed 100 x 0.8 = 80 is cut to 400 - 350 = 50. xzshje stays at 100 because the year limit
// caps the payment, not the amount it is computed on.
TEST_P(TableCompensationTest, RatioCompensationWithinTheYearLimit) {
  AddLimit(1, "400", 1, "0");
  struct Case {
    const char* what;
    const char* already;
    const char* bxje;
  };
  const Case cases[] = {
      {"a computed 80 with 350 already compensated becomes 50", "350", "50"},
      {"with 400 already compensated it becomes 0", "400", "0"},
      {"well within the limit", "100", "80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Claims of earlier cases would add up: 350 and 400 already exceed the limit before the third
    // case.
    Exec("DELETE FROM NB_BXJL");
    AddClaims({{.bxid = 1, .bxje = c.already}});
    s_fybx_fyjs r = f_getmzbx_2(session(), Visit("100", "0", 1, "0.8"), kYear, "C1", "P1");
    ASSERT_TRUE(r.ok) << r.bz;
    EXPECT_EQ(r.bxje, Dec(c.bxje));
    EXPECT_EQ(r.tczh, Dec(c.bxje));
    EXPECT_EQ(r.zfje, Dec("100") - Dec(c.bxje));
    EXPECT_EQ(r.xzshje, Dec("100"));
    EXPECT_EQ(r.yqjj, Decimal());
  }
}

// P3 has ZHZT 2 and does not count, so the family limit is 2 x 100 = 200, and P2's 170 uses it up
// for P1 as well. The visit limit cuts 100 to 60 before the ratio applies: 60 x 0.5 = 30, exactly
// what the family has left.
TEST_P(TableCompensationTest, RatioCompensationLimits) {
  // Kind 3: the family's limit times its active members (two of three).
  AddLimit(1, "100", 3, "60");
  Exec("INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, ZHZT) VALUES ('C1', 'P1', ?, 1)", {kYear});
  Exec("INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, ZHZT) VALUES ('C1', 'P2', ?, 1)", {kYear});
  Exec("INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, ZHZT) VALUES ('C1', 'P3', ?, 2)", {kYear});
  AddClaims({{.bxid = 1, .grbh = "P2", .bxje = "170"}});
  s_fybx_fyjs r = f_getmzbx_2(session(), Visit("100", "0", 1, "0.5"), kYear, "C1", "P1");
  ASSERT_TRUE(r.ok) << r.bz;
  EXPECT_EQ(r.xzshje, Dec("60")) << "limited per visit";
  EXPECT_EQ(r.bxje, Dec("30")) << "within 200 - 170 of the family";
  EXPECT_EQ(r.zfje, Dec("70"));
  EXPECT_EQ(r.bz, "该帐户门诊累计补偿金额(170元),本次补偿金额(30元)。");

  // K = 0: nothing, and ok is false.
  r = f_getmzbx_2(session(), Visit("100", "100", 1, "0.5"), kYear, "C1", "P1");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.bxje, Decimal());
  EXPECT_EQ(r.fyze, Decimal());
  EXPECT_EQ(r.bz, "");

  // Two limit rows for one key cannot be told apart.
  AddLimit(1, "300", 1, "0");
  // The two rows differ in MZTYPE (3 and 1) but share year and account type, which is enough for
  // the function to refuse.
  r = f_getmzbx_2(session(), Visit("100", "0", 1, "0.5"), kYear, "C1", "P1");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.bz, "门诊补偿限额(CS_MZBXXE)中2009年度帐户类型1的设置不唯一!");
  EXPECT_EQ(r.bxje, Decimal());
}

TEST_P(TableCompensationTest, RatioCompensationSharesOutAssistance) {
  // Account type 2 is an assistance type (the default list); the ordinary
  // type 1 would receive 0.5.
  Exec(
      "INSERT INTO CS_MZBL (ND, ZHLX, JGLB, JBLB, MZTYPE, YXBJ, JEXX, JESX, BXBL)"
      " VALUES (?, 1, '1', 0, 1, 1, 0, 0, 0.5)",
      {kYear});
  s_fybx_fyjs r = f_getmzbx_2(session(), Visit("100", "0", 2, "0.8"), kYear, "C1", "P1");
  ASSERT_TRUE(r.ok) << r.bz;
  EXPECT_EQ(r.bxje, Dec("80"));
  EXPECT_EQ(r.xzjj, Dec("50"));
  EXPECT_EQ(r.tczh, Dec("50"));
  EXPECT_EQ(r.yqjj, Dec("30"));
  EXPECT_EQ(r.yqshje, Dec("100"));
  EXPECT_EQ(r.bz, "该帐户门诊累计补偿金额(0元),本次补偿金额(80元),医疗救助金额(30元)。");

  // An ordinary ratio above the claim's: the pooled share is the whole
  // compensation and the assistance share is 0, not negative.
  Exec("UPDATE CS_MZBL SET BXBL = 0.9");
  // The ordinary 100 x 0.9 = 90 exceeds the total of 80, so the pooled share is capped at 80.
  r = f_getmzbx_2(session(), Visit("100", "0", 2, "0.8"), kYear, "C1", "P1");
  ASSERT_TRUE(r.ok) << r.bz;
  EXPECT_EQ(r.xzjj, Dec("80"));
  EXPECT_EQ(r.yqjj, Decimal());

  // Two ordinary ratios in force: a configuration error, not a ratio of 2.
  Exec(
      "INSERT INTO CS_MZBL (ND, ZHLX, JGLB, JBLB, MZTYPE, YXBJ, JEXX, JESX, BXBL)"
      " VALUES (?, 1, '1', 0, 1, 1, 0, 0, 0.4)",
      {kYear});
  r = f_getmzbx_2(session(), Visit("100", "0", 2, "0.8"), kYear, "C1", "P1");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.bz, "门诊补偿比例(CS_MZBL)中2009年度帐户类型1、机构类别1有2条有效设置!");

  // An account type outside the list keeps everything pooled.
  r = f_getmzbx_2(session(), Visit("100", "0", 3, "0.8"), kYear, "C1", "P1");
  ASSERT_TRUE(r.ok) << r.bz;
  EXPECT_EQ(r.xzjj, Dec("80"));
  EXPECT_EQ(r.yqjj, Decimal());
}

ZANQ_INSTANTIATE_DB_TEST(TableCompensationTest);

}  // namespace
}  // namespace zanq
