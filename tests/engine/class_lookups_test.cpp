/*
 * Runs the two class lookups against a test database: rows go in, the lookup reads them through
 * the fixture's session, and the returned value is compared. Neither lookup reports an error
 * separately: a missing row, a NULL and a failed statement all come back as the same empty class
 * or zero ratio. The ratio lookup also uses its return value to tell the caller that several rows
 * matched.
 */
#include "engine/class_lookups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_db_fixture.h"

namespace zanq {
namespace {

using testing::claims::EngineDbTest;

class ClassLookupsTest : public EngineDbTest {
 protected:
  // One CS_MZBL row; ratio nullopt stores NULL.
  void AddRatio(int nd, int zhlx, const std::string& jglb, std::optional<std::string> bxbl,
                int yxbj = 1, int mztype = 1) {
    // The ratio is bound as a decimal or as an empty Value for NULL; JBLB and both bounds stay 0
    // because no case varies them.
    Exec(
        "INSERT INTO CS_MZBL (ND, ZHLX, JGLB, JBLB, MZTYPE, YXBJ, JEXX, JESX, BXBL)"
        " VALUES (?, ?, ?, 0, ?, ?, 0, 0, ?)",
        {nd, zhlx, jglb, mztype, yxbj, bxbl ? Value(Dec(*bxbl)) : Value()});
  }
};

TEST_P(ClassLookupsTest, InstitutionClassOfAHospital) {
  Exec("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB) VALUES ('H1', 'A', '2')");
  Exec("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB) VALUES ('H2', 'B', NULL)");
  EXPECT_EQ(get_jglb(session(), "H1"), "2");
  EXPECT_EQ(get_jglb(session(), "H2"), "") << "a NULL class";
  EXPECT_EQ(get_jglb(session(), "H9"), "") << "an unknown hospital";
  EXPECT_EQ(get_jglb(session(), "H1' OR '1'='1"), "") << "the number is bound, not pasted";
}

TEST_P(ClassLookupsTest, OutpatientRatioOfAClass) {
  AddRatio(2009, 1, "1", "0.6");                   // the one row in force
  AddRatio(2009, 1, "1", "0.9", /*yxbj=*/0);       // not in force
  AddRatio(2009, 1, "1", "0.8", 1, /*mztype=*/2);  // not ordinary outpatient
  AddRatio(2009, 2, "1", "0.5");                   // two rows in force
  AddRatio(2009, 2, "1", "0.4");
  AddRatio(2009, 3, "1", "1.2");         // above 1
  AddRatio(2009, 4, "1", "-0.1");        // below 0
  AddRatio(2009, 5, "1", std::nullopt);  // NULL
  AddRatio(2009, 6, "1", "1");           // exactly 1 is a ratio
  AddRatio(2009, 7, "0", "0.7");         // a wildcard class does not apply here

  // Each situation has its own zhlx, so all rows can sit in the table together without one case's
  // row changing the match count of another.
  struct Case {
    const char* what;
    int nd, zhlx;
    const char* jglb;
    const char* expected;
  };
  const Case cases[] = {
      {"the row in force, ordinary outpatient", 2009, 1, "1", "0.6"},
      {"two rows in force: their number", 2009, 2, "1", "2"},
      {"a ratio above 1 is no ratio", 2009, 3, "1", "0"},
      {"a ratio below 0 is no ratio", 2009, 4, "1", "0"},
      {"a NULL ratio", 2009, 5, "1", "0"},
      {"a ratio of 1", 2009, 6, "1", "1"},
      {"no row for the class", 2009, 7, "1", "0"},
      {"no row for the year", 2010, 1, "1", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decimal ratio = get_mzbxbl(session(), c.nd, c.zhlx, c.jglb);
    EXPECT_EQ(ratio, Dec(c.expected));
  }
  // An accepted ratio lies between 0 and 1, so the row count 2 cannot be mistaken for one. The
  // neighbouring values, a ratio of exactly 1 and the 0 of a missing row, must not count as
  // ambiguous.
  EXPECT_TRUE(mzbxbl_is_ambiguous(get_mzbxbl(session(), 2009, 2, "1")));
  EXPECT_FALSE(mzbxbl_is_ambiguous(get_mzbxbl(session(), 2009, 6, "1")));
  EXPECT_FALSE(mzbxbl_is_ambiguous(get_mzbxbl(session(), 2009, 7, "1")));
}

TEST_P(ClassLookupsTest, AFailedReadGivesTheMissingRowValue) {
  Exec("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB) VALUES ('H1', 'A', '2')");
  AddRatio(2009, 1, "1", "0.6");
  // Installed after the inserts, so the failure hits only the reads, which would otherwise give
  // "2" and 0.6.
  session().set_statement_hook([](std::string_view) { return Status::Error("injected"); });
  EXPECT_EQ(get_jglb(session(), "H1"), "");
  EXPECT_EQ(get_mzbxbl(session(), 2009, 1, "1"), Decimal());
  session().set_statement_hook(nullptr);
}

ZANQ_INSTANTIATE_DB_TEST(ClassLookupsTest);

}  // namespace
}  // namespace zanq
