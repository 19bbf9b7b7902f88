#include "engine/presettlement_compute.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/compensation.h"
#include "engine/fixture.h"
#include "engine/scheme_selection.h"

namespace zanq {
namespace {

using testing::EarlierClaimRow;
using testing::PersonRow;
using testing::SpecialLine;

class PresettlementComputeTest : public testing::CompensationDbTest {
 protected:
  // The worked outpatient claim: policy 2 with one factor and one scheme, a
  // deductible line of 100 taken off the amount, the bands [0, 1000] at 0.5
  // and [1000, 5000] at 0.6; the person has 2000 of catalogue costs, 3
  // visits and 2500 of costs this year, and 300 of earlier compensation.
  void WorkedOutpatientClaim() {
    AddOrdinaryPolicy(2);
    AddDeductible({.qfxjsgs = "100", .ljqfx = 0, .fdljbl = 0});
    AddPerson({.zhlx = 3, .mlmzfyze = "2000", .mzfyze = "2500", .mzzlcs = 3});
    AddEarlierClaims({{.bxid = 1, .xzjj = "100"},
                      {.bxid = 2, .xzjj = "200"},
                      // neither cancelled claims, nor inpatient ones, nor
                      // another kind, nor another year count
                      {.bxid = 3, .glzf = 1, .xzjj = "1000"},
                      {.bxid = 4, .bxlx = 2, .xzjj = "1000"},
                      {.bxid = 5, .ksmc = "2", .xzjj = "1000"},
                      {.bxid = 6, .xzjj = "1000", .zhnd = 2008}});
  }

