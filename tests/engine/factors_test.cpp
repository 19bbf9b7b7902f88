#include "engine/factors.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/transaction.h"
#include "schema/create_schema.h"
#include "support/test_db.h"

namespace zanq {
namespace {

constexpr int kPolicy = 2;
const std::string kBlank(34, ' ');  // what faz and ysz hold before evaluation
const char kInjection[] = "x' or '1'='1";

// Policy 2's factors over three insured persons of 2009.
class FactorsTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    session_ = db().Connect();
    ASSERT_TRUE(session_->connected()) << session_->SQLErrText;
    Status created = CreateSchema(*session_);
    ASSERT_TRUE(created.ok()) << created.message();

    Person("C1", "G1", "1");
    Person("C1", "G2", "2");
    Person(kInjection, "G3", "1");  // a card number that looks like SQL

    // Sex from the person's row, placeholders inside literals and bare.
    Factor("xb", 2, "SELECT XB FROM NB_GRZH WHERE GRBH = '@grbh' AND ZHND = @zhnd", 1);
    MapValue("xb", "1", "0.8");
    // A constant: QZSQL1 for settlement type 1, QZSQL2 otherwise; the value
    // table row for it is not consulted.
    Factor("lx", 1, "3", 0, "9");
    MapValue("lx", "3", "0.1");
    // Members of the family: the card number bare, then inside a literal.
    Factor("rs", 2, "SELECT COUNT(*) FROM NB_GRZH WHERE ICKH = @ickh", 1);
    Factor("rsq", 2, "SELECT COUNT(*) FROM NB_GRZH WHERE ICKH = '@ickh'", 0);
    // No row: the empty value.
    Factor("wu", 2, "SELECT XB FROM NB_GRZH WHERE GRBH = 'nobody'", 1);
    // Not a statement: the factor keeps its blanks.
    Factor("cw", 2, "SELEC nothing", 1);
    // Upper-case placeholder: recognised but not replaced.
    Factor("dx", 2, "SELECT COUNT(*) FROM NB_GRZH WHERE GRBH = '@GRBH'", 0);
    // A kind the engine does not know.
    Factor("qt", 9, "SELECT 1", 0);
    for (const char* code : {"xb", "lx", "rs", "rsq", "wu", "cw", "dx", "qt"}) {
      Exec("INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (?, ?)", {kPolicy, code});
    }
    claim_.grbh = "G1";
    claim_.ickh = "C1";
    claim_.zhnd = 2009;
    claim_.bxid = 77;
    claim_.djlsh = "D1";
  }

  void Exec(const std::string& sql, const std::vector<Value>& params) {
    session_->Execute(sql, params);
    ASSERT_EQ(session_->SQLCode, 0) << sql << ": " << session_->SQLErrText;
  }
  void Person(const char* ickh, const char* grbh, const char* xb) {
    Exec("INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, XB) VALUES (?, ?, 2009, ?)", {ickh, grbh, xb});
  }
  void Factor(const char* code, int yslx, const char* sql2, int xskz,
              std::optional<const char*> sql1 = std::nullopt) {
    Exec(
        "INSERT INTO NB_BCFAXGYSB (XGYS, YSLX, XGYS_QZSQL1, XGYS_QZSQL2, XSKZ) VALUES (?, ?, ?, ?, "
        "?)",
        {code, yslx, sql1 ? Value(*sql1) : Value(sql2), sql2, xskz});
  }
  void MapValue(const char* code, const char* value, const char* yxblxs) {
    Exec("INSERT INTO NB_BCFAXGYSB_DATA (XGYS, XGYSSJ, YXBLXS) VALUES (?, ?, ?)",
         {code, value, *Decimal::Parse(yxblxs)});
  }

  // The factor set of the policy with its values for the claim.
  DataSet LoadedFactorSet(int settlement_type) {
    Result<DataSet> set = create_factor_set(*session_);
    EXPECT_TRUE(set.ok()) << set.error();
    EXPECT_EQ(set->Retrieve({kPolicy}), 8) << set->error();
    load_factor_values(*session_, *set, claim_, settlement_type);
    return std::move(set).value();
  }
  static long RowOf(const DataSet& set, const std::string& code) {
    return set.Find("xgys = '" + code + "'", 1, set.RowCount());
  }

  std::optional<int64_t> Count(const std::string& sql, const std::vector<Value>& params = {}) {
    std::optional<int64_t> n;
    session_->SelectInto(sql, params, {&n});
    return n;
  }

