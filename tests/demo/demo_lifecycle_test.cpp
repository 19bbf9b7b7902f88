// The demo database and the demo claim lifecycle, end to end through
// is_execute, on every backend.

#include "demo/demo_lifecycle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/parameter_table.h"
#include "common/server_time.h"
#include "core/message_bus.h"
#include "demo/demo_data.h"
#include "platform/xml/xml_document.h"
#include "support/service_fixture.h"

namespace zanq {
namespace {

class DemoLifecycleTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    year_ = gf_server_date(check()).year();
    Result<int> rows = demo::SeedDemoData(check(), year_);
    ASSERT_TRUE(rows.ok()) << rows.error();
    rows_ = *rows;
  }

  int64_t Count(const std::string& sql, const std::vector<Value>& params = {}) {
    return Scalar(sql, params).as_integer().value_or(-1);
  }
  // The amount as text with two places ("NULL" for no value), so that a
  // mismatch prints readably.
  std::string Amount(const std::string& sql, const std::vector<Value>& params = {}) {
    std::optional<Decimal> d = Scalar(sql, params).as_decimal();
    return d ? d->ToString(2) : "NULL";
  }

  int year_ = 0;
  int rows_ = 0;
};

TEST_P(DemoLifecycleTest, SeedIsCoherentAndRefusesASecondSeedWhole) {
  EXPECT_TRUE(demo::HasDemoData(check()));
  EXPECT_EQ(Scalar("SELECT CSZ FROM GY_XTCS WHERE XTSB = 100 AND CSMC = 'ZXND'").as_text(),
            std::to_string(year_));

  // Each row is a join that must find nothing: data the services would
  // silently treat as missing (an item priced fully self-paid, a category
  // summed nowhere, a mapping to an unknown item, an amount that is NULL).
  const struct {
    const char* what;
    const char* sql;
  } gaps[] = {
      {"drug without a self-pay ratio of scheme 101",
       "SELECT COUNT(*) FROM NB_YPML WHERE NOT EXISTS (SELECT 1 FROM NB_SFMXZFBL s"
       " WHERE s.XMXH = NB_YPML.YPXH AND s.XMLX = 1 AND s.CSFABH = '101')"},
      {"service item without a self-pay ratio of scheme 101",
       "SELECT COUNT(*) FROM NB_YLSF WHERE NOT EXISTS (SELECT 1 FROM NB_SFMXZFBL s"
       " WHERE s.XMXH = NB_YLSF.FYXH AND s.XMLX = 2 AND s.CSFABH = '101')"},
      {"self-pay ratio with a NULL amount",
       "SELECT COUNT(*) FROM NB_SFMXZFBL WHERE ZFBL IS NULL OR XE IS NULL OR XEBL IS NULL"},
      {"catalog item whose charge category reaches no header column",
       "SELECT COUNT(*) FROM (SELECT FYGB FROM NB_YPML UNION SELECT FYGB FROM NB_YLSF) c"
       " WHERE NOT EXISTS (SELECT 1 FROM NB_SFXM x JOIN NB_BCSFXM b ON b.SFXM = x.BCXMDL"
       " WHERE x.SFXM = c.FYGB)"},
      {"mapping to an item missing from the catalogs",
       "SELECT COUNT(*) FROM NB_YYMLDATA m WHERE NOT EXISTS (SELECT 1 FROM NB_YPML"
       " WHERE YPXH = m.OCODE AND m.MLTYPE = 1) AND NOT EXISTS (SELECT 1 FROM NB_YLSF"
       " WHERE FYXH = m.OCODE AND m.MLTYPE = 2)"},
      {"band or cap with a NULL amount",
       "SELECT COUNT(*) FROM CS_BCBL WHERE JEXX IS NULL OR JESX IS NULL OR BXBL IS NULL"},
      {"scheme of policy 2 or 3 without bands",
       "SELECT COUNT(*) FROM NB_BCFASJDETAIL d WHERE d.ZCCSBH IN (2, 3) AND NOT EXISTS"
       " (SELECT 1 FROM CS_BCBL b WHERE b.ZCCSBH = d.ZCCSBH AND b.CSFABH = d.CSFABH"
       " AND b.ND = d.ND)"},
      {"person of the family without a normal account",
       "SELECT COUNT(*) FROM NB_GRZH WHERE ZHZT <> 1 OR DQZT <> '1' OR LXZH IS NULL"},
  };
  for (const auto& gap : gaps) {
    SCOPED_TRACE(gap.what);
    EXPECT_EQ(Count(gap.sql), 0);
  }

  // Seeding again fails on the first existing key and leaves the rows as
  // they were.
  const int64_t before = Count("SELECT COUNT(*) FROM NB_SFMXZFBL");
  const int64_t parameters = Count("SELECT COUNT(*) FROM GY_XTCS WHERE XTSB = 100");
  Result<int> again = demo::SeedDemoData(check(), year_);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().rfind("writing GY_XTCS failed: ", 0), 0u) << again.error();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM NB_SFMXZFBL"), before);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM GY_XTCS WHERE XTSB = 100"), parameters);
}