  int Run(s_hospital_fyjs& record, const char* total = "1500", const char* kbje = "1200",
          int policy = 2) {
    return gf_fyyjs(session(), Dec(total), Dec(kbje), std::nullopt, policy, 2, record);
  }
};

TEST_P(PresettlementComputeTest, WorkedOutpatientClaim) {
  WorkedOutpatientClaim();
  s_hospital_fyjs record = Record();
  ASSERT_EQ(Run(record), 1) << record.as_out;

  struct Field {
    const char* name;
    Decimal actual;
    const char* expected;
  };
  const Field fields[] = {
      {"fyze", record.fyze, "1500"},
      {"kbcje", record.kbcje, "1200"},
      {"kbcje_old", record.kbcje_old, "1200"},
      {"cekbcje", record.cekbcje, "0"},
      {"zfje", record.zfje, "300"},
      {"zfdje", record.zfdje, "100"},
      {"xzjj", record.xzjj, "560"},
      {"bxje", record.bxje, "560"},
      {"yfje", record.yfje, "0"},
      {"yqjj", record.yqjj, "0"},
      {"yqshje", record.yqshje, "0"},
      {"ztje", record.ztje, "940"},
      {"xzshje", record.xzshje, "1200"},
      {"sum04", record.sum04, "1200"},
      {"sum05", record.sum05, "0"},
      {"sum06", record.sum06, "860"},
      {"sum07", record.sum07, "3200"},
      {"sum08", record.sum08, "4"},
      {"sum10", record.sum10, "1500"},
      {"sum13", record.sum13, "0"},
      {"sum14", record.sum14, "0"},
      {"sum33", record.sum33, "4000"},
      {"fydxdeje", record.fydxdeje, "0"},
      {"shje_ff", record.shje_ff, "0"},
      {"bxje_ff", record.bxje_ff, "0"},
      {"sfje_bc", record.sfje_bc, "0"},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.actual, Dec(f.expected));
  }
  EXPECT_EQ(record.bz, "本次合作医疗补偿(560.00)元;");
  EXPECT_FALSE(record.fdbj);
  EXPECT_EQ(record.jslb, 2);
  EXPECT_EQ(record.zhlx, 3);
  EXPECT_EQ(record.as_out, "");
  EXPECT_EQ(Lines(), (std::vector<SpecialLine>{{1, "0 - 1000", Dec("500"), 2},
                                               {2, "1000 - 5000", Dec("60"), 2}}));
  // The factor trace of the main policy was written (BCXGYSTSJL defaults on).
  EXPECT_EQ(
      Scalar("SELECT COUNT(*) FROM SS_BCFATS_YSJK WHERE BXFS = 1 AND BXLSH = ?", {Value("1001")})
          .as_integer(),
      1);
}

TEST_P(PresettlementComputeTest, WorkedOutpatientClaimWithMedicalAssistance) {
  WorkedOutpatientClaim();
  SetParameter("HZYLSSYLJZ", "1");
  Exec("INSERT INTO NB_BCFAZCCSBHB (ZCCSBH, ZCJSGS) VALUES (?, ?)", {7, "(1200 - @bxje) * 0.5"});
  AddFactor({.policy = 7, .xgys = "F7"});
  AddScheme({.policy = 7});
  AddBands({{.jexx = "0", .jesx = "10000", .bxbl = "0.5", .policy = 7}});

  s_hospital_fyjs record = Record();
  ASSERT_EQ(Run(record), 1) << record.as_out;
  EXPECT_EQ(record.yqshje, Dec("320"));  // (1200 - 560) * 0.5
  EXPECT_EQ(record.yqjj, Dec("160"));
  EXPECT_EQ(record.xzjj, Dec("560"));
  EXPECT_EQ(record.bxje, Dec("720"));
  EXPECT_EQ(record.ztje, Dec("780"));
  EXPECT_EQ(record.sum13, Dec("160"));
  EXPECT_EQ(record.sum14, Dec("160"));
  EXPECT_EQ(record.sum06, Dec("1020"));
  EXPECT_EQ(record.yfje, Dec("0"));
  EXPECT_EQ(record.bz, "本次合作医疗补偿(560.00)元;医疗救助金额(160.00元)。");
  EXPECT_EQ(Lines(), (std::vector<SpecialLine>{{1, "0 - 1000", Dec("500"), 2},
                                               {2, "1000 - 5000", Dec("60"), 2},
                                               {1, "0 - 10000", Dec("160"), 7}}));
}

TEST_P(PresettlementComputeTest, SpecialCareWorksOnWhatThePolicyLeft) {
  WorkedOutpatientClaim();
  SetParameter("SFQYYFDX", "1");
  AddFactor({.policy = 8, .xgys = "F8"});
  AddScheme({.policy = 8});
  AddBands({{.jexx = "0", .jesx = "10000", .bxbl = "0.5", .policy = 8}});
  s_hospital_fyjs record = Record();
  ASSERT_EQ(Run(record), 1) << record.as_out;
  EXPECT_EQ(record.yfje, Dec("320"));  // B(1200 - 560)
  EXPECT_EQ(record.bxje, Dec("880"));
  EXPECT_EQ(record.xzjj, Dec("560"));
  EXPECT_EQ(record.ztje, Dec("620"));
  EXPECT_EQ(record.sum06, Dec("1180"));

  // The special-care policy without factors stops the pre-settlement.
  Exec("DELETE FROM NB_BCFAZCCSSJ WHERE ZCCSBH = 8");
  record = Record();
  EXPECT_EQ(Run(record), -1);
  EXPECT_EQ(record.as_out, "请先维护好对应的优抚政策的因素!");
}

TEST_P(PresettlementComputeTest, TotalsTheRecordBringsAndOtherPolicies) {
  WorkedOutpatientClaim();
  AddOrdinaryPolicy(4);
  Exec("INSERT INTO NB_BXJL_QT_YJS (DJLSH, JECODE, JEMC, JE, ZCCSBH) VALUES (?, ?, ?, ?, ?)",
       {Value("1001"), 50, "x", Dec("12.5"), 9});
  Exec("INSERT INTO NB_BXJL_QT_YJS (DJLSH, JECODE, JEMC, JE, ZCCSBH) VALUES (?, ?, ?, ?, ?)",
       {Value("1001"), 50, "y", Dec("7.5"), 8});
  AddEarlierClaims({{.bxid = 7, .yqjj = "30"},
                    {.bxid = 8, .bxlx = 2, .yqjj = "45"},
                    {.bxid = 9, .bxlx = 2, .glzf = 1, .yqjj = "1000"}});

  // Policy 4: the year totals are not loaded, only this claim's values are
  // added to what the record brought.
  s_hospital_fyjs record = Record();
  record.sum06 = Dec("1");
  record.sum07 = Dec("2");
  record.sum08 = Dec("3");
  record.sum10 = Dec("4");
  record.sum33 = Dec("5");
  ASSERT_EQ(Run(record, "1500", "1200", 4), 1) << record.as_out;
  EXPECT_EQ(record.bxje, Dec("620"));  // B(1200): no deductible under policy 4
  EXPECT_EQ(record.sum06, Dec("621"));
  EXPECT_EQ(record.sum07, Dec("1202"));
  EXPECT_EQ(record.sum08, Dec("4"));
  EXPECT_EQ(record.sum10, Dec("1504"));
  EXPECT_EQ(record.sum33, Dec("1505"));
  EXPECT_EQ(record.sum05, Dec("20"));  // JECODE 50 lines of every policy
  EXPECT_EQ(record.sum13, Dec("30"));
  EXPECT_EQ(record.sum14, Dec("45"));
}

TEST_P(PresettlementComputeTest, TheExcessOverThePerCategoryLimitsComesOff) {
  WorkedOutpatientClaim();
  // Category "01": 700 eligible against a per-claim limit of 500.
  AddCostLines(7, 1, "100", "100");
  Exec(
      "INSERT INTO NB_SFMXZFBL (XMXH, XMLX, CSFABH, ZFBL, XETYPE, XE, XEBL)"
      " VALUES (?, ?, ?, ?, ?, ?, ?)",
      {"01", 3, "1", Dec("0"), 2, Dec("500"), Dec("0")});
  s_hospital_fyjs record = Record();
  ASSERT_EQ(Run(record), 1) << record.as_out;
  EXPECT_EQ(record.cekbcje, Dec("200"));
  EXPECT_EQ(record.kbcje_old, Dec("1200"));
  EXPECT_EQ(record.kbcje, Dec("1000"));
  EXPECT_EQ(record.zfje, Dec("500"));  // 300 + 200
  EXPECT_EQ(record.bxje, Dec("450"));  // B(1000 - 100)
  EXPECT_EQ(record.xzshje, Dec("1000"));
  EXPECT_EQ(record.sum07, Dec("3000"));  // 2000 + kbcje
  EXPECT_EQ(Scalar("SELECT BCSHJE FROM NB_BXJL_SFXM_YJS WHERE DJLSH = ? AND SFXM = ?",
                   {Value("1001"), Value("01")})
                .as_decimal(),
            Dec("500"));
}

TEST_P(PresettlementComputeTest, MaternalAndChildInsuranceIsReportedNotDeducted) {
  struct Case {
    const char* what;
    const char* parameter;
    std::optional<int> jblb;
    const char* kbje;
    const char* fydxdeje;
    const char* bxje;
  };
  const Case cases[] = {
      {"the amount above the deduction", "300", 1, "500", "300", "200"},
      {"an amount below it", "300", 1, "200", "200", "50"},
      {"another disease category", "300", 2, "500", "0", "200"},
      {"the feature off", "0", 1, "500", "0", "200"},
  };
  WorkedOutpatientClaim();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DELETE FROM NB_ZYZLINFO");
    AddInpatientRegistration(c.jblb);
    SetParameter("FYBXKJE", c.parameter);
    s_hospital_fyjs record = Record();
    ASSERT_EQ(Run(record, "1500", c.kbje), 1) << record.as_out;
    EXPECT_EQ(record.fydxdeje, Dec(c.fydxdeje));
    EXPECT_EQ(record.bxje, Dec(c.bxje));
  }
}