  std::unique_ptr<Transaction> session_;
  s_xgys_data claim_;
};

// The value of a formula-side text as a number, for comparisons that do not
// depend on the scale the database reports.
std::optional<Decimal> Number(const std::optional<std::string>& text) {
  return text ? Decimal::Parse(*text) : std::nullopt;
}

TEST_P(FactorsTest, LoadedValuesPerFactorKind) {
  struct Case {
    const char* code;
    std::optional<std::string> faz;  // nullopt: compared as numbers below
    std::optional<std::string> ysz;
    const char* what;
  };
  const Case cases[] = {
      {"lx", "3", "3", "kind 1 ignores the value table: ysz equals faz"},
      {"rs", "2", "2", "bare card number bound as a value"},
      {"rsq", "2", "2", "card number inside the administrators' literal"},
      {"wu", "", "", "no row gives the empty value"},
      {"cw", kBlank, kBlank, "a statement that cannot be built leaves the blanks"},
      {"dx", "0", "0", "upper-case placeholder is not replaced"},
      {"qt", kBlank, kBlank, "unknown kind leaves the blanks"},
  };
  DataSet set = LoadedFactorSet(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    long row = RowOf(set, c.code);
    ASSERT_GT(row, 0);
    EXPECT_EQ(set.GetItemString(row, "faz"), c.faz);
    EXPECT_EQ(set.GetItemString(row, "ysz"), c.ysz);
  }
  // Mapped value: selection sees the raw value, formulas the mapped number.
  long xb = RowOf(set, "xb");
  EXPECT_EQ(set.GetItemString(xb, "faz"), "1");
  EXPECT_EQ(Number(set.GetItemString(xb, "ysz")), Decimal::Parse("0.8"));
}

TEST_P(FactorsTest, SettlementTypeOneUsesTheFirstStatement) {
  DataSet set = LoadedFactorSet(1);
  long lx = RowOf(set, "lx");
  EXPECT_EQ(set.GetItemString(lx, "faz"), "9");
  EXPECT_EQ(set.GetItemString(lx, "ysz"), "9");
}

TEST_P(FactorsTest, ClaimValuesCannotChangeTheStatement) {
  // A card number written as SQL matches only the row that holds exactly
  // that text, bare or quoted, instead of every row.
  claim_.ickh = kInjection;
  DataSet set = LoadedFactorSet(2);
  EXPECT_EQ(set.GetItemString(RowOf(set, "rs"), "faz"), "1");
  EXPECT_EQ(set.GetItemString(RowOf(set, "rsq"), "faz"), "1");
  // The same for the person number inside a literal, which finds nobody.
  claim_.grbh = "G1' OR GRBH <> '";
  FactorValueList values;
  DataSet work;
  claim_.xgys = "xb";
  ASSERT_TRUE(gf_getxgys_data(*session_, 2, claim_, values, work));
  EXPECT_EQ(values, FactorValueList{std::string()});
}

TEST_P(FactorsTest, ValueListOfOneFactor) {
  FactorValueList values{std::string("left over")};
  DataSet work;
  // No definition: false, the list untouched.
  claim_.xgys = "undefined";
  EXPECT_FALSE(gf_getxgys_data(*session_, 2, claim_, values, work));
  EXPECT_EQ(values, FactorValueList{std::string("left over")});
  // Unusable statement: false as well.
  claim_.xgys = "cw";
  EXPECT_FALSE(gf_getxgys_data(*session_, 2, claim_, values, work));
  // Unknown kind: true, the list untouched.
  claim_.xgys = "qt";
  EXPECT_TRUE(gf_getxgys_data(*session_, 2, claim_, values, work));
  EXPECT_EQ(values, FactorValueList{std::string("left over")});
  // A mapped value gives two entries; the work data set holds the statement's
  // result.
  claim_.xgys = "xb";
  EXPECT_TRUE(gf_getxgys_data(*session_, 2, claim_, values, work));
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0], "1");
  EXPECT_EQ(Number(values[1]), Decimal::Parse("0.8"));
  EXPECT_EQ(work.RowCount(), 1);
  // A value without a mapping gives one.
  claim_.grbh = "G2";
  EXPECT_TRUE(gf_getxgys_data(*session_, 2, claim_, values, work));
  EXPECT_EQ(values, FactorValueList{std::string("2")});
}