TEST_P(DemoLifecycleTest, EveryParameterTheServicesReadIsSeeded) {
  // The demo's own values where it has them, the services' defaults
  // otherwise: a demo database is complete before its first request.
  for (const ParameterSpec* parameter : AllParameters()) {
    SCOPED_TRACE(std::string(parameter->key));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM GY_XTCS WHERE XTSB = 100 AND CSMC = CAST(? AS "
                    "VARCHAR(50))",
                    {std::string(parameter->key)}),
              1);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM GY_XTCS WHERE XTSB = 100 AND CSMC = 'DBZJSMODEL' AND "
                  "CSZ = '1'"),
            1);
}

TEST_P(DemoLifecycleTest, ClaimsAreSettledAndRefundedBackToTheStartingTotals) {
  demo::DemoReport report = demo::RunDemoLifecycle(service(), check());
  ASSERT_EQ(report.visits.size(), 2u);
  for (const demo::DemoVisit& visit : report.visits) {
    for (const demo::DemoStep& step : visit.steps) {
      EXPECT_TRUE(step.ok) << visit.title << " / " << step.title << ": " << step.problem
                           << "\nrequest: " << step.request << "\nreply: " << step.reply;
    }
  }

  // Independently of the runner's own checks: per registration one claim
  // and its negated copy, both marked, every amount summing to zero.
  const struct {
    const char* what;
    const char* registrations;
    std::string total;         // ZJJE of the claim
    std::string compensation;  // BXJE of the claim
    std::string deductible;    // ZFDJE
    std::string capped;        // YDFDX
  } visits[] = {
      // 102.40 in all, 100.54 compensable at 60 % = 60.32, capped at 50.
      {"outpatient", "NB_MZZLINFO", "102.40", "50.00", "0.00", "1"},
      // 2106.40, 1899.50 eligible less 35 over the examination limit,
      // less the deductible 300: 1564.50 at 70 %.
      {"inpatient", "NB_ZYZLINFO", "2106.40", "1095.15", "300.00", "0"},
  };
  for (const auto& v : visits) {
    SCOPED_TRACE(v.what);
    const std::string djlsh =
        Scalar(std::string("SELECT MAX(DJLSH) FROM ") + v.registrations).as_text();
    ASSERT_FALSE(djlsh.empty());
    EXPECT_EQ(
        Count(std::string("SELECT DJZT FROM ") + v.registrations + " WHERE DJLSH = ?", {djlsh}), 4);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM NB_BXJL WHERE DJLSH = ? AND GLZF = 1", {djlsh}), 2);
    for (const char* column : {"ZJJE", "BXJE", "ZFJE", "XZSHJE", "GRZF"}) {
      SCOPED_TRACE(column);
      EXPECT_EQ(Amount(std::string("SELECT SUM(COALESCE(") + column +
                           ", 0)) FROM NB_BXJL WHERE DJLSH = ?",
                       {djlsh}),
                "0.00");
    }
    EXPECT_EQ(Amount("SELECT SUM(ZJE) FROM NB_XMMX WHERE BXID IN"
                     " (SELECT BXID FROM NB_BXJL WHERE DJLSH = ?)",
                     {djlsh}),
              "0.00");
    // The original claim (the lower id) carries the computed amounts.
    const Value first = Scalar("SELECT MIN(BXID) FROM NB_BXJL WHERE DJLSH = ?", {djlsh});
    EXPECT_EQ(Amount("SELECT ZJJE FROM NB_BXJL WHERE BXID = ?", {first}), v.total);
    EXPECT_EQ(Amount("SELECT BXJE FROM NB_BXJL WHERE BXID = ?", {first}), v.compensation);
    EXPECT_EQ(Amount("SELECT COALESCE(ZFDJE, 0) FROM NB_BXJL WHERE BXID = ?", {first}),
              v.deductible);
    EXPECT_EQ(Scalar("SELECT YDFDX FROM NB_BXJL WHERE BXID = ?", {first}).as_text(), v.capped);
  }

  // The account totals the claims touched are back at their seeded zero.
  for (const char* column : {"MZFYZE", "MLMZFYZE", "MZBXJE", "MZZLCS", "ZYFYZE", "MLZYFYZE",
                             "ZYBXJE", "ZYZLCS", "LJZYTS"}) {
    SCOPED_TRACE(column);
    EXPECT_EQ(
        Amount(std::string("SELECT SUM(COALESCE(") + column + ", 0)) FROM NB_GRZH WHERE ZHND = ?",
               {year_}),
        "0.00");
  }
  for (const char* column : {"MZFYZE", "MZBXJE", "ZYFYZE", "ZYBXJE", "LJZYCS"}) {
    SCOPED_TRACE(column);
    EXPECT_EQ(Amount(std::string("SELECT COALESCE(") + column +
                         ", 0) FROM NB_JTZH WHERE ZHND = ? AND ICKH = ?",
                     {year_, demo::kFamilyCard}),
              "0.00");
  }
}