TEST_P(PresettlementComputeTest, FailuresLeaveTheirMessageAndTheLinesAsTheyWere) {
  // No factors for the policy.
  s_hospital_fyjs record = Record();
  EXPECT_EQ(Run(record, "1500", "1200", 3), -1);
  EXPECT_EQ(record.as_out, "请先维护好对应的政策(3)因素!");

  // The assistance policy without factors stops the pre-settlement.
  WorkedOutpatientClaim();
  SetParameter("HZYLSSYLJZ", "1");
  record = Record();
  EXPECT_EQ(Run(record), -1);
  EXPECT_EQ(record.as_out, "请先维护好对应的政策(7)因素!");
  // The policy's band lines, computed before the failure, are not written.
  EXPECT_EQ(Lines(), std::vector<SpecialLine>{});
  SetParameter("HZYLSSYLJZ", "2");

  // No scheme for the year.
  AddFactor({.policy = 3, .xgys = "F3"});
  record = Record();
  EXPECT_EQ(Run(record, "1500", "1200", 3), -1);
  EXPECT_EQ(record.as_out, kNoSchemeMessage);

  // A band line that is refused fails the computation: the adjustment line
  // computed before it is not written either.
  AddScheme({.policy = 3});
  AddDeductible({.policy = 3, .scfx = 0, .fdljbl = 1, .bcfwjeljgs = "4000"});
  AddBands({{.jexx = "0",
             .jesx = "1000",
             .bxbl = "0.5",
             .jsgs = "if(@shje > 4500, 1, 0.5)",
             .policy = 3},
            {.jexx = "1000",
             .jesx = "5000",
             .bxbl = "0.6",
             .jsgs = "if(@shje > 4500, 0.4, 0.6)",
             .policy = 3}});
  AddAdjustments({{.jsgs = "5", .jecode = 60, .jemc = "加补", .policy = 3}});
  record = Record();
  EXPECT_EQ(Run(record, "2000", "2000", 3), -1);
  EXPECT_EQ(record.as_out, kBandLineErrorMessage);
  EXPECT_EQ(Lines(), std::vector<SpecialLine>{});
}

