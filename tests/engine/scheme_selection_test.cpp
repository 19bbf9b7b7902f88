/*
 * Checks which schemes of a policy and year select_schemes keeps for a claim's factors. A scheme's
 * logic is a text of code:value; entries. A lone stored scheme is taken without matching; among
 * several, each selection factor drops those that name its code without its value. The result is 1
 * with the scheme codes, or -1 with a message in as_out. The database tests feed it through
 * StoreSchemes and FactorSet, while the last suite gives scheme_matches plain values.
 */
#include "engine/scheme_selection.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/transaction.h"
#include "schema/create_schema.h"
#include "schema/stored_queries.h"
#include "support/test_db.h"

namespace zanq {
namespace {

constexpr int kPolicy = 2;

// csfaljbd holds the logic, with nullopt stored as NULL. nd defaults to the year the tests put in
// zhnd, so a case gives 2010 to keep a scheme out of the claim's year.
struct Scheme {
  const char* csfabh;
  std::optional<const char*> csfaljbd;
  int nd = 2009;
};

// A factor takes part in the selection when xskz is 1; cases pass 0 for one that must be ignored.
// A nullopt faz becomes NULL, which is tested apart from an empty text.
struct Factor {
  const char* xgys;
  std::optional<const char*> faz;
  int xskz = 1;
};

// Uses EXPECT because gtest's fatal assertions return without a value, which a function returning
// a set cannot do.
DataSet FactorSet(const std::vector<Factor>& factors) {
  Result<DataSet> set = CreateDataSet("d_fybx_bcfasj");
  EXPECT_TRUE(set.ok()) << set.error();
  DataSet out = std::move(set).value();
  for (const Factor& f : factors) {
    long row = out.InsertRow();
    EXPECT_TRUE(out.SetItem(row, "xgys", Value(f.xgys)).ok());
    EXPECT_TRUE(out.SetItem(row, "faz", f.faz ? Value(*f.faz) : Value()).ok());
    EXPECT_TRUE(out.SetItem(row, "xskz", Value(f.xskz)).ok());
  }
  return out;
}

class SchemeSelectionTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    session_ = db().Connect();
    ASSERT_TRUE(session_->connected()) << session_->SQLErrText;
    Status created = CreateSchema(*session_);
    ASSERT_TRUE(created.ok()) << created.message();
  }

  // Empties the table first so that a case sees its own schemes alone. One row left over would
  // also change the path taken, since a lone scheme skips the matching.
  void StoreSchemes(const std::vector<Scheme>& schemes) {
    session_->Execute("DELETE FROM NB_BCFASJDETAIL");
    ASSERT_EQ(session_->SQLCode, 0) << session_->SQLErrText;
    for (const Scheme& s : schemes) {
      session_->Execute(
          "INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH, CSFALJBD) VALUES (?, ?, ?, ?)",
          {kPolicy, s.nd, s.csfabh, s.csfaljbd ? Value(*s.csfaljbd) : Value()});
      ASSERT_EQ(session_->SQLCode, 0) << session_->SQLErrText;
    }
  }

  std::unique_ptr<Transaction> session_;
};