// Run twice on the same database (the second run finds the first run's
// cancelled claims and invoices): every step still answers as expected.
TEST_P(DemoLifecycleTest, RunsAgainOnTheSameDatabase) {
  demo::DemoReport first = demo::RunDemoLifecycle(service(), check());
  ASSERT_TRUE(first.ok());
  demo::DemoReport second = demo::RunDemoLifecycle(service(), check());
  for (const demo::DemoVisit& visit : second.visits) {
    for (const demo::DemoStep& step : visit.steps) {
      EXPECT_TRUE(step.ok) << visit.title << " / " << step.title << ": " << step.problem;
    }
  }
}

// A refusal stops its visit: the step reports the answer's code and message,
// the later steps are not sent, and the report is not ok.
TEST_P(DemoLifecycleTest, ARefusedStepStopsItsVisitAndFailsTheReport) {
  // The scheme's account year no longer matches the registrations' year.
  Exec("UPDATE GY_XTCS SET CSZ = ? WHERE XTSB = 100 AND CSMC = 'ZXND'",
       {std::to_string(year_ - 1)});
  demo::DemoReport report = demo::RunDemoLifecycle(service(), check());
  EXPECT_FALSE(report.ok());
  ASSERT_EQ(report.visits.size(), 2u);
  for (const demo::DemoVisit& visit : report.visits) {
    SCOPED_TRACE(visit.title);
    ASSERT_EQ(visit.steps.size(), 5u);
    const demo::DemoStep& registration = visit.steps[0];
    EXPECT_TRUE(registration.ran);
    EXPECT_FALSE(registration.ok);
    EXPECT_EQ(registration.code, "-1");
    EXPECT_EQ(registration.msg, "系统帐户年度为" + std::to_string(year_ - 1) + ",登记年度为" +
                                    std::to_string(year_) + ",不一致!");
    EXPECT_EQ(registration.problem, "answered code -1: " + registration.msg);
    for (size_t i = 1; i < visit.steps.size(); ++i) {
      EXPECT_FALSE(visit.steps[i].ran) << visit.steps[i].title;
      EXPECT_TRUE(visit.steps[i].request.empty());
    }
  }
}

