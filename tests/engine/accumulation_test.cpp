/*
 * Checks the engine's sums and lookups over a person's past claims against one fixed set of eleven
 * claims, by direct C++ calls and by name from formulas. The fixture stores the claims before each
 * test, and the tests compare the results with amounts that follow from that set. Some results
 * also depend on system parameters, which a test sets before the call when it needs another value
 * than the default. The functions differ in argument order, in whether the year matters and in
 * which claims count, and the case tables pin those differences down. Changing one claim can
 * therefore shift expected values in several tests.
 */
#include "engine/accumulation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_db_fixture.h"
#include "platform/dataset/expression.h"

namespace zanq {
namespace {

using testing::claims::ClaimRow;

// Person P1 of family card C1 (P2 is a family member), mostly in 2009.
// Every amount column differs between claims so that a wrong filter shows
// up in the sum.
std::vector<ClaimRow> Claims() {
  // Fields a row leaves out keep ClaimRow's defaults. Designated initializers have to follow the
  // member order of ClaimRow, or the list does not compile. Several sums work on ZJJE minus ZFJE:
  // claim 1 gives 100 - 20 = 80, claim 3 gives 1000 - 100 = 900 and claim 4 gives 5000 - 500 =
  // 4500.
  return {
      // 1 ordinary outpatient, settled
      {.bxid = 1,
       .djrq = "2009-02-01 10:00:00",
       .zjje = "100",
       .zfje = "20",
       .zfdje = "5",
       .xzjj = "40",
       .yqjj = "3",
       .bxje = "43"},
      // 2 ordinary outpatient under review (BXZT 1): only the live-state sums
      {.bxid = 2,
       .bxzt = 1,
       .djrq = "2009-03-01 10:00:00",
       .zjje = "200",
       .zfje = "50",
       .xzjj = "80",
       .bxje = "80"},
      // 3 outpatient serious illness (KSMC 2), settled
      {.bxid = 3,
       .ksmc = "2",
       .djrq = "2009-04-01 10:00:00",
       .zjje = "1000",
       .zfje = "100",
       .zfdje = "200",
       .xzjj = "500",
       .yqjj = "10",
       .bxje = "510"},
      // 4 ordinary inpatient, settled
      {.bxid = 4,
       .bxlx = 2,
       .djrq = "2009-05-01 10:00:00",
       .zjje = "5000",
       .zfje = "500",
       .zfdje = "300",
       .xzjj = "2000",
       .yqjj = "100",
       .bxje = "2100"},
      // 5 inpatient with KSMC 2, settled
      {.bxid = 5,
       .bxlx = 2,
       .ksmc = "2",
       .djrq = "2009-06-01 10:00:00",
       .zjje = "3000",
       .xzjj = "1000",
       .bxje = "1000"},
      // 6, 7 a cancelled inpatient claim and its negated copy (GLZF 1)
      {.bxid = 6,
       .bxlx = 2,
       .glzf = 1,
       .djrq = "2009-07-01 10:00:00",
       .zjje = "800",
       .zfdje = "10",
       .xzjj = "600",
       .yqjj = "20",
       .bxje = "620"},
      {.bxid = 7,
       .bxlx = 2,
       .glzf = 1,
       .djrq = "2009-07-02 10:00:00",
       .zjje = "-800",
       .zfdje = "-10",
       .xzjj = "-600",
       .yqjj = "-20",
       .bxje = "-620"},
      // 8 inpatient of the year before, settled
      {.bxid = 8,
       .zhnd = 2008,
       .bxlx = 2,
       .djrq = "2008-05-01 10:00:00",
       .zjje = "400",
       .zfdje = "50",
       .xzjj = "70",
       .bxje = "70"},
      // 9 the family member's ordinary outpatient claim
      {.bxid = 9,
       .grbh = "P2",
       .djrq = "2009-02-10 10:00:00",
       .zjje = "60",
       .xzjj = "30",
       .yqjj = "7",
       .bxje = "30"},
      // 10 an outpatient claim still being written (BXZT 97): never counted
      {.bxid = 10,
       .bxzt = 97,
       .djrq = "2009-08-01 10:00:00",
       .zjje = "9999",
       .zfdje = "9999",
       .xzjj = "9999",
       .yqjj = "9999",
       .bxje = "9999"},
      // 11 ordinary outpatient of the year before, settled
      {.bxid = 11,
       .zhnd = 2008,
       .djrq = "2008-06-01 10:00:00",
       .zjje = "30",
       .xzjj = "15",
       .bxje = "15"},
  };
}

class AccumulationTest : public testing::claims::EngineDbTest {
 protected:
  void SetUp() override {
    EngineDbTest::SetUp();
    // A skip or fatal failure in the base SetUp ends only that function, not this one. Without the
    // check the claims would be inserted even if the base fixture had not got its database ready.
    if (IsSkipped() || HasFatalFailure()) return;
    AddClaims(Claims());
  }
};

// 633 is the BXJE of claims 1, 2 and 3 (43 + 80 + 510), so the claim under review counts there,
// while f_getmzljje_gr2 leaves it out and returns 43, or 73 with the family member's 30. The 55 of
// f_getmzljxzje_gr is the XZJJ of claims 1 and 11 (40 + 15): the start date decides, not the year
// argument.
TEST_P(AccumulationTest, YearAndPersonSums) {
  Transaction& s = session();
  const DateTime year_start = At("2009-01-01 00:00:00");
  const DateTime year_end = At("2009-12-31 23:59:59");
  struct Case {
    const char* what;
    std::function<Decimal()> sum;
    const char* expected;
  };
  // The inpatient 7500 is claim 4's 4500 plus claim 5's 3000, with claims 6 and 7 adding 800 - 800
  // = 0. The deductibles of 350 are ZFDJE 300 + 50 + 10 - 10 and take in claim 8 of 2008.
  // f_getzybxje_gr sums XZJJ: 2000 + 70 = 2070 for KSMC 1 and 1000 for KSMC 2; a kind other than
  // 1, 2 or 3 adds the settled outpatient claims, 3070 + 40 + 500 + 15 = 3625.
  const Case cases[] = {
      {"f_getmzljje compares its second argument with the person number",
       [&] { return f_getmzljje(s, 2009, "P1"); }, "80"},
      {"f_getmzljje given the card number finds nothing",
       [&] { return f_getmzljje(s, 2009, "C1"); }, "0"},
      {"f_getmzljje_gr counts live states 1-4 and 10, KSMC of any kind, not 97",
       [&] { return f_getmzljje_gr(s, 2009, "C1", "P1", year_start, year_end); }, "633"},
      {"f_getmzljje_gr includes both ends of the period",
       [&] {
         // The bounds are the exact registration times of claims 1 and 2, so 43 + 80 = 123 comes
         // out only if both ends belong to the period.
         return f_getmzljje_gr(s, 2009, "C1", "P1", At("2009-02-01 10:00:00"),
                               At("2009-03-01 10:00:00"));
       },
       "123"},
      {"f_getmzljje_gr2 BXJE of the person",
       [&] { return f_getmzljje_gr2(s, 2009, "C1", "P1", 1, 1); }, "43"},
      {"f_getmzljje_gr2 BXJE of the whole family",
       [&] { return f_getmzljje_gr2(s, 2009, "C1", "P1", 1, 0); }, "73"},
      {"f_getmzljje_gr2 YQJJ of the person",
       [&] { return f_getmzljje_gr2(s, 2009, "C1", "P1", 2, 1); }, "3"},
      {"f_getmzljje_gr2 YQJJ of the whole family",
       [&] { return f_getmzljje_gr2(s, 2009, "C1", "P1", 0, 7); }, "10"},
      {"f_getmzljxzje_gr from a date up to now, whatever the year",
       [&] { return f_getmzljxzje_gr(s, 2009, "C1", "P1", At("2008-01-01")); }, "55"},
      {"f_getmzljxzje_gr leaves out claims registered before the date",
       [&] { return f_getmzljxzje_gr(s, 2008, "C1", "P1", At("2009-01-01")); }, "40"},
      {"f_getzyljje_gr inpatient of the year; the cancelled pair cancels out",
       [&] { return f_getzyljje_gr(s, 2009, "C1", "P1", 2); }, "7500"},
      {"f_getzyljje_gr outpatient of the year",
       [&] { return f_getzyljje_gr(s, 2009, "C1", "P1", 1); }, "980"},
      {"f_getzyqfx_gr inpatient deductibles of every year",
       [&] { return f_getzyqfx_gr(s, 2009, "C1", "P1"); }, "350"},
      {"f_getmzdbqfx_gr serious-illness outpatient deductibles",
       [&] { return f_getmzdbqfx_gr(s, 2009, "C1", "P1"); }, "200"},
      {"f_getdbljje_gr serious-illness outpatient amounts of the year",
       [&] { return f_getdbljje_gr(s, 2009, "C1", "P1"); }, "900"},
      {"f_getdbljje_gr of another year", [&] { return f_getdbljje_gr(s, 2008, "C1", "P1"); }, "0"},
      {"f_getzybxje takes the person before the card",
       [&] { return f_getzybxje(s, 2009, "P1", "C1"); }, "100"},
      {"f_getzybxje with the arguments swapped finds nothing",
       [&] { return f_getzybxje(s, 2009, "C1", "P1"); }, "0"},
      {"f_getzybxje_gr KSMC 1 inpatient, every year",
       [&] { return f_getzybxje_gr(s, 2009, "C1", "P1", "1"); }, "2070"},
      {"f_getzybxje_gr KSMC 2 inpatient", [&] { return f_getzybxje_gr(s, 2009, "C1", "P1", "2"); },
       "1000"},
      {"f_getzybxje_gr 3: every inpatient claim",
       [&] { return f_getzybxje_gr(s, 2009, "C1", "P1", "3"); }, "3070"},
      {"f_getzybxje_gr any other kind: every settled claim",
       [&] { return f_getzybxje_gr(s, 2009, "C1", "P1", "9"); }, "3625"},
      {"a person without claims gets 0", [&] { return f_getzyljje_gr(s, 2009, "C1", "P9", 2); },
       "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.sum(), Dec(c.expected)) << c.sum().ToString();
  }
}

TEST_P(AccumulationTest, CapTypeThreeAddsSeriousIllnessClaimsToTheInpatientSum) {
  // The cap type is not an argument of the function but a stored parameter, so it has to be
  // written before the call. With the default the same call returns 7500.
  SetParameter("ZYBCXELX", "3");
  // 7500 inpatient + 900 of the outpatient serious-illness claim; claim 5 is
  // both inpatient and KSMC 2 and counts once.
  EXPECT_EQ(f_getzyljje_gr(session(), 2009, "C1", "P1", 2), Dec("8400"));
}

TEST_P(AccumulationTest, CapTypeIsSeededWithItsDefault) {
  // The sum is asked for before the row is looked up, because the call itself is expected to leave
  // the default 2 in GY_XTCS when the test has set no parameter.
  EXPECT_EQ(f_getzyljje_gr(session(), 2009, "C1", "P1", 2), Dec("7500"));
  EXPECT_EQ(Scalar("SELECT CSZ FROM GY_XTCS WHERE XTSB = 100 AND CSMC = 'ZYBCXELX'").as_text(),
            "2");
}

// f_getafterbxid counts and f_getafterbxid2 lists, by different rules, so each case states both
// results. The count obeys MZBCANLJ for outpatient claims (1) and ZYBCANLJ for inpatient claims
// (2) and is 0 when that parameter is 0; the list ignores the parameters. After 2009-04-15 claims
// 4 and 5 give a count of 2, but the list holds just 4.
TEST_P(AccumulationTest, LaterClaims) {
  struct Case {
    const char* what;
    const char* mzbcanlj;
    const char* zybcanlj;
    int bxlx;
    const char* after;
    int count;
    const char* listed;
  };
  const Case cases[] = {
      {"outpatient counted by visit: 0 whatever the claims", "0", "1", 1, "2009-01-15", 0, "1,2"},
      {"outpatient by year: live KSMC 1 claims, not 97 nor KSMC 2", "1", "0", 1, "2009-01-15", 2,
       "1,2"},
      {"inpatient counted by visit: 0", "1", "0", 2, "2009-04-15", 0, "4"},
      {"inpatient by year: KSMC 2 counted but not listed; the GLZF 1 pair excluded", "0", "1", 2,
       "2009-04-15", 2, "4"},
      {"strictly after: a claim registered at that moment is not later", "0", "1", 2,
       "2009-05-01 10:00:00", 1, ""},
      {"nothing after the last claim", "1", "1", 1, "2009-12-01", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetParameter("MZBCANLJ", c.mzbcanlj);
    SetParameter("ZYBCANLJ", c.zybcanlj);
    EXPECT_EQ(f_getafterbxid(session(), 2009, "C1", "P1", c.bxlx, At(c.after)), c.count);
    std::vector<int32_t> ids = {99, 98, 97};  // replaced, not appended to
    EXPECT_EQ(f_getafterbxid2(session(), 2009, "C1", "P1", c.bxlx, At(c.after), ids), c.listed);
    std::string joined;
    for (int32_t id : ids) joined += (joined.empty() ? "" : ",") + std::to_string(id);
    EXPECT_EQ(joined, c.listed);
  }
}

// The lookup goes by year and by SJSB 4. The 2010 row exists but has SJSB 3, so it has to give the
// same empty result as 2011, which has no row.
TEST_P(AccumulationTest, PeriodStartOfAYear) {
  Exec("INSERT INTO CS_JCSJ (ND, SJSB, QSSJ) VALUES (?, ?, ?)", {2009, 4, At("2009-01-01")});
  Exec("INSERT INTO CS_JCSJ (ND, SJSB, QSSJ) VALUES (?, ?, ?)", {2010, 3, At("2010-01-01")});
  EXPECT_EQ(f_getbxsj2(session(), 2009), At("2009-01-01"));
  EXPECT_EQ(f_getbxsj2(session(), 2010), std::nullopt) << "only the kind-4 window counts";
  EXPECT_EQ(f_getbxsj2(session(), 2011), std::nullopt);
}

// Runs the functions through the formula evaluator, where arguments arrive as numbers, texts or
// NULL and have to be converted. The values agree with the direct calls: 351 is the 350 of
// inpatient deductibles plus 1. The upper-case name in the first formula shows that letter case
// does not matter.
TEST_P(AccumulationTest, FormulasCallTheSumsByName) {
  FunctionRegistry registry;
  ASSERT_TRUE(register_accumulation_functions(registry, session()).ok());
  // Gives f_getbxsj2(2009) a value. 2020 has no row, so the nested call in the NULL case yields
  // NULL and the outer sum 0, not an error.
  Exec("INSERT INTO CS_JCSJ (ND, SJSB, QSSJ) VALUES (?, ?, ?)", {2009, 4, At("2009-01-01")});
  struct Case {
    const char* what;
    const char* formula;
    std::optional<const char*> value;  // nullopt: an evaluation error
    const char* error = "";
  };
  const Case cases[] = {
      {"a sum inside arithmetic", "F_GETZYQFX_GR(2009, 'C1', 'P1') + 1", "351"},
      {"a numeric text for the year and a number for a text", "f_getmzljje('2009', 'P1')", "80"},
      {"datetimes as texts",
       "f_getmzljje_gr(2009, 'C1', 'P1', '2009-02-01 10:00', '2009-03-01 10:00')", "123"},
      {"the argument order of f_getzybxje", "f_getzybxje(2009, 'P1', 'C1')", "100"},
      {"a NULL argument matches no claim", "f_getdbljje_gr(2009, 'C1', f_getbxsj2(2020))", "0"},
      {"the period start as a value", "if(f_getbxsj2(2009) = '2009-01-01', 1, 0)", "1"},
      {"later claims with the parameter off", "f_getafterbxid(2009, 'C1', 'P1', 1, '2009-01-01')",
       "0"},
      {"a year that is not a number", "f_getmzljje('x', 'P1')", std::nullopt,
       "f_getmzljje: argument 1 is not a number"},
      {"a date that does not parse", "f_getmzljxzje_gr(2009, 'C1', 'P1', 'soon')", std::nullopt,
       "f_getmzljxzje_gr: argument 4 is not a datetime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Names and argument counts are settled while parsing, which is why the registry goes in here.
    // A bad argument value such as the year 'x' shows up only in Evaluate, so Parse has to succeed
    // for the error cases too.
    Result<Expression> e = Expression::Parse(c.formula, nullptr, &registry);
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
  // The wrong number of arguments is a parse error.
  EXPECT_FALSE(Expression::Parse("f_getzyqfx_gr(2009, 'C1')", nullptr, &registry).ok());
  // A second registration on the same registry is refused, not doubled.
  EXPECT_FALSE(register_accumulation_functions(registry, session()).ok());
}

ZANQ_INSTANTIATE_DB_TEST(AccumulationTest);

}  // namespace
}  // namespace zanq
