// Reading the demo's claims back: every printed figure adds up, the
// recomputation agrees with what was stored, and nothing is written.

#include "insight/claim_explanation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/server_time.h"
#include "demo/demo_data.h"
#include "demo/demo_lifecycle.h"
#include "schema/tables.h"
#include "support/service_fixture.h"

namespace zanq {
namespace {

// The demo's data; each test settles the demo's claims once it has changed
// the policies as it needs.
class DemoClaimTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    year_ = gf_server_date(check()).year();
    Result<int> rows = demo::SeedDemoData(check(), year_);
    ASSERT_TRUE(rows.ok()) << rows.error();
  }

  void RunDemo(bool refund) {
    demo::DemoReport report = demo::RunDemoLifecycle(service(), check(), refund);
    ASSERT_TRUE(report.ok());
  }

  void SetParameter(const std::string& key, const std::string& value) {
    Exec("UPDATE GY_XTCS SET CSZ = ? WHERE XTSB = 100 AND CSMC = ?", {Value(value), Value(key)});
  }

  int year_ = 0;

  // The demo's settled claims (the positive originals), outpatient first.
  std::vector<int64_t> SettledClaims() {
    std::vector<int64_t> ids;
    Result<RowSet> rows =
        check().Query("SELECT BXID FROM NB_BXJL WHERE ZJJE > 0 ORDER BY BXLX, BXID");
    EXPECT_TRUE(rows.ok());
    if (rows.ok()) {
      for (const auto& r : rows->rows) ids.push_back(*r[0].as_integer());
    }
    return ids;
  }

  // Every row of every table, as text, to see that nothing changed.
  std::string Snapshot() {
    std::string all;
    for (const schema::TableDef& table : schema::Tables()) {
      Result<RowSet> rows = check().Query("SELECT * FROM " + std::string(table.name));
      if (!rows.ok()) continue;  // a table of another part, absent here
      std::vector<std::string> lines;
      for (const auto& r : rows->rows) {
        std::string line;
        for (const Value& v : r) line += v.as_text() + "|";
        lines.push_back(line);
      }
      std::sort(lines.begin(), lines.end());
      all += std::string(table.name) + ":" + std::to_string(lines.size()) + "\n";
      for (const std::string& l : lines) all += l + "\n";
    }
    return all;
  }
};

// The demo as it runs: both claims settled and refunded.
class ClaimExplanationTest : public DemoClaimTest {
 protected:
  void SetUp() override {
    DemoClaimTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RunDemo(true);
  }
};

// The band lines of a chosen scheme, its adjustments and caps make what it
// pays; each band is amount x ratio and agrees with its stored line.
void ExpectStepsAddUp(const insight::SchemeSteps& steps, const Decimal& paid) {
  Decimal bands;
  for (const insight::BandLine& b : steps.bands) {
    SCOPED_TRACE("band " + std::to_string(b.position));
    EXPECT_TRUE(b.stored);
    EXPECT_EQ(b.paid.ToString(2), b.recomputed.ToString(2));
    // amount x ratio = paid, to the cent of the band computation.
    EXPECT_EQ((b.amount * b.ratio).Round(2).ToString(2), b.paid.ToString(2));
    bands += b.paid;
  }
  EXPECT_EQ((bands + steps.adjustments - steps.cap_cut).ToString(2), paid.ToString(2))
      << "band lines, adjustments and caps make the fund's share";
  if (steps.cap_cut.Sign() > 0) {
    EXPECT_TRUE(steps.capped) << "an upper cap sets the marker";
  }
}

