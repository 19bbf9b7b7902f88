// The special-care group compensation (policy 8) and the real-time medical
// assistance (policy 7) that the pre-settlement adds to the policy
// compensation, and the assistance formula function.

#include "engine/assistance.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/fixture.h"
#include "engine/preferential_care.h"

namespace zanq {
namespace {

using testing::AdjustmentRow;
using testing::BandRow;
using testing::DeductibleRow;
using testing::FactorRow;
using testing::SchemeRow;

// A special-amount line without its name (band names are the bounds'
// text, which the backends spell differently).
struct Line {
  // Band lines carry the number of the band, 1 or 2 in these tests; an adjustment line carries the
  // JECODE of its adjustment, such as 60.
  int64_t jecode;
  std::string je;
  int64_t zccsbh;
};

class AssistanceTest : public testing::CompensationDbTest {
 protected:
  // Empties the policy tables a case fills.
  void ClearPolicies() {
    // The cases of one test share a database, so each starts by emptying these tables.
    // NB_BXJL_QT_YJS is among them because the amount lines are written there: otherwise
    // ExpectLines would also see those of the case before. System parameters are not cleared here,
    // so a case has to set the ones it depends on.
    for (const char* table :
         {"NB_BCFAXGYSB", "NB_BCFAZCCSSJ", "NB_BCFASJDETAIL", "CS_BCBL", "CS_BCQFX_FDLJ", "CS_BCXE",
          "NB_TSBCLCKZ", "NB_BXJL_QT_YJS", "NB_BCFAZCCSBHB", "SS_BCFATS_YSJK"}) {
      Exec(std::string("DELETE FROM ") + table);
    }
  }

  // Policy `policy` with one factor, scheme "1" and the band [0, 10000] at
  // 0.5.
  void AddHalfPolicy(int policy) {
    // The factor is needed although the scheme names no condition on it here: a policy without
    // factors makes the step return -1.
    AddFactor({.policy = policy, .xgys = "F" + std::to_string(policy)});
    AddScheme({.policy = policy});
    AddBands({{.jexx = "0", .jesx = "10000", .bxbl = "0.5", .policy = policy}});
  }