// With xb = 1 and nl = 60, "nl:60;xb:1;" contains both "xb:1;" and "nl:60;" and stays, while
// "xb:1;nl:70;" names nl without "nl:60;" and goes. "lx:xb;" goes too for xb = 1: the code turns
// up as lx's value, but "xb:1;" does not.
TEST_P(SchemeSelectionTest, SchemesThatApplyToTheClaim) {
  // Factor keeps only the pointer from c_str(), so this string must outlive the cases.
  const std::string blank(34, ' ');
  struct Case {
    const char* what;
    std::vector<Scheme> schemes;
    std::vector<Factor> factors;
    int result;
    std::vector<std::string> selected;
    const char* as_out;
  };
  const Case cases[] = {
      {"no scheme for the year", {{"A", "xb:1;", 2010}}, {{"xb", "1"}}, -1, {}, kNoSchemeMessage},
      {"a single scheme applies whatever it names",
       {{"A", "xb:2;nl:9;"}},
       {{"xb", "1"}},
       1,
       {"A"},
       ""},
      {"value named and scheme not naming the factor both apply",
       {{"A", "xb:1;"}, {"B", "lx:3;"}},
       {{"xb", "1"}},
       1,
       {"A", "B"},
       ""},
      {"another value keeps only the scheme not naming the factor",
       {{"A", "xb:1;"}, {"B", "lx:3;"}},
       {{"xb", "2"}},
       1,
       {"B"},
       ""},
      {"entries in any order; every selection factor must pass",
       {{"A", "nl:60;xb:1;"}, {"B", "xb:1;nl:70;"}},
       {{"xb", "1"}, {"nl", "60"}},
       1,
       {"A"},
       ""},
      {"null value only keeps schemes that do not mention the code",
       {{"A", "xb:;"}, {"B", ""}},
       {{"xb", std::nullopt}},
       1,
       {"B"},
       ""},
      {"empty value: code:; does not count as a match",
       {{"A", "xb:;"}, {"B", std::nullopt}},
       {{"xb", ""}},
       1,
       {"B"},
       ""},
      {"still blank because it could not be evaluated",
       {{"A", "xb:1;"}, {"B", "lx:3;"}},
       {{"xb", blank.c_str()}},
       1,
       {"B"},
       ""},
      {"a code inside another code counts as mentioned",
       {{"A", "nxb:2;"}, {"B", "lx:3;"}},
       {{"xb", "1"}},
       1,
       {"B"},
       ""},
      // ... and its entry also passes the second test as a substring.
      {"another code's entry can match",
       {{"A", "nxb:1;"}, {"B", "nxb:2;"}},
       {{"xb", "1"}},
       1,
       {"A"},
       ""},
      {"a code inside a value counts as mentioned",
       {{"A", "lx:xb;"}, {"B", "lx:3;xb:1;"}},
       {{"xb", "1"}, {"lx", "3", 0}},
       1,
       {"B"},
       ""},
      {"factors outside the selection are ignored",
       {{"A", "lx:4;"}, {"B", "lx:3;"}},
       {{"lx", "3", 0}},
       1,
       {"A", "B"},
       ""},
      {"no selection factor: every scheme applies",
       {{"A", "xb:1;"}, {"B", "xb:2;"}},
       {},
       1,
       {"A", "B"},
       ""},
      {"none applies",
       {{"A", "xb:1;"}, {"B", "xb:2;"}},
       {{"xb", "3"}},
       -1,
       {},
       kNoMatchingSchemeMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreSchemes(c.schemes);
    DataSet factors = FactorSet(c.factors);
    s_hospital_fyjs record;
    record.zhnd = 2009;
    // The old entry must be gone even when the call returns -1.
    std::vector<std::string> selected{"stale"};
    EXPECT_EQ(select_schemes(*session_, record, kPolicy, factors, selected), c.result);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(record.as_out, c.as_out);
  }
}

// The filter stays on the caller's own set: two rows go in, and the lx row with xskz 0 is hidden
// afterwards. What later code reads from the factors therefore depends on how many schemes were
// stored.
TEST_P(SchemeSelectionTest, SeveralSchemesLeaveTheSelectionFilterOn) {
  StoreSchemes({{"A", "xb:1;"}, {"B", ""}});
  DataSet factors = FactorSet({{"xb", "1"}, {"lx", "3", 0}});
  s_hospital_fyjs record;
  record.zhnd = 2009;
  std::vector<std::string> selected;
  ASSERT_EQ(select_schemes(*session_, record, kPolicy, factors, selected), 1);
  EXPECT_EQ(factors.filter_text(), "xskz = 1");
  EXPECT_EQ(factors.RowCount(), 1);

  // One scheme: the factors are not touched.
  StoreSchemes({{"A", "xb:1;"}});
  // A fresh set is needed, as the first one still carries its filter.
  DataSet untouched = FactorSet({{"xb", "1"}, {"lx", "3", 0}});
  ASSERT_EQ(select_schemes(*session_, record, kPolicy, untouched, selected), 1);
  EXPECT_EQ(untouched.filter_text(), "");
  EXPECT_EQ(untouched.RowCount(), 2);
}

TEST_P(SchemeSelectionTest, UnreadableSchemesCountAsNone) {
  StoreSchemes({{"A", "xb:1;"}});
  // Installed after StoreSchemes, whose DELETE and INSERT name the same table and would fail too.
  // The failed read gives the same -1 and message as a year without schemes.
  session_->set_statement_hook([](std::string_view sql) {
    if (sql.find("NB_BCFASJDETAIL") != std::string_view::npos) return Status::Error("injected");
    return Status::Ok();
  });
  DataSet factors = FactorSet({{"xb", "1"}});
  s_hospital_fyjs record;
  record.zhnd = 2009;
  std::vector<std::string> selected;
  EXPECT_EQ(select_schemes(*session_, record, kPolicy, factors, selected), -1);
  EXPECT_EQ(record.as_out, kNoSchemeMessage);
}

// The one test every selection uses (the compensation's, the per-category
// limits', the self-pay ratios'), on plain values.
TEST(SchemeMatchTest, LogicAgainstSelectionFactors) {
  struct Case {
    const char* what;
    const char* logic;
    std::vector<SelectionFactor> factors;
    bool matches;
  };
  const Case cases[] = {
      {"no factors: every scheme", "JB:1;", {}, true},
      {"the factor's value is named", "JB:1;NL:2;", {{"JB", "1"}}, true},
      {"another value of the factor", "JB:1;", {{"JB", "2"}}, false},
      {"a factor the logic does not name restricts nothing", "JB:1;", {{"NL", "7"}}, true},
      {"a named factor without a value fails", "JB:1;", {{"JB", std::nullopt}}, false},
      {"an empty value fails too", "JB:;", {{"JB", ""}}, false},
      {"every factor must pass", "JB:1;NL:2;", {{"JB", "1"}, {"NL", "3"}}, false},
      // The code test is a plain substring test: "JB" inside "JBX" counts.
      {"a code inside another code restricts", "JBX:1;", {{"JB", "1"}}, false},
      {"the value must end at its semicolon", "JB:12;", {{"JB", "1"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(scheme_matches(std::string_view(c.logic), c.factors), c.matches);
  }
}

ZANQ_INSTANTIATE_DB_TEST(SchemeSelectionTest);

}  // namespace
}  // namespace zanq