// The result of a pre-settlement is stored in one unit with the cost total
// it used and the review's state: a failure of either write leaves the
// header without a cost total, so nothing is settled on a half-stored
// computation, while the review's state stands.
TEST_P(DemoLifecycleTest, AResultThatIsNotStoredLeavesNothingToSettle) {
  demo::DemoReport report = demo::RunDemoLifecycle(service(), check());
  auto answer = [](const std::string& reply) {
    CommandMessage message;
    XmlDocument doc;
    if (!message.ParseFromString(reply).ok() || !doc.LoadXml(message.GetMessage()).ok()) {
      return std::make_pair(std::string(), std::string());
    }
    XmlNode element = doc.document_element();
    return std::make_pair(element.GetAttribute("code").value_or(""),
                          element.GetAttribute("msg").value_or(""));
  };
  auto send = [&](const std::string& request) {
    std::string in = request, out;
    (void)service().is_execute(in, out);
    return answer(out);
  };
  std::string request;
  for (const demo::DemoVisit& visit : report.visits) {
    for (const demo::DemoStep& step : visit.steps) {
      if (step.command == "FybxYjs_Zan" && send(step.request).first == "1") request = step.request;
    }
  }
  ASSERT_FALSE(request.empty()) << "no pre-settlement of the demo answers 1 again";
  CommandMessage message;
  XmlDocument body;
  ASSERT_TRUE(message.ParseFromString(request).ok());
  ASSERT_TRUE(body.LoadXml(message.GetMessage()).ok());
  const std::string djlsh = body.document_element().GetAttribute("djid").value_or("");
  const std::string registration =
      body.document_element().GetAttribute("jzlx") == "2" ? "NB_ZYZLINFO" : "NB_MZZLINFO";

  for (const char* failing :
       {"UPDATE NB_BXJL_YJS SET YJSFYZE = ?", "UPDATE NB_BXJL_YJS SET GXFY"}) {
    SCOPED_TRACE(failing);
    Exec("UPDATE " + registration + " SET DJZT = 0 WHERE DJLSH = ?", {djlsh});
    const std::string prefix = failing;
    service().sqlca().set_statement_hook([prefix](std::string_view sql) {
      return sql.substr(0, prefix.size()) == prefix ? Status::Error("injected failure")
                                                    : Status::Ok();
    });
    const auto [code, msg] = send(request);
    service().sqlca().set_statement_hook(nullptr);
    EXPECT_EQ(code, "-1");
    EXPECT_EQ(msg.rfind("更新表nb_bxjl_YJS,执行失败：", 0), 0u) << msg;
    EXPECT_TRUE(Scalar("SELECT YJSFYZE FROM NB_BXJL_YJS WHERE DJLSH = ?", {djlsh}).is_null());
    // The review ran only once the cost total was stored; its state stands.
    const bool reviewed = prefix.find("GXFY") != std::string::npos;
    EXPECT_EQ(Count("SELECT DJZT FROM " + registration + " WHERE DJLSH = ?", {djlsh}),
              reviewed ? 1 : 0);
  }
  EXPECT_EQ(send(request).first, "1");
  EXPECT_FALSE(Scalar("SELECT YJSFYZE FROM NB_BXJL_YJS WHERE DJLSH = ?", {djlsh}).is_null());
  EXPECT_EQ(
      Scalar("SELECT GXFY FROM NB_BXJL_YJS WHERE DJLSH = ?", {djlsh}).as_text().rfind("<result", 0),
      0u);
}

ZANQ_INSTANTIATE_DB_TEST(DemoLifecycleTest);

}  // namespace
}  // namespace zanq