  void ExpectLines(const std::vector<Line>& expected) {
    std::vector<testing::SpecialLine> lines = Lines();
    // Has to be an ASSERT: with more lines than expected, the loop below would read past the end
    // of expected.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i + 1));
      EXPECT_EQ(lines[i].jecode, expected[i].jecode);
      EXPECT_EQ(lines[i].je, Dec(expected[i].je));
      EXPECT_EQ(lines[i].zccsbh, expected[i].zccsbh);
    }
  }
};

// The step takes K = KBCJE - BXJE, the part the policy left, pays it by the bands of policy 8 and
// adds the amount to BXJE as well as reporting it in YFJE. With 1000, 600 and a rate of 0.5 that
// is 200, and BXJE becomes 800. A result of 1 with YFJE 0 means nothing was added; -1 with a
// message in as_out stops the pre-settlement.
TEST_P(AssistanceTest, SpecialCareStep) {
  struct Case {
    const char* what;
    const char* sfqyyfdx;
    std::function<void()> policy;
    const char* kbcje;
    const char* bxje;
    int result;
    const char* yfje;
    std::vector<Line> lines;
    const char* as_out = "";
  };
  const Case cases[] = {
      {"switched off: nothing added", "0", [&] { AddHalfPolicy(8); }, "1000", "600", 1, "0", {}},
      {"works on the part the policy left: 1000 - 600 = 400 at 0.5",
       "1",
       [&] { AddHalfPolicy(8); },
       "1000",
       "600",
       1,
       "200",
       {{1, "200", 8}}},
      {"a standard amount of 500 raises K = 400 to 500",
       "1",
       [&] {
         // The formula 250 * 2 gives 500, which takes the place of the smaller K of 400, so the
         // band pays 500 * 0.5 = 250.
         AddFactor({.policy = 8, .xgys = "F8"});
         AddScheme({.policy = 8, .jsgs_bzshje_sh = "250 * 2"});
         AddBands({{.jexx = "0", .jesx = "10000", .bxbl = "0.5", .policy = 8}});
       },
       "1000",
       "600",
       1,
       "250",
       {{1, "250", 8}}},
      {"adjustments of 0 and -50 write no line and do not stop the computation",
       "1",
       [&] {
         AddHalfPolicy(8);
         // ZJBZ decides the sign: 2 turns the amount of 50 into -50, so YFJE is 200 + 0 - 50 =
         // 150. The one line written, 200, therefore does not add up to YFJE.
         AddAdjustments({{.zjbz = 1, .jsgs = "0", .jecode = 60, .jemc = "zero", .policy = 8},
                         {.zjbz = 2, .jsgs = "50", .jecode = 61, .jemc = "minus", .policy = 8}});
       },
       "1000",
       "600",
       1,
       "150",
       {{1, "200", 8}}},
      {"a positive adjustment is written as a line of policy 8",
       "1",
       [&] {
         AddHalfPolicy(8);
         AddAdjustments({{.zjbz = 1, .jsgs = "30", .jecode = 60, .jemc = "plus", .policy = 8}});
       },
       "1000",
       "600",
       1,
       "230",
       {{1, "200", 8}, {60, "30", 8}}},
      {"a negative deductible line fails the special-care computation: nothing added",
       "1",
       [&] {
         AddHalfPolicy(8);
         AddDeductible({.policy = 8, .qfxjsgs = "-1"});
       },
       "1000",
       "600",
       1,
       "0",
       {}},
      {"no scheme for the year: nothing added, no message",
       "1",
       [&] {
         // The factor stays and only the scheme is moved to another year, since without a factor
         // the step would return -1 and not 1.
         AddFactor({.policy = 8, .xgys = "F8"});
         AddScheme({.policy = 8, .year = 2010});
       },
       "1000",
       "600",
       1,
       "0",
       {}},
      {"the special-care policy without factors stops the pre-settlement",
       "1",
       [&] {
         AddScheme({.policy = 8});
         AddBands({{.jexx = "0", .jesx = "10000", .bxbl = "0.5", .policy = 8}});
       },
       "1000",
       "600",
       -1,
       "0",
       {},
       "请先维护好对应的优抚政策的因素!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearPolicies();
    SetParameter("SFQYYFDX", c.sfqyyfdx);
    c.policy();
    s_hospital_fyjs record = Record();
    record.kbcje = Dec(c.kbcje);
    record.bxje = Dec(c.bxje);
    record.yfje = Dec("9");  // the step starts from 0
    DataSet factors = Factors(2);
    EXPECT_EQ(special_care_step(session(), record, 2, factors, nullptr), c.result);
    EXPECT_EQ(record.yfje, Dec(c.yfje));
    // Checked for the failing cases too: BXJE moves by exactly the amount reported in YFJE.
    EXPECT_EQ(record.bxje, Dec(c.bxje) + Dec(c.yfje));
    EXPECT_EQ(record.as_out, c.as_out);
    ExpectLines(c.lines);
  }
}

TEST_P(AssistanceTest, SpecialCareSchemesAreSelectedAndOnlyTheBestWritesBandLines) {
  AddFactor({.policy = 8, .xgys = "F8", .statement = "1", .xskz = 1});
  AddScheme({.policy = 8, .csfabh = "1", .csfaljbd = "F8:1;"});
  AddScheme({.policy = 8, .csfabh = "2", .csfaljbd = "F8:1;"});
  AddScheme({.policy = 8, .csfabh = "3", .csfaljbd = "F8:2;"});
  AddBands({{.jexx = "0", .jesx = "10000", .bxbl = "0.3", .policy = 8, .csfabh = "1"},
            {.jexx = "0", .jesx = "100", .bxbl = "0.4", .policy = 8, .csfabh = "2"},
            {.jexx = "100", .jesx = "10000", .bxbl = "0.5", .policy = 8, .csfabh = "2"},
            {.jexx = "0", .jesx = "10000", .bxbl = "0.9", .policy = 8, .csfabh = "3"}});
  DataSet factors = Factors(8);
  s_hospital_fyjs record = Record();
  record.as_out = "kept";
  // Scheme 3 would pay most but does not apply; scheme 2 (40 + 150) beats
  // scheme 1 (120).
  EXPECT_EQ(gf_getfybc_yfdx(session(), Dec("400"), record, 8, 2, factors), Dec("190"));
  ExpectLines({{1, "40", 8}, {2, "150", 8}});

  // No scheme applies: 0 and no line.
  Exec("DELETE FROM NB_BXJL_QT_YJS");
  // The update has no WHERE, so all three schemes now ask for the value 2 while the factor still
  // gives 1.
  Exec("UPDATE NB_BCFASJDETAIL SET CSFALJBD = 'F8:2;'");
  EXPECT_EQ(gf_getfybc_yfdx(session(), Dec("400"), record, 8, 2, factors), Decimal());
  ExpectLines({});
}

// F7 has the value 3, so "@F7 * 2 + @bxje" with 10 gives 16. A formula that is absent, empty or
// does not parse gives 0, so the caller can't tell these apart by the amount.
TEST_P(AssistanceTest, AssistanceFormula) {
  AddFactor({.policy = 7, .xgys = "F7", .statement = "3"});
  DataSet factors = Factors(7);
  struct Case {
    const char* what;
    std::optional<const char*> formula;
    const char* bxje;
    const char* expected;
  };
  const Case cases[] = {
      {"no formula", std::nullopt, "560", "0"},
      {"an empty formula", "", "560", "0"},
      {"the compensation so far", "(1200 - @bxje) * 0.5", "560", "320"},
      {"factors and the compensation", "@F7 * 2 + @bxje", "10", "16"},
      {"rounded to 4 places", "1.23456 + @bxje", "0", "1.2346"},
      {"a formula that does not parse", "(1200 - @bxje", "560", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string_view> formula;
    if (c.formula) formula = *c.formula;
    EXPECT_EQ(gf_getyljz_kbcje(2, factors, 2009, formula, Dec(c.bxje)), Dec(c.expected));
  }
}

// The step works in two stages: the formula in NB_BCFAZCCSBHB turns the compensation so far into a
// compensable amount, and the bands of policy 7 then pay that amount. The result goes into YQJJ,
// is added to BXJE and, when it is not 0, is appended to BZ as a sentence. In the worked claim
// BXJE ends at 560 + 160 = 720.
TEST_P(AssistanceTest, MedicalAssistanceStep) {
  const std::string bz = "本次合作医疗补偿(560.00)元;";
  struct Case {
    const char* what;
    std::optional<const char*> hzylssyljz;  // nullopt: the row is missing
    std::function<void()> policy;
    const char* bxje;
    int result;
    const char* yqjj;
    const char* compensable;
    std::string bz_after;
    std::vector<Line> lines;
    const char* as_out = "";
  };
  auto assistance = [&](const char* formula) {
    // formula is captured by value because the returned lambda outlives this call. A reference to
    // the parameter would dangle by the time the loop runs the case's policy.
    return [this, formula] {
      AddHalfPolicy(7);
      Exec("INSERT INTO NB_BCFAZCCSBHB (ZCCSBH, ZCJSGS) VALUES (7, ?)", {Value(formula)});
    };
  };
  const Case cases[] = {
      {"a database without the parameter: off",
       std::nullopt,
       assistance("(1200 - @bxje) * 0.5"),
       "560",
       1,
       "0",
       "0",
       bz,
       {}},
      {"worked claim: (1200 - 560) * 0.5 = 320 at 0.5 gives 160",
       "1",
       assistance("(1200 - @bxje) * 0.5"),
       "560",
       1,
       "160",
       "320",
       bz + "医疗救助金额(160.00元)。",
       {{1, "160", 7}}},
      {"the formula sees the compensation with the special-care amount in it",
       "1",
       assistance("(1200 - @bxje) * 0.5"),
       "720",
       1,
       "120",
       "240",
       bz + "医疗救助金额(120.00元)。",
       {{1, "120", 7}}},
      {"an empty formula: no assistance and no scheme of policy 7 computed",
       "1",
       assistance(""),
       "560",
       1,
       "0",
       "0",
       bz,
       {}},
      {"no assistance scheme for the year: 0 and the message dropped",
       "1",
       [this] {
         // The formula still yields 100 as the compensable amount, but without a scheme no band
         // pays it, so YQJJ is 0 and BZ keeps its old text.
         AddFactor({.policy = 7, .xgys = "F7"});
         Exec("INSERT INTO NB_BCFAZCCSBHB (ZCCSBH, ZCJSGS) VALUES (7, '100')");
       },
       "560",
       1,
       "0",
       "100",
       bz,
       {}},
      {"the assistance policy without factors stops the pre-settlement",
       "1",
       [this] { Exec("INSERT INTO NB_BCFAZCCSBHB (ZCCSBH, ZCJSGS) VALUES (7, '100')"); },
       "560",
       -1,
       "0",
       "0",
       bz,
       {},
       "请先维护好对应的政策(7)因素!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearPolicies();
    // An earlier case or the seeding may have left this row, and the case of the missing parameter
    // has to start without it. The other cases write it again on the next line.
    Exec("DELETE FROM GY_XTCS WHERE CSMC = 'HZYLSSYLJZ'");
    if (c.hzylssyljz) SetParameter("HZYLSSYLJZ", *c.hzylssyljz);
    c.policy();
    s_hospital_fyjs record = Record();
    record.bxje = Dec(c.bxje);
    record.bz = bz;
    record.yqjj = Dec("9");
    Decimal compensable = Dec("9");
    DataSet factors = Factors(2);
    EXPECT_EQ(medical_assistance_step(session(), record, 2, 2, factors, nullptr, compensable),
              c.result);
    // YQJJ and the compensable amount are not checked when the step returns -1. The case's yqjj of
    // 0 still serves below, to show that BXJE stayed at 560.
    if (c.result == 1) {
      EXPECT_EQ(record.yqjj, Dec(c.yqjj));
      EXPECT_EQ(compensable, Dec(c.compensable));
    }
    EXPECT_EQ(record.bxje, Dec(c.bxje) + Dec(c.yqjj));
    EXPECT_EQ(record.bz, c.bz_after);
    EXPECT_EQ(record.as_out, c.as_out);
    ExpectLines(c.lines);
    if (!c.hzylssyljz) {
      // The missing row was seeded with the pre-settlement's default.
      EXPECT_EQ(Scalar("SELECT CSZ FROM GY_XTCS WHERE CSMC = 'HZYLSSYLJZ'").as_text(), "2");
    }
  }
}

// AddHalfPolicy and the extra G7 give policy 7 two factors, hence two trace rows. The step traces
// these although the factors passed in are those of policy 2. The formula is the constant 100,
// which the band at 0.5 turns into a YQJJ of 50.
TEST_P(AssistanceTest, AssistanceFactorsAreTracedAsKindThree) {
  SetParameter("HZYLSSYLJZ", "1");
  AddHalfPolicy(7);
  AddFactor({.policy = 7, .xgys = "G7", .statement = "5"});
  Exec("INSERT INTO NB_BCFAZCCSBHB (ZCCSBH, ZCJSGS) VALUES (7, '100')");
  s_hospital_fyjs record = Record();
  DataSet factors = Factors(2);
  Decimal compensable;
  ASSERT_EQ(medical_assistance_step(session(), record, 2, 2, factors, nullptr, compensable), 1);
  EXPECT_EQ(
      Scalar("SELECT COUNT(*) FROM SS_BCFATS_YSJK WHERE BXFS = 3 AND BXLSH = '1001'").as_integer(),
      2);
  EXPECT_EQ(Scalar("SELECT YSZ FROM SS_BCFATS_YSJK WHERE BXFS = 3 AND YSMC = 'G7'").as_text(), "5");
  EXPECT_EQ(record.yqjj, Dec("50"));

  // Switched off: no trace.
  Exec("DELETE FROM SS_BCFATS_YSJK");
  // The rows of the first run were deleted just before, so the count of 0 below shows that the
  // second run wrote none.
  SetParameter("BCXGYSTSJL", "0");
  ASSERT_EQ(medical_assistance_step(session(), record, 2, 2, factors, nullptr, compensable), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SS_BCFATS_YSJK").as_integer(), 0);
}

ZANQ_INSTANTIATE_DB_TEST(AssistanceTest);

}  // namespace
}  // namespace zanq