TEST_P(PresettlementComputeTest, ARecomputationReplacesTheLinesOfItsPoliciesAsAWhole) {
  WorkedOutpatientClaim();
  // What an earlier computation and other services left: a band line of
  // policy 2 this one no longer writes, the line of a scheme that lost, a
  // JECODE 50 line, a case-group line and a line of another policy.
  Exec("INSERT INTO NB_BXJL_QT_YJS (DJLSH, JECODE, JEMC, JE, ZCCSBH) VALUES (?, 3, 'old', 7, 2)",
       {Value(testing::kFixtureDjlsh)});
  Exec("INSERT INTO NB_BXJL_QT_YJS (DJLSH, JECODE, JEMC, JE, ZCCSBH) VALUES (?, 60, 'lost', 9, 2)",
       {Value(testing::kFixtureDjlsh)});
  Exec("INSERT INTO NB_BXJL_QT_YJS (DJLSH, JECODE, JEMC, JE, ZCCSBH) VALUES (?, 50, 'fy', 11, 2)",
       {Value(testing::kFixtureDjlsh)});
  Exec("INSERT INTO NB_BXJL_QT_YJS (DJLSH, JECODE, JEMC, JE, ZCCSBH) VALUES (?, 20, 'dbz', 13, 2)",
       {Value(testing::kFixtureDjlsh)});
  Exec("INSERT INTO NB_BXJL_QT_YJS (DJLSH, JECODE, JEMC, JE, ZCCSBH) VALUES (?, 1, 'x', 17, 9)",
       {Value(testing::kFixtureDjlsh)});
  s_hospital_fyjs record = Record();
  ASSERT_EQ(Run(record), 1) << record.as_out;
  // In the order of policy and code.
  const std::vector<SpecialLine> expected = {{1, "0 - 1000", Dec("500"), 2},
                                             {2, "1000 - 5000", Dec("60"), 2},
                                             {20, "dbz", Dec("13"), 2},
                                             {50, "fy", Dec("11"), 2},
                                             {1, "x", Dec("17"), 9}};
  EXPECT_EQ(Lines(), expected);

  // A computation that fails afterwards leaves these lines as they are.
  Exec("UPDATE CS_BCQFX_FDLJ SET QFXJSGS = '100 +'");
  record = Record();
  EXPECT_EQ(Run(record), -1);
  EXPECT_EQ(Lines(), expected);
}