TEST_P(FactorsTest, TraceReplacesTheClaimsRowsWhileSwitchedOn) {
  DataSet set = LoadedFactorSet(2);
  // Another claim's trace stays.
  Exec("INSERT INTO SS_BCFATS_YSJK (XH, BXFS, BXLSH, YSMC) VALUES (1000, 1, '78', 'xb')", {});

  // BCXGYSTSJL is seeded with "2": the trace is on.
  trace_factor_values(*session_, set, 77, kTraceMainPolicy);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SS_BCFATS_YSJK WHERE BXLSH = '77' AND BXFS = 1"), 8);
  std::optional<std::string> ysz, faz;
  session_->SelectInto("SELECT YSZ, FAZ FROM SS_BCFATS_YSJK WHERE BXLSH = '77' AND YSMC = 'xb'", {},
                       {&ysz, &faz});
  ASSERT_EQ(session_->SQLCode, 0) << session_->SQLErrText;
  EXPECT_EQ(faz, "1");
  EXPECT_EQ(Number(ysz), Decimal::Parse("0.8"));
  // The blanks of an unevaluated factor are not kept.
  session_->SelectInto("SELECT FAZ FROM SS_BCFATS_YSJK WHERE BXLSH = '77' AND YSMC = 'cw'", {},
                       {&faz});
  EXPECT_EQ(faz.value_or(""), "");

  // A second trace of the same claim and kind replaces the first; another
  // kind is kept apart.
  trace_factor_values(*session_, set, 77, kTraceMainPolicy);
  trace_factor_values(*session_, set, 77, kTraceMedicalAssistance);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SS_BCFATS_YSJK WHERE BXLSH = '77' AND BXFS = 1"), 8);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SS_BCFATS_YSJK WHERE BXLSH = '77' AND BXFS = 3"), 8);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SS_BCFATS_YSJK WHERE BXLSH = '78'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT XH) FROM SS_BCFATS_YSJK"), 17);
  // Each trace draws one block of identifiers for its rows.
  EXPECT_EQ(Count("SELECT VALUE FROM GY_IDENTITY WHERE TNAME = 'ss_bcfats_ysjk'"), 24);
  EXPECT_EQ(Count("SELECT MAX(XH) - MIN(XH) FROM SS_BCFATS_YSJK WHERE BXLSH = '77' AND BXFS = 3"),
            7);

  // Without a block the claim's rows stay as they were.
  const std::optional<int64_t> before =
      Count("SELECT SUM(XH) FROM SS_BCFATS_YSJK WHERE BXLSH = '77' AND BXFS = 1");
  session_->set_statement_hook([](std::string_view sql) {
    return sql.find("GY_IDENTITY") == std::string_view::npos ? Status::Ok()
                                                             : Status::Error("refused");
  });
  trace_factor_values(*session_, set, 77, kTraceMainPolicy);
  session_->set_statement_hook(nullptr);
  EXPECT_EQ(Count("SELECT SUM(XH) FROM SS_BCFATS_YSJK WHERE BXLSH = '77' AND BXFS = 1"), before);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SS_BCFATS_YSJK WHERE BXLSH = '77' AND BXFS = 1"), 8);

  // Switched off: nothing more is written.
  Exec("UPDATE GY_XTCS SET CSZ = '0' WHERE XTSB = 100 AND CSMC = 'BCXGYSTSJL'", {});
  trace_factor_values(*session_, set, 79, kTraceMainPolicy);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SS_BCFATS_YSJK WHERE BXLSH = '79'"), 0);
}

TEST_P(FactorsTest, TraceOfAnEmptySetWritesNothing) {
  Result<DataSet> set = create_factor_set(*session_);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(set->Retrieve({99}), 0);
  EXPECT_TRUE(gf_getbcfats_ysjk(*session_, *set, "77", kTraceMainPolicy));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SS_BCFATS_YSJK"), 0);
}

TEST_P(FactorsTest, AccountTypeOfHouseholdType) {
  Exec("INSERT INTO NB_HJLXDZ (HJLX, ZHLX) VALUES (1, 3), (2, NULL), (4, 0)", {});
  struct Case {
    long hjlx;
    int zhlx;
    const char* what;
  };
  const Case cases[] = {
      {1, 3, "mapped"},
      {2, 1, "NULL mapping"},
      {4, 1, "mapping to 0"},
      {5, 1, "no mapping"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(gf_getzhlx_bytype(*session_, c.hjlx), c.zhlx);
  }
}

ZANQ_INSTANTIATE_DB_TEST(FactorsTest);

}  // namespace
}  // namespace zanq
