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

class ClaimExplanationTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Result<int> rows = demo::SeedDemoData(check(), gf_server_date(check()).year());
    ASSERT_TRUE(rows.ok()) << rows.error();
    demo::DemoReport report = demo::RunDemoLifecycle(service(), check());
    ASSERT_TRUE(report.ok());
  }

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
  EXPECT_EQ((e.scheme_paid + e.assistance).ToString(2), e.paid.ToString(2));

  const insight::Recomputation& r = e.recomputed;
  ASSERT_TRUE(r.done) << r.failure;
  EXPECT_TRUE(r.agrees);
  ASSERT_FALSE(r.scheme.empty());
  Decimal bands;
  for (const insight::BandLine& b : r.bands) {
    SCOPED_TRACE("band " + std::to_string(b.position));
    EXPECT_TRUE(b.stored);
    EXPECT_EQ(b.paid.ToString(2), b.recomputed.ToString(2));
    // amount x ratio = paid, to the cent of the band computation.
    EXPECT_EQ((b.amount * b.ratio).Round(2).ToString(2), b.paid.ToString(2));
    bands += b.paid;
  }
  EXPECT_EQ((bands + r.adjustments - r.cap_cut).ToString(2), e.scheme_paid.ToString(2))
      << "band lines, adjustments and caps make the fund's share";
  EXPECT_EQ(r.deductible.ToString(2), e.deductible.ToString(2));
  int chosen = 0;
  for (const insight::SchemeFigure& s : r.schemes) {
    if (!s.chosen) continue;
    ++chosen;
    EXPECT_EQ(s.scheme, r.scheme);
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
  const int year = gf_server_date(check()).year();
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

}  // namespace
}  // namespace zanq