TEST_P(PresettlementComputeTest, AFormulaThatDoesNotParseFailsTheComputationNamingWhereItIsKept) {
  // The worked claim with one formula changed; the blank ones keep their
  // value 0 and the claim computes.
  struct Case {
    const char* what;
    std::optional<std::string> deductible;
    std::optional<std::string> band_formula;  // of the band [0, 1000]
    std::optional<std::string> cap_formula;   // of an upper cap of 5000
    int result;
    const char* message;  // the whole message when result is -1
  };
  const Case cases[] = {
      {"a deductible formula that does not parse", "100 +", std::nullopt, std::nullopt, -1,
       "计算公式错误:CS_BCQFX_FDLJ(ZHND=2009, ZCCSBH=2, CSFABH=1).QFXJSGS的公式[100 +]不能计算"},
      {"a band ratio formula that does not parse", "100", "if(2 > 1, 0.5", std::nullopt, -1,
       "计算公式错误:CS_BCBL(ND=2009, ZCCSBH=2, CSFABH=1, JESX=1000).JSGS的公式[if(2 > 1, "
       "0.5]不能计算"},
      {"a cap formula naming a factor the claim has not", "100", std::nullopt, "@NOSUCH * 2", -1,
       "计算公式错误:CS_BCXE(ZHND=2009, ZCCSBH=2, CSFABH=1).JSGS的公式[@NOSUCH * 2]不能计算"},
      {"a blank deductible formula is 0", "   ", std::nullopt, std::nullopt, 1, ""},
      {"a blank cap formula is a cap of 0", "100", std::nullopt, "  ", 1, ""},
  };
  WorkedOutpatientClaim();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("UPDATE CS_BCQFX_FDLJ SET QFXJSGS = ?", {Value(c.deductible)});
    Exec("UPDATE CS_BCBL SET JSGS = ? WHERE JESX = 1000", {Value(c.band_formula)});
    Exec("DELETE FROM CS_BCXE");
    if (c.cap_formula) AddCaps({{.xetype = 1, .zyfdje = "5000", .jsgs = *c.cap_formula}});
    s_hospital_fyjs record = Record();
    EXPECT_EQ(Run(record), c.result) << record.as_out;
    if (c.result == -1) {
      // The parser's reason follows in brackets.
      EXPECT_EQ(record.as_out.rfind(c.message, 0), 0u) << record.as_out;
    }
  }
}

// The computation's writes share one unit; a part that fails leaves what it
// left with a unit of its own: the traces always, the totals unless theirs
// failed, the lines only when everything before them was written.
TEST_P(PresettlementComputeTest, AFailingWriteLeavesWhatItsOwnUnitLeft) {
  WorkedOutpatientClaim();
  s_hospital_fyjs record = Record();
  ASSERT_EQ(Run(record), 1) << record.as_out;
  const std::vector<SpecialLine> lines = Lines();
  ASSERT_FALSE(lines.empty());
  auto number = [&](const std::string& sql) {
    std::optional<int64_t> n;
    session().SelectInto(sql, {Value(testing::kFixtureDjlsh)}, {&n});
    return n.value_or(-1);
  };
  const std::string trace_top = "SELECT MAX(XH) FROM SS_BCFATS_YSJK WHERE BXFS = 1 AND BXLSH = ?";
  const std::string old_totals = "SELECT COUNT(*) FROM NB_BXJL_SFXM_YJS WHERE DJLSH = ?";
  auto fail_statements = [&](std::string prefix) {
    session().set_statement_hook([prefix](std::string_view sql) {
      return sql.substr(0, prefix.size()) == prefix ? Status::Error("injected failure")
                                                    : Status::Ok();
    });
  };

  struct Case {
    const char* what;
    const char* failing;  // statements starting so fail
    const char* message;  // the failure's beginning
    bool totals_replaced;
  };
  const Case cases[] = {
      {"lines", "INSERT INTO NB_BXJL_QT_YJS", "写入NB_BXJL_QT_YJS失败:", true},
      {"totals", "DELETE FROM NB_BXJL_SFXM_YJS", "写入NB_BXJL_SFXM_YJS失败:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("INSERT INTO NB_BXJL_SFXM_YJS (DJLSH, SFXM, SHJE, BCSHJE, ZJE) VALUES (?, 'zz', 1, 1, 1)",
         {Value(testing::kFixtureDjlsh)});
    const int64_t traced = number(trace_top);
    fail_statements(c.failing);
    record = Record();
    EXPECT_EQ(Run(record), -1);
    session().set_statement_hook(nullptr);
    EXPECT_EQ(record.as_out.rfind(c.message, 0), 0u) << record.as_out;
    EXPECT_EQ(Lines(), lines);
    EXPECT_EQ(number(old_totals), c.totals_replaced ? 0 : 1);
    EXPECT_GT(number(trace_top), traced);  // traced again, with new identifiers
    Exec("DELETE FROM NB_BXJL_SFXM_YJS WHERE DJLSH = ?", {Value(testing::kFixtureDjlsh)});
  }
}

ZANQ_INSTANTIATE_DB_TEST(PresettlementComputeTest);

}  // namespace
}  // namespace zanq
