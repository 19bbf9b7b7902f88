/*
 * Checks the stored query definitions in two stages: as plain data without a connection, then by
 * running them on a database. The first tests walk StoredQueries() or look definitions up by name,
 * so a key that names no column or an argument that goes unused is reported under its definition.
 * The database tests share a fixture that connects and creates the schema first. They insert rows
 * with plain SQL, open a definition bound to the same session, and compare what Retrieve and
 * Update do with literal tables. A change to a definition's select, sort or key may therefore need
 * the matching table here changed too.
 */
#include "schema/stored_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "schema/create_schema.h"
#include "support/test_db.h"

namespace zanq {
namespace {

// Only upper-case letters fail, so digits, underscores and an empty string pass. The cast to
// unsigned char is needed because std::isupper is undefined for negative values, which a plain
// char holding a non-ASCII byte can have.
bool IsLower(const std::string& s) {
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
}

TEST(StoredQueries, EveryDefinitionTheServicesOpenExists) {
  // The set is compared for equality below, so a new definition fails this test just as a removed
  // one does until its name is entered here. The names are look-up keys and must match the
  // definitions letter for letter.
  const std::set<std::string> expected = {"d_fybx_bcfasj",      "d_nb_bcfazccssj_list",
                                          "d_fybx_bcfa_detail", "d_fybx_tsbclckz",
                                          "d_fybx_bcbl_new",    "d_fybx_bcxe_new",
                                          "d_fybx_sfmxzfbl",    "d_snb_sfmxzfbl_list",
                                          "d_ss_bcfats_ysjk",   "d_compute",
                                          "d_bxjl_upload",      "d_bcxmdl_setinfo",
                                          "d_jcxx_bcxm",        "d_xmmx_check_zlinfo",
                                          "d_xmmx_chedk_yyml",  "d_nb_yymldata",
                                          "d_fybx_fdcz_jtry",   "d_patinet_information",
                                          "d_bxjl_dzmx2",       "d_dbparm"};
  std::set<std::string> names;
  for (const DataSetDefinition& d : StoredQueries()) {
    // insert().second is false for a name already seen. The comparison after the loop could not
    // show such a duplicate, because a set keeps one copy.
    EXPECT_TRUE(names.insert(d.name).second) << "duplicate " << d.name;
  }
  EXPECT_EQ(names, expected);
  // Look-up ignores case: both spellings must lead to the same pointer, not merely to equal
  // definitions.
  EXPECT_EQ(FindStoredQuery("D_BXJL_UPLOAD"), FindStoredQuery("d_bxjl_upload"));
  EXPECT_EQ(FindStoredQuery("d_nosuch"), nullptr);
  // An unknown name gives an error that repeats the name, not an empty DataSet, so a caller can
  // report what was asked for.
  Result<DataSet> missing = CreateDataSet("d_nosuch");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no stored query definition d_nosuch");
}

// What every definition must satisfy to be usable at all: checked here once
// rather than met as a failure in a service.
TEST(StoredQueries, DefinitionsAreConsistent) {
  for (const DataSetDefinition& d : StoredQueries()) {
    SCOPED_TRACE(d.name);
    std::set<std::string> columns;
    for (const DataSetColumn& c : d.columns) {
      // With upper case ruled out, two columns that differ only in case cannot slip past the
      // duplicate check that follows.
      EXPECT_TRUE(IsLower(c.name)) << c.name;
      EXPECT_TRUE(columns.insert(c.name).second) << "duplicate column " << c.name;
      EXPECT_FALSE(c.db_name.empty()) << c.name;
      // A kChar column must declare a width above 0; for other types the size is not looked at.
      if (c.type == ColumnType::kChar) {
        EXPECT_GT(c.size, 0) << c.name;
      }
    }
    // Key and updatable names are looked up by exact spelling among the columns gathered above, so
    // this has to come after the column loop.
    for (const std::string& k : d.key) EXPECT_TRUE(columns.count(k)) << "key " << k;
    for (const std::string& u : d.updatable) EXPECT_TRUE(columns.count(u)) << "updatable " << u;
    // A definition that writes back needs a key, and one without an update table may not mark
    // columns as updatable. A table and key with no updatable columns would still pass.
    if (!d.update_table.empty()) {
      EXPECT_FALSE(d.key.empty());
    }
    if (d.update_table.empty()) {
      EXPECT_TRUE(d.updatable.empty());
    }

    if (!d.select.empty()) {
      // p->arguments holds, for each placeholder, the index of the declared argument it takes, or
      // -1 for one without a name. With two declared arguments, {0, 1, 0} passes, {0, 0} fails
      // because argument 1 goes unused, and {0, -1, 1} fails on the -1.
      Result<PreparedSelect> p = PrepareSelect(d.select, d.arguments);
      // ASSERT_TRUE leaves the whole test, so the definitions after a select that does not prepare
      // stay unchecked in that run. Going on would read a result that is not there.
      ASSERT_TRUE(p.ok()) << p.error();
      for (size_t a = 0; a < d.arguments.size(); ++a) {
        EXPECT_NE(std::find(p->arguments.begin(), p->arguments.end(), static_cast<int>(a)),
                  p->arguments.end())
            << "argument " << d.arguments[a].name << " is never used";
      }
      EXPECT_EQ(std::find(p->arguments.begin(), p->arguments.end(), -1), p->arguments.end())
          << "unnamed placeholder";
      // Written in the shared subset: no SQL Server-only constructs.
      for (const char* word : {"isnull(", "ISNULL(", " TOP ", " top ", "getdate", "GETDATE"}) {
        // A plain text search. The blanks around TOP keep it from matching a longer word that
        // contains those letters.
        EXPECT_EQ(d.select.find(word), std::string::npos) << word;
      }
    } else {
      // Without a select nothing could take an argument, so none may be declared.
      EXPECT_TRUE(d.arguments.empty());
    }
    // The constructor returns no status, so a sort that was not taken over is found by reading it
    // back and comparing.
    DataSet set(d);
    EXPECT_EQ(set.sort_text(), d.sort) << "sort does not parse";
  }
}

TEST(StoredQueries, SortedDefinitions) {
  struct Case {
    const char* name;
    const char* sort;
  };
  const Case cases[] = {
      {"d_fybx_tsbclckz", "orderby A"},  // the steps apply in this order
      {"d_fybx_bcbl_new", "jesx A"},     // row 1 is the lowest band
      {"d_fybx_sfmxzfbl", "zfbl A"},
      {"d_bxjl_dzmx2", "bxid A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(FindStoredQuery(c.name), nullptr);
    // Compared as text, so the blank and the capital A count too.
    EXPECT_EQ(FindStoredQuery(c.name)->sort, c.sort);
  }
}

TEST(StoredQueries, UpdatableDefinitions) {
  struct Case {
    const char* name;
    const char* table;
    std::vector<std::string> key;
    size_t updatable;
  };
  // The updatable columns are compared by number alone, while the key is compared element by
  // element: {"bxlx", "djlsh"} would fail for the first row.
  const Case cases[] = {
      {"d_bxjl_upload", "NB_BXJL_YJS", {"djlsh", "bxlx"}, 41},  // every column
      {"d_ss_bcfats_ysjk", "SS_BCFATS_YSJK", {"xh"}, 5},        // all but the key
      {"d_nb_yymldata", "NB_YYMLDATA", {"xh"}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataSetDefinition* d = FindStoredQuery(c.name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->update_table, c.table);
    EXPECT_EQ(d->key, c.key);
    EXPECT_EQ(d->updatable.size(), c.updatable);
  }
}

TEST(StoredQueries, ComputeLayoutEvaluatesItsField) {
  Result<DataSet> made = CreateDataSet("d_compute");
  ASSERT_TRUE(made.ok());
  DataSet& set = *made;
  // Rows are numbered from 1 and InsertRow returns the number of the new row, so the first insert
  // gives 1.
  ASSERT_EQ(set.InsertRow(0), 1);
  // Modify answers with a text, and an empty one means that the change was accepted. The
  // expression gives 1.5 * 4 = 6, then 6 - 1 = 5; subtracting first would give 1.5 * 3 = 4.5, so
  // the value also checks precedence.
  EXPECT_EQ(set.Modify("com_1.Expression='1.5 * 4 - 1'"), "");
  EXPECT_EQ(set.GetItemDecimal(1, "com_1"), Decimal::Parse("5"));
  // The right operand is missing, so Modify has to return a message.
  EXPECT_NE(set.Modify("com_1.Expression='1 + '"), "");
}

// ---------------------------------------------------------------------------
// On the real schema

class StoredQueriesDbTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip or a failed ASSERT in the base SetUp returns only from that function. Without this
    // check the code would go on to connect to a database that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    session_ = db().Connect();
    ASSERT_TRUE(session_->connected()) << session_->SQLErrText;
    Status created = CreateSchema(*session_);
    ASSERT_TRUE(created.ok()) << created.message();
  }

  // The ASSERT returns only from Exec: a failed statement marks the test as failed, but the caller
  // carries on with its next line.
  void Exec(const std::string& sql, const std::vector<Value>& params = {}) {
    session_->Execute(sql, params);
    ASSERT_EQ(session_->SQLCode, 0) << sql << ": " << session_->SQLErrText;
  }

  // ASSERT cannot be used in a function that returns a value, so a definition that cannot be
  // created is recorded with EXPECT and replaced by an empty DataSet.
  DataSet Open(const char* name) {
    Result<DataSet> made = CreateDataSet(name);
    EXPECT_TRUE(made.ok()) << name;
    DataSet set = made.ok() ? std::move(*made) : DataSet();
    set.Bind(session_.get());
    return set;
  }

  // The result is dereferenced unchecked, so callers must pass a real date. The time defaults to
  // midnight: At(2024, 3, 1) is the first second of that day.
  static DateTime At(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    return *DateTime::FromCivil({y, m, d, hh, mm, ss, 0});
  }

  // The fixture owns the session; sets opened in a test are bound to it by raw pointer and must
  // not be used after it is gone.
  std::unique_ptr<Transaction> session_;
};

// Tries the statements themselves rather than their results. Retrieve returns the number of rows,
// so 0 on empty tables means the server accepted the select, while a failure gives a negative
// number.
TEST_P(StoredQueriesDbTest, EverySelectRunsOnAnEmptySchema) {
  for (const DataSetDefinition& d : StoredQueries()) {
    if (d.select.empty()) continue;
    SCOPED_TRACE(d.name);
    std::vector<Value> args;
    for (const DataSetArgument& a : d.arguments) {
      // The values only need the right type, since no row exists to match them. There is no
      // default: a type without a case would add nothing and move the later values one place
      // forward.
      switch (a.type) {
        case ArgumentType::kString:
          args.emplace_back("x");
          break;
        case ArgumentType::kNumber:
          args.emplace_back(1);
          break;
        case ArgumentType::kDateTime:
          args.emplace_back(At(2024, 1, 1));
          break;
      }
    }
    DataSet set(d);
    set.Bind(session_.get());
    EXPECT_EQ(set.Retrieve(args), 0) << set.error();
  }
}

TEST_P(StoredQueriesDbTest, ReconciliationListsACancelledClaimAndItsNegatedCopy) {
  struct Claim {
    int bxid;
    const char* zjje;
    const char* bxje;
    int bxzt;
    int bxlx;
    const char* jgmc;
    const char* czy;
    DateTime bxrq;
  };
  // Claims 4, 5 and 6 each miss one condition of the query, namely state, hospital and day, so
  // they may not appear for any operator or claim type below.
  const Claim claims[] = {
      {1, "100.00", "60.00", 4, 1, "H1", "op1", At(2024, 3, 1, 9)},
      {2, "-100.00", "-60.00", 4, 1, "H1", "op1", At(2024, 3, 1, 23, 59, 59)},  // the copy
      {3, "50.00", "20.00", 4, 2, "H1", "op2", At(2024, 3, 1, 0)},    // inpatient, other operator
      {4, "70.00", "30.00", 97, 1, "H1", "op1", At(2024, 3, 1, 10)},  // settlement unfinished
      {5, "80.00", "40.00", 4, 1, "H2", "op1", At(2024, 3, 1, 10)},   // other hospital
      {6, "90.00", "45.00", 4, 1, "H1", "op1", At(2024, 3, 2, 0)},    // next day
  };
  for (const Claim& c : claims) {
    // The texts derive from bxid: claim 2 gets DJLSH 102, person number P2 and, on its invoice
    // row, F2. The checks at the end read some of them back.
    Exec(
        "INSERT INTO NB_BXJL (BXID, DJLSH, GRBH, ZJJE, BXJE, BXZT, BXLX, BXFS, CZY, BXRQ)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, 2, ?, ?)",
        {c.bxid, std::to_string(100 + c.bxid), "P" + std::to_string(c.bxid),
         *Decimal::Parse(c.zjje), *Decimal::Parse(c.bxje), c.bxzt, c.bxlx, c.czy, c.bxrq});
    // Settlement writes the claim's hospital on its invoice row only.
    Exec("INSERT INTO NB_BXJL2 (BXID, FPXH, YLHM, JGMC) VALUES (?, 1, ?, ?)",
         {c.bxid, "F" + std::to_string(c.bxid), c.jgmc});
  }
  struct Case {
    const char* czy;
    int dzlx;
    const char* bxids;
  };
  const Case cases[] = {
      {"ALL", 3, "1,2,3"},  // every operator and claim type
      {"op1", 3, "1,2"},    // one operator
      {"ALL", 1, "1,2"},    // outpatient only
      {"ALL", 2, "3"},      // inpatient only
      {"nobody", 3, ""},    // no rows: 0, not an error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.czy) + " " + std::to_string(c.dzlx));
    DataSet set = Open("d_bxjl_dzmx2");
    // Both ends of the period are included. Claim 3 lies exactly on the first second and claim 2
    // on the last, while claim 6 comes one second later and drops out.
    long rows = set.Retrieve({At(2024, 3, 1), At(2024, 3, 1, 23, 59, 59), "H1", c.czy, c.dzlx});
    ASSERT_GE(rows, 0) << set.error();
    std::string ids;
    // Rows run from 1 to rows inclusive. Joining the numbers into one text makes their order part
    // of the check.
    for (long r = 1; r <= rows; ++r) {
      if (!ids.empty()) ids += ",";
      ids += set.GetItem(r, "bxid").as_text();
    }
    EXPECT_EQ(ids, c.bxids);
  }

  DataSet set = Open("d_bxjl_dzmx2");
  // For op1 and type 1 only claims 1 and 2 remain, and the sort on bxid puts the claim in row 1
  // and its copy in row 2.
  ASSERT_EQ(set.Retrieve({At(2024, 3, 1), At(2024, 3, 1, 23, 59, 59), "H1", "op1", 1}), 2);
  // Both rows were stored with the same state and type; jylx must still tell them apart, 1 for the
  // positive amounts and -1 for the negative ones.
  EXPECT_EQ(set.GetItem(1, "jylx"), Value(1));
  EXPECT_EQ(set.GetItem(2, "jylx"), Value(-1));
  EXPECT_EQ(set.GetItemString(1, "ickh"), "P1");  // the person number
  EXPECT_EQ(set.GetItemString(2, "nb_bxjl2_fphm"), "F2");
  EXPECT_EQ(set.GetItemDateTime(2, "jysj"), At(2024, 3, 1, 23, 59, 59));
  // the claim and its copy net to 0
  EXPECT_EQ(*set.GetItemDecimal(1, "zjje") + *set.GetItemDecimal(2, "zjje"), Decimal(0));
  // sbje carries the stored BXJE, so 60.00 + -60.00 gives 0. Its text form below keeps the sign
  // and both decimals.
  EXPECT_EQ(*set.GetItemDecimal(1, "sbje") + *set.GetItemDecimal(2, "sbje"), Decimal(0));
  EXPECT_EQ(set.GetItemString(2, "sbje"), "-60.00");
}

TEST_P(StoredQueriesDbTest, MappingRowsOfOneCodeOrAll) {
  struct Mapping {
    const char* yybh;
    int mltype;
    const char* icode;
  };
  // Type 1 has two rows under H1 and one under H2. A select that lost its hospital condition would
  // give 3 rows instead of 2 for H1, type 1, ALL, and so would one that lost its type condition.
  const Mapping rows[] = {{"H1", 1, "I1"}, {"H1", 1, "I2"}, {"H1", 2, "I3"}, {"H2", 1, "I1"}};
  for (const Mapping& m : rows) {
    Exec(
        "INSERT INTO NB_YYMLDATA (YYBH, MLTYPE, ICODE, INAME, OCODE, SHZT) VALUES (?, ?, ?, ?, ?, "
        "1)",
        {m.yybh, m.mltype, m.icode, std::string("name ") + m.icode, std::string("O") + m.icode});
  }
  struct Case {
    const char* yybh;
    int type;
    const char* code;
    long rows;
  };
  const Case cases[] = {
      {"H1", 1, "ALL", 2},                      // every mapping of the hospital and type
      {"H1", 1, "I2", 1},                       // one item
      {"H1", 2, "ALL", 1}, {"H1", 1, "I3", 0},  // the item is of the other type
      {"H3", 1, "ALL", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.yybh) + " " + c.code);
    DataSet set = Open("d_nb_yymldata");
    // A failed Retrieve is negative, so it cannot pass for one of the cases that expect 0 rows.
    EXPECT_EQ(set.Retrieve({c.yybh, c.type, c.code}), c.rows) << set.error();
  }
  DataSet set = Open("d_nb_yymldata");
  ASSERT_EQ(set.Retrieve({"H1", 1, "I2"}), 1);
  EXPECT_EQ(set.GetItemString(1, "ocode"), "OI2");
  EXPECT_EQ(set.GetItemString(1, "iname"), "name I2");
}

TEST_P(StoredQueriesDbTest, SpecialStepsOfOnePlanOrAllInTheirOrder) {
  struct Step {
    int xh, orderby, zhnd, zcbh;
    const char* zcfabh;
  };
  // Steps 1, 2 and 3 have orderby 3, 1 and 2, so the wanted order 2,3,1 differs from both the
  // order of insertion and the order of xh.
  const Step steps[] = {
      {1, 3, 2024, 2, "P1"}, {2, 1, 2024, 2, "P2"},
      {3, 2, 2024, 2, "P1"}, {4, 1, 2023, 2, "P1"},  // other year
      {5, 1, 2024, 3, "P1"},                         // other policy
  };
  for (const Step& s : steps) {
    Exec(
        "INSERT INTO NB_TSBCLCKZ (XH, KBCORBC, ORDERBY, ZHND, ZCBH, ZCFABH, ZJBZ, JSGS)"
        " VALUES (?, 1, ?, ?, ?, ?, 1, '1')",
        {s.xh, s.orderby, s.zhnd, s.zcbh, s.zcfabh});
  }
  struct Case {
    const char* plan;
    const char* xhs;
  };
  // P1 keeps steps 1 and 3, whose orderby values 3 and 2 give 3,1. Steps 4 and 5 also belong to P1
  // but miss on year and policy. The word for every plan is lower-case here, while the claim and
  // mapping queries are given ALL.
  const Case cases[] = {
      {"all", "2,3,1"},  // every plan of the policy in the year, by orderby
      {"P1", "3,1"},
      {"P9", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    DataSet set = Open("d_fybx_tsbclckz");
    // Arguments go by position: policy, plan, year. That is not the column order of the INSERT
    // above, which has the year first.
    long rows = set.Retrieve({2, c.plan, 2024});
    ASSERT_GE(rows, 0) << set.error();
    std::string ids;
    for (long r = 1; r <= rows; ++r) {
      if (!ids.empty()) ids += ",";
      ids += set.GetItem(r, "xh").as_text();
    }
    EXPECT_EQ(ids, c.xhs);
  }
}

TEST_P(StoredQueriesDbTest, PreSettlementHeaderWritesBack) {
  Exec(
      "INSERT INTO NB_BXJL_YJS (DJLSH, BXLX, ZHND, ICKH, GRBH, ZJJE, XYF) VALUES (?, 2, 2024, ?, "
      "?, ?, ?)",
      {"1001", "K1", "P1", *Decimal::Parse("10.00"), *Decimal::Parse("1.00")});
  // ds is built from the created set and offers the last statement and error text as the members
  // sql and sqlerror, read below.
  ds header(CreateDataSet("d_bxjl_upload").value());
  header.Bind(session_.get());
  ASSERT_EQ(header.Retrieve({"1001", 2}), 1) << header.error();
  EXPECT_EQ(header.Retrieve({"1001", 1}), 0);  // the other claim type
  // The retrieve for the other claim type found nothing, so the row is fetched again before it is
  // changed.
  ASSERT_EQ(header.Retrieve({"1001", 2}), 1);
  ASSERT_TRUE(header.SetItem(1, "xyf", *Decimal::Parse("12.34")).ok());
  ASSERT_TRUE(header.SetItem(1, "zjje", *Decimal::Parse("20.00")).ok());
  // The 1 means success, not a number of rows: the factor trace test writes two rows and expects 1
  // as well.
  ASSERT_EQ(header.Update(), 1) << header.sqlerror;
  // With start position 0, rfind can match only at the beginning, so this tests a prefix: the
  // changed row must go out as an UPDATE.
  EXPECT_EQ(header.sql.rfind("UPDATE NB_BXJL_YJS SET ", 0), 0u);

  // A second set reads the values from the table rather than from the buffer of header. grbh was
  // not changed and must keep its inserted value.
  DataSet again = Open("d_bxjl_upload");
  ASSERT_EQ(again.Retrieve({"1001", 2}), 1);
  EXPECT_EQ(again.GetItemString(1, "xyf"), "12.34");
  EXPECT_EQ(again.GetItemString(1, "zjje"), "20.00");
  EXPECT_EQ(again.GetItemString(1, "grbh"), "P1");
}

TEST_P(StoredQueriesDbTest, FactorTraceInsertsItsRowsWithTheirNumbers) {
  DataSet trace = Open("d_ss_bcfats_ysjk");
  ASSERT_EQ(trace.Retrieve(), 0) << trace.error();
  for (int xh : {7, 8}) {
    // Returns the number of the appended row, 1 for xh 7 and 2 for xh 8, which the SetItem calls
    // need.
    long n = trace.InsertRow(0);
    ASSERT_TRUE(trace.SetItem(n, "xh", xh).ok());  // the key, not an updatable column
    ASSERT_TRUE(trace.SetItem(n, "bxfs", 2).ok());
    ASSERT_TRUE(trace.SetItem(n, "bxlsh", "1001").ok());
    ASSERT_TRUE(trace.SetItem(n, "ysmc", "JGLB").ok());
  }
  // One Update writes both new rows. The inserts must carry xh although it is not updatable, or
  // the numbers could not be read back below.
  ASSERT_EQ(trace.Update(), 1) << trace.error();
  DataSet again = Open("d_ss_bcfats_ysjk");
  // The checks go by row number, so the order is fixed before Retrieve: xh 7 becomes row 1 and xh
  // 8 row 2.
  ASSERT_TRUE(again.SetSort("xh A").ok());
  ASSERT_EQ(again.Retrieve(), 2);
  EXPECT_EQ(again.GetItem(1, "xh").as_text(), "7");
  EXPECT_EQ(again.GetItem(2, "bxfs"), Value(2));
  // faz was left unset, and must come back as null rather than as 0 or an empty text.
  EXPECT_TRUE(again.GetItem(2, "faz").is_null());
}

TEST_P(StoredQueriesDbTest, FactorSetHasRoomForTheValues) {
  // The two factors belong to the same set and differ in XSKZ, which decides what the filter and
  // the list definition below let through.
  Exec("INSERT INTO NB_BCFAXGYSB (XGYS, XSKZ) VALUES ('JGLB', 1)");
  Exec("INSERT INTO NB_BCFAXGYSB (XGYS, XSKZ) VALUES ('NL', 0)");
  Exec("INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (1, 'JGLB')");
  Exec("INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (1, 'NL')");
  DataSet set = Open("d_fybx_bcfasj");
  ASSERT_EQ(set.Retrieve({1}), 2) << set.error();
  // The select delivers ysz as 34 blanks, a width that leaves room for a value put there by
  // SetItem.
  EXPECT_EQ(set.GetItemString(1, "ysz"), std::string(34, ' '));
  ASSERT_TRUE(set.SetItem(1, "ysz", "3").ok());
  ASSERT_TRUE(set.SetFilter("xskz = 1").ok());
  // Filter() applies the condition given to SetFilter, so it has to come second. Row numbers then
  // count only the rows that pass, and row 1 is the first of those.
  ASSERT_TRUE(set.Filter().ok());
  EXPECT_EQ(set.RowCount(), 1);
  EXPECT_EQ(set.GetItemString(1, "xgys"), "JGLB");

  DataSet list = Open("d_nb_bcfazccssj_list");
  // The same two factors give one row here without a filter being set: the one whose XSKZ is 1.
  ASSERT_EQ(list.Retrieve({1}), 1);
  EXPECT_EQ(list.GetItemString(1, "xgys"), "JGLB");
}

// TEST_P only defines test patterns; without this line the fixture's tests would not run.
ZANQ_INSTANTIATE_DB_TEST(StoredQueriesDbTest);

}  // namespace
}  // namespace zanq