// The figures of one explanation that must add up, whatever the claim.
void ExpectFiguresAddUp(const insight::ClaimExplanation& e) {
  Decimal categories, compensable;
  for (const insight::CategoryLine& c : e.categories) {
    categories += c.total;
    compensable += c.compensable;
  }
  EXPECT_FALSE(e.categories.empty());
  EXPECT_EQ(categories.ToString(2), e.total.ToString(2)) << "categories sum to the total";
  EXPECT_EQ(compensable.ToString(2), e.compensable.ToString(2))
      << "the categories' compensable parts make the compensable amount";
  EXPECT_EQ((e.total - e.self_paid).ToString(2), e.compensable.ToString(2))
      << "the self-paid part is the rest";
  EXPECT_EQ((e.paid + e.patient_pays).ToString(2), e.total.ToString(2))
      << "the fund and the patient pay the total";

  const insight::Recomputation& r = e.recomputed;
  ASSERT_TRUE(r.done) << r.failure;
  EXPECT_TRUE(r.agrees);
  ASSERT_FALSE(r.chosen.scheme.empty());
  // The demo's schemes are chosen by the registration's institution class.
  bool class_factor = false;
  for (const insight::FactorFigure& f : r.factors) {
    if (f.code != "MZJGLB" && f.code != "ZYJGLB") continue;
    class_factor = true;
    EXPECT_TRUE(f.selects);
    EXPECT_TRUE(f.value == "1" || f.value == "2") << f.code << " = " << f.value;
  }
  EXPECT_TRUE(class_factor) << "the factor that chooses the scheme is shown";
  ExpectStepsAddUp(r.chosen, e.scheme_paid);
  // What each step pays makes the total paid.
  EXPECT_EQ((r.chosen.compensation + r.special_care.amount + r.assistance.amount).ToString(2),
            e.paid.ToString(2));
  for (const insight::AddedCompensation* added : {&r.special_care, &r.assistance}) {
    SCOPED_TRACE("policy " + std::to_string(added->policy));
    EXPECT_TRUE(added->done) << added->failure;
    EXPECT_TRUE(added->agrees);
    EXPECT_EQ(added->amount.ToString(2), added->stored.ToString(2));
    if (!added->chosen.scheme.empty()) ExpectStepsAddUp(added->chosen, added->stored);
  }
  EXPECT_EQ(r.chosen.deductible.ToString(2), e.deductible.ToString(2));
  int chosen = 0;
  for (const insight::SchemeFigure& s : r.schemes) {
    if (!s.chosen) continue;
    ++chosen;
    EXPECT_EQ(s.scheme, r.chosen.scheme);
    EXPECT_EQ(s.compensation.ToString(2), e.scheme_paid.ToString(2));
  }
  EXPECT_EQ(chosen, 1);
}

TEST_P(ClaimExplanationTest, DemoClaimsAddUpAndTheRecomputationAgrees) {
  const std::vector<int64_t> claims = SettledClaims();
  ASSERT_EQ(claims.size(), 2u);
  const std::string before = Snapshot();
  for (const int64_t bxid : claims) {
    SCOPED_TRACE("claim " + std::to_string(bxid));
    Result<insight::ClaimExplanation> e = insight::ExplainClaim(check(), {bxid, std::nullopt});
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_TRUE(e->settled);
    EXPECT_FALSE(e->patient_name.empty());
    EXPECT_FALSE(e->hospital_name.empty());
    ExpectFiguresAddUp(*e);
    // The demo refunds both claims: the explanation names the copy, which
    // negates the claim.
    EXPECT_TRUE(e->refunded);
    EXPECT_FALSE(e->is_negated_copy);
    EXPECT_EQ(e->counterpart_total.ToString(2), (-e->total).ToString(2));
    EXPECT_EQ(e->counterpart_paid.ToString(2), (-e->paid).ToString(2));

    // The copy is explained as the copy of the claim.
    Result<insight::ClaimExplanation> copy =
        insight::ExplainClaim(check(), {e->counterpart_bxid, std::nullopt});
    ASSERT_TRUE(copy.ok()) << copy.error();
    EXPECT_TRUE(copy->is_negated_copy);
    EXPECT_EQ(copy->counterpart_bxid, bxid);
    // It is checked, figure by figure, as the claim negated: nine header
    // amounts, and more for its lines, categories and cost lines.
    const insight::NegationCheck& negation = copy->recomputed.negation;
    EXPECT_TRUE(negation.done);
    EXPECT_EQ(negation.claim, bxid);
    EXPECT_GT(negation.figures, 9 + 8 * 3);
    EXPECT_EQ(negation.differences, std::vector<std::string>());
    EXPECT_TRUE(copy->recomputed.done && copy->recomputed.agrees);

    // The pre-settlement of the same registration tells the same story.
    Result<insight::ClaimExplanation> pre =
        insight::ExplainClaim(check(), {std::nullopt, e->djlsh});
    ASSERT_TRUE(pre.ok()) << pre.error();
    EXPECT_FALSE(pre->settled);
    EXPECT_EQ(pre->paid.ToString(2), e->paid.ToString(2));
    ExpectFiguresAddUp(*pre);
  }
  EXPECT_EQ(Snapshot(), before) << "explaining wrote to the database";
  EXPECT_TRUE(check().AutoCommit());
}

TEST_P(ClaimExplanationTest, OtherSchemesAreShownWithWhatTheyWouldHavePaid) {
  const std::vector<int64_t> claims = SettledClaims();
  ASSERT_EQ(claims.size(), 2u);
  const int64_t inpatient = claims[1];
  const int year = year_;
  // Two more inpatient schemes that apply to every claim (no factor in
  // their logic expression): half of everything, and 90% capped at 1000.
  Exec(
      "INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH, FAMC, CSFAMC, CSFALJBD, SFQY_BZSHJE)"
      " VALUES (3, ?, '303', 'half', 'half', '', 0), (3, ?, '304', 'capped', 'capped', '', 0)",
      {Value(year), Value(year)});
  Exec(
      "INSERT INTO CS_BCBL (ND, ZCCSBH, CSFABH, JEXX, JESX, BXBL, YXBJ) VALUES"
      " (?, 3, '303', 0, 150000, 0.5, 1), (?, 3, '304', 0, 150000, 0.9, 1)",
      {Value(year), Value(year)});
  Exec(
      "INSERT INTO CS_BCXE (ZHND, ZCCSBH, CSFABH, ZYFDJE, YXBJ, XETYPE) VALUES"
      " (?, 3, '304', 1000, 1, 1)",
      {Value(year)});

  Result<insight::ClaimExplanation> e = insight::ExplainClaim(check(), {inpatient, std::nullopt});
  ASSERT_TRUE(e.ok()) << e.error();
  ExpectFiguresAddUp(*e);
  std::map<std::string, std::string> paid;
  for (const insight::SchemeFigure& s : e->recomputed.schemes) {
    paid[s.scheme] = s.compensation.ToString(2) + (s.chosen ? " chosen" : "");
  }
  const std::map<std::string, std::string> expected = {
      {"302", e->scheme_paid.ToString(2) + " chosen"},
      {"303", (e->compensable * Decimal::Parse("0.5").value()).Round(2).ToString(2)},
      {"304", "1000.00"}};
  EXPECT_EQ(paid, expected);

  // A stored band line that the engine would not write is a disagreement,
  // and the command says so with its exit code.
  Exec("UPDATE NB_BXJL_QT SET JE = JE + 1 WHERE BXID = ? AND JECODE = 1 AND ZCCSBH = 3",
       {Value(inpatient)});
  Result<insight::ClaimExplanation> changed =
      insight::ExplainClaim(check(), {inpatient, std::nullopt});
  ASSERT_TRUE(changed.ok()) << changed.error();
  EXPECT_TRUE(changed->recomputed.done);
  EXPECT_FALSE(changed->recomputed.agrees);
  EXPECT_NE(insight::ExplanationText(*changed).find("DIFFERS from the stored figures"),
            std::string::npos);
}

// A negated copy whose figures are not the claim's negated is a
// disagreement that names each figure.
TEST_P(ClaimExplanationTest, ANegatedCopyThatIsNotTheClaimNegatedDiffers) {
  const int64_t copy =
      Scalar("SELECT BXID FROM NB_BXJL WHERE BXLX = 2 AND ZJJE < 0").as_integer().value_or(0);
  Exec("UPDATE NB_BXJL_QT SET JE = JE + 1 WHERE BXID = ? AND JECODE = 1", {Value(copy)});
  Exec(
      "UPDATE NB_XMMX SET XMDJ = XMDJ + 1 WHERE BXID = ? AND JZXH = (SELECT MIN(JZXH) FROM"
      " NB_XMMX WHERE BXID = ?)",
      {Value(copy), Value(copy)});
  Exec("DELETE FROM NB_BXJL_SFXM WHERE BXID = ? AND SFXM = '03'", {Value(copy)});
  Result<insight::ClaimExplanation> e = insight::ExplainClaim(check(), {copy, std::nullopt});
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_FALSE(e->recomputed.agrees);
  const std::vector<std::string> expected = {"line 1 of policy 3: -1094.15, the claim 1095.15",
                                             "category 03 has no negated copy",
                                             "cost line 1 price differs from the claim's"};
  EXPECT_EQ(e->recomputed.negation.differences, expected);
  EXPECT_NE(insight::ExplanationText(*e).find("DIFFERS from the claim"), std::string::npos);
}

TEST_P(ClaimExplanationTest, UnknownClaimsAreRefusedByName) {
  Result<insight::ClaimExplanation> none =
      insight::ExplainClaim(check(), {987654321, std::nullopt});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no settled claim 987654321");
  Result<insight::ClaimExplanation> pre =
      insight::ExplainClaim(check(), {std::nullopt, std::string("' OR 1=1 --")});
  ASSERT_FALSE(pre.ok());
  EXPECT_EQ(pre.error(), "no pre-settlement of registration ' OR 1=1 --");
}

ZANQ_INSTANTIATE_DB_TEST(ClaimExplanationTest);

// The demo's claims settled (not refunded) under changed policies.
class ClaimStepsTest : public DemoClaimTest {
 protected:
  insight::ClaimExplanation Explain(int bxlx) {
    const Value bxid = Scalar("SELECT BXID FROM NB_BXJL WHERE BXLX = ?", {Value(bxlx)});
    Result<insight::ClaimExplanation> e =
        insight::ExplainClaim(check(), {bxid.as_integer().value_or(0), std::nullopt});
    EXPECT_TRUE(e.ok()) << e.error();
    return e.ok() ? *e : insight::ClaimExplanation();
  }
};

// The inpatient claim cut three ways (the examination charges by their
// category limit, the chosen scheme by its cap, the special care by its
// own), then given special care and medical assistance on top: every
// step is recomputed, agrees with what was stored, and the lines add up.
TEST_P(ClaimStepsTest, CapsLimitsSpecialCareAndAssistanceAreRecomputedStepByStep) {
  // Examination charges: 100 per claim, nothing of the excess compensable.
  Exec("UPDATE NB_SFMXZFBL SET XE = 100, XEBL = 0 WHERE XMXH = '03' AND XMLX = 3");
  Exec("UPDATE CS_BCXE SET ZYFDJE = 900 WHERE ZHND = ? AND ZCCSBH = 3 AND CSFABH = '302'",
       {Value(year_)});
  SetParameter("SFQYYFDX", "1");
  SetParameter("HZYLSSYLJZ", "1");
  Exec("INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (7, 'ZHLX'), (8, 'ZHLX')");
  Exec("INSERT INTO NB_BCFAZCCSBHB (ZCCSBH, ZCJSGS) VALUES (7, '@bxje * 0.2')");
  Exec(
      "INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH, FAMC, CSFAMC, CSFALJBD, SFQY_BZSHJE)"
      " VALUES (8, ?, '801', 'care', '优抚<对象>', '', 0), (7, ?, '701', 'help', '救助', '', 0)",
      {Value(year_), Value(year_)});
  Exec(
      "INSERT INTO CS_BCQFX_FDLJ (ZHND, ZCCSBH, CSFABH, SCFX, QFXJSGS, LJQFX, FDLJBL)"
      " VALUES (?, 8, '801', 1, '100', 0, 0)",
      {Value(year_)});
  Exec(
      "INSERT INTO CS_BCBL (ND, ZCCSBH, CSFABH, JEXX, JESX, BXBL, YXBJ) VALUES"
      " (?, 8, '801', 0, 500, 0.5, 1), (?, 8, '801', 500, 150000, 0.3, 1),"
      " (?, 7, '701', 0, 150000, 0.5, 1)",
      {Value(year_), Value(year_), Value(year_)});
  Exec(
      "INSERT INTO CS_BCXE (ZHND, ZCCSBH, CSFABH, ZYFDJE, YXBJ, XETYPE) VALUES (?, 8, '801', 300,"
      " 1, 1)",
      {Value(year_)});
  RunDemo(false);
  // The outpatient claim: capped at 50, nothing left over the special
  // care's deductible, assistance on 50 x 0.2.
  const insight::ClaimExplanation outpatient = Explain(1);
  ExpectFiguresAddUp(outpatient);
  EXPECT_EQ(outpatient.assistance.ToString(2), "5.00");

  const insight::ClaimExplanation e = Explain(2);
  ExpectFiguresAddUp(e);
  const insight::Recomputation& r = e.recomputed;
  // 03: 320 eligible, 100 compensable (the demo's limit took 35 of it).
  std::map<std::string, std::string> cuts;
  for (const insight::CategoryLine& c : e.categories) {
    if (c.limit_cut().Sign() != 0) cuts[c.code] = c.limit_cut().ToString(2);
  }
  EXPECT_EQ(cuts, (std::map<std::string, std::string>{{"03", "220.00"}}));
  EXPECT_EQ(e.compensable.ToString(2), "1679.50");
  // (1679.50 - 300) x 0.7 = 965.65, capped at 900.
  EXPECT_TRUE(r.chosen.capped);
  EXPECT_TRUE(e.cap_marker);
  EXPECT_EQ(r.chosen.before_caps.ToString(2), "965.65");
  EXPECT_EQ(r.chosen.cap_cut.ToString(2), "65.65");
  EXPECT_EQ(e.scheme_paid.ToString(2), "900.00");
  // Which cap did it: the scheme's upper cap row, with its note.
  ASSERT_EQ(r.chosen.caps.size(), 1u);
  EXPECT_EQ(r.chosen.caps[0].kind, "upper cap");
  EXPECT_EQ(r.chosen.caps[0].cap.ToString(2), "900.00");
  EXPECT_EQ(r.chosen.caps[0].note, "住院单次补偿封顶80000元");
  EXPECT_EQ(r.chosen.caps[0].before.ToString(2), "965.65");
  // Special care on 1679.50 - 900 = 779.50, less 100: 250 + 179.50 x 0.3 =
  // 303.85, capped at 300.
  EXPECT_TRUE(r.special_care.on);
  EXPECT_EQ(r.special_care.base.ToString(2), "779.50");
  EXPECT_EQ(r.special_care.chosen.scheme, "801");
  EXPECT_EQ(r.special_care.chosen.bands.size(), 2u);
  EXPECT_TRUE(r.special_care.chosen.capped);
  EXPECT_EQ(r.special_care.chosen.cap_cut.ToString(2), "3.85");
  EXPECT_EQ(r.special_care.amount.ToString(2), "300.00");
  // Assistance on (900 + 300) x 0.2 = 240, at half.
  EXPECT_TRUE(r.assistance.on);
  EXPECT_EQ(r.assistance.base.ToString(2), "240.00");
  EXPECT_EQ(e.assistance_base.ToString(2), "240.00");
  EXPECT_EQ(r.assistance.amount.ToString(2), e.assistance.ToString(2));
  EXPECT_EQ(e.assistance.ToString(2), "120.00");
  EXPECT_EQ(e.paid.ToString(2), "1320.00");

  const std::string text = insight::ExplanationText(e);
  for (const char* shown :
       {"caps: 965.65 -> 900.00", "upper cap 900.00 (住院单次补偿封顶80000元): 965.65 -> 900.00",
        "Special care (policy 8): after 900.00", "Medical assistance (policy 7): after 1200.00",
        "pays 300.00", "agrees with the stored figures"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }

  // A stored special-care band the engine would not write, and an
  // assistance amount changed after the fact, are each a disagreement.
  Exec("UPDATE NB_BXJL_QT SET JE = JE + 1 WHERE JECODE = 2 AND ZCCSBH = 8");
  insight::ClaimExplanation changed = Explain(2);
  EXPECT_FALSE(changed.recomputed.special_care.agrees);
  EXPECT_TRUE(changed.recomputed.assistance.agrees);
  EXPECT_FALSE(changed.recomputed.agrees);
  Exec("UPDATE NB_BXJL_QT SET JE = JE - 1 WHERE JECODE = 2 AND ZCCSBH = 8");
  Exec("UPDATE NB_BXJL SET YQSHJE = YQSHJE + 1 WHERE BXLX = 2");
  changed = Explain(2);
  EXPECT_TRUE(changed.recomputed.special_care.agrees);
  EXPECT_FALSE(changed.recomputed.assistance.agrees);
  EXPECT_FALSE(changed.recomputed.agrees);
}

ZANQ_INSTANTIATE_DB_TEST(ClaimStepsTest);

}  // namespace
}  // namespace zanq
