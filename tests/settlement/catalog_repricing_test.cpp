#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/server_time.h"
#include "settlement/upload_fixture.h"

namespace zanq {
namespace {

using testing::upload::Answer;
using testing::upload::Attributes;
using testing::upload::Expenditure;
using L = std::vector<Attributes>;

constexpr char kRepriced[] = "更新NB_zyzlxmmx补偿信息成功";

std::string Normal(const Value& v) {
  std::optional<Decimal> d = v.as_decimal();
  return d ? d->Normalized().ToString() : v.as_text();
}

// A stay whose lines arrived while the catalog review was on and their
// hospital codes were not approved: every line is self-paid until the
// approval is re-priced.
class CatalogRepricingTest : public testing::upload::UploadTest {
 protected:
  void SetUp() override {
    UploadTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("INSERT INTO GY_XTCS (XTSB, CSMC, CSZ) VALUES (100, 'FYMLSHBC', '1')");
    // Y2 is the approved scheme code for the hospital's drug "H-Y1".
    Exec("INSERT INTO NB_YPML (YPXH, YPMC, FYGB) VALUES ('Y2', 'drug 2', 'ZY')");
    Ratio("Y2", 1, "A", "0.1", 1, "10", "0.5");
    Answer a =
        Upload(Fields(kInpatient, 2), Expenditure(L{Drug("2", "12", "24"), Drug("1", "8", "8"),
                                                    Drug("1", "5", "5", {{"icode", "H-OTHER"}})},
                                                  L{Service("3", "50", "150")}));
    ASSERT_EQ(a.code, "1") << a.msg;
    ASSERT_EQ(Line(1, "SHJE"), "0");
    ASSERT_EQ(Line(1, "ZFBL"), "1");
    ASSERT_EQ(service().f_connect("qelm.ini", "database", "H1", "op"), 1);
  }
  void TearDown() override {
    if (!IsSkipped()) service().f_disconnect();
    UploadTest::TearDown();
  }

  // A catalog row of hospital H1, approved at `approved` (SQL expression).
  void Approve(const char* icode, int mltype, const char* ocode, int shzt,
               const std::string& approved = "'2009-06-01 00:00:00'") {
    Exec(
        "INSERT INTO NB_YYMLDATA (YYBH, MLTYPE, ICODE, OCODE, SHZT, SHSJ) VALUES ('H1', ?, ?, "
        "?, ?, " +
            approved + ")",
        {mltype, icode, ocode, shzt});
  }

  std::string Line(int jzxh, const char* column) {
    return Normal(
        Scalar(std::string("SELECT ") + column + " FROM NB_ZYZLXMMX WHERE DJLSH = ? AND JZXH = ?",
               {std::to_string(kInpatient), jzxh}));
  }

  int Check(std::string& out) {
    return service().of_checkxmmx(std::to_string(kInpatient), "G1", kYear, out);
  }
};

TEST_P(CatalogRepricingTest, ApprovedCodeIsRepricedLikeTheUpload) {
  Approve("H-Y1", 1, "Y2", 1);
  std::string out;
  EXPECT_EQ(Check(out), 1);
  EXPECT_EQ(out, kRepriced);
  // Quantity 2 at 12 under the unit price limit 10: 10*2*0.9 + 2*2*0.5 = 20,
  // the figure the upload gives. Each line is priced by its own unit price:
  // the 8-yuan line is under the limit, 8*0.9 = 7.2, as the upload gives.
  struct Expect {
    int jzxh;
    const char* column;
    const char* value;
  };
  const Expect lines[] = {
      {1, "FYXH", "Y2"},
      {1, "FYGB", "ZY"},
      {1, "ZFBL", "0.1"},
      {1, "DJXE", "10"},
      {1, "SHJE", "20"},
      {2, "FYXH", "Y2"},
      {2, "SHJE", "7.2"},
      // Other codes and kinds are left as they were.
      {3, "FYXH", "Y1"},
      {3, "SHJE", "0"},
      {4, "FYXH", "F1"},
      {4, "SHJE", "0"},
  };
  for (const Expect& e : lines) {
    SCOPED_TRACE(std::to_string(e.jzxh) + " " + e.column);
    EXPECT_EQ(Line(e.jzxh, e.column), e.value);
  }
  // The re-priced lines carry the time of the re-pricing.
  EXPECT_EQ(Line(1, "JZSJ").substr(0, 10), gf_server_date(check()).ToDateString());
  EXPECT_EQ(Line(3, "JZSJ"), "2009-03-04 00:00:00");
  EXPECT_EQ(Header("KBC_YF", kInpatient, 2), "27.2");
  EXPECT_EQ(Header("KBC_YLF", kInpatient, 2), "0");
}

TEST_P(CatalogRepricingTest, LineTotalLimitPerLine) {
  // F1 approved as service item F1: 20 % self-paid, total limit 100.
  Exec(
      "INSERT INTO NB_ZYZLXMMX (DJLSH, JZXH, FYXH, XMLX, XMDJ, XMSL, ZJE, SHJE, YYXMBH, JZSJ) "
      "VALUES (?, 9, 'F1', 2, 10, 5, 50, 0, 'H-F1', '2009-03-05 00:00:00')",
      {std::to_string(kInpatient)});
  Approve("H-F1", 2, "F1", 1);
  std::string out;
  EXPECT_EQ(Check(out), 1) << out;
  // 150 > 100: 100*0.8 + 50*0.6; 50 within the limit: 50*0.8.
  EXPECT_EQ(Line(4, "SHJE"), "110");
  EXPECT_EQ(Line(9, "SHJE"), "40");
  EXPECT_EQ(Header("KBC_YLF", kInpatient, 2), "150");
}

TEST_P(CatalogRepricingTest, NothingToReprice) {
  struct Case {
    const char* what;
    const char* icode;
    int mltype;
    int shzt;
    std::string approved;
  };
  const Case cases[] = {
      {"approved before the first charge", "H-Y1", 1, 1, "'2009-01-01 00:00:00'"},
      {"not approved", "H-Y1", 1, 0, "'2009-06-01 00:00:00'"},
      {"a code no line carries", "H-NONE", 1, 1, "'2009-06-01 00:00:00'"},
      {"the code under another kind", "H-Y1", 2, 1, "'2009-06-01 00:00:00'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DELETE FROM NB_YYMLDATA");
    Approve(c.icode, c.mltype, "Y2", c.shzt, c.approved);
    std::string out = "before";
    int r = Check(out);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Line(1, "FYXH"), "Y1");
    EXPECT_EQ(Line(1, "SHJE"), "0");
    EXPECT_EQ(Line(1, "JZSJ"), "2009-03-04 00:00:00");
  }
  // Only when every approval is older than the first charge is the header
  // left alone too.
  Exec("DELETE FROM NB_YYMLDATA");
  Approve("H-Y1", 1, "Y2", 1, "'2009-01-01 00:00:00'");
  Exec("UPDATE NB_BXJL_YJS SET KBC_YF = 99");
  std::string out = "before";
  EXPECT_EQ(Check(out), 1);
  EXPECT_EQ(out, "before");
  EXPECT_EQ(Header("KBC_YF", kInpatient, 2), "99");
}

TEST_P(CatalogRepricingTest, MissingDataIsRefused) {
  Approve("H-Y1", 1, "Y2", 1);
  std::string out;
  EXPECT_EQ(service().of_checkxmmx("404", "G1", kYear, out), -1);
  EXPECT_EQ(out, "获取医院编码失败");

  Exec("DELETE FROM NB_YYMLDATA");
  EXPECT_EQ(Check(out), -1);
  EXPECT_EQ(out, "没有找到对应医院的对照目录");

  Approve("H-Y1", 1, "Y2", 1);
  Exec("UPDATE NB_ZYZLXMMX SET BXID = 5");
  EXPECT_EQ(Check(out), -1);
  EXPECT_EQ(out, "没有对应流水号的费用信息");
  EXPECT_EQ(Line(1, "FYXH"), "Y1");
}

TEST_P(CatalogRepricingTest, FailedWriteKeepsWhatWasCommitted) {
  Approve("H-Y1", 1, "Y2", 1);
  service().sqlca().set_statement_hook([](std::string_view sql) {
    if (sql.find("SET SHJE") != std::string_view::npos) return Status::Error("deadlock");
    return Status::Ok();
  });
  std::string out;
  EXPECT_EQ(Check(out), -2);
  service().sqlca().set_statement_hook(nullptr);
  EXPECT_EQ(out, "更新费用补偿比例失败,建议用户清空费用重新上传:deadlock");
  // The new item and ratio were committed before the amounts failed.
  EXPECT_EQ(Line(1, "FYXH"), "Y2");
  EXPECT_EQ(Line(1, "ZFBL"), "0.1");
  EXPECT_EQ(Line(1, "SHJE"), "0");
  EXPECT_TRUE(service().sqlca().AutoCommit());
}

ZANQ_INSTANTIATE_DB_TEST(CatalogRepricingTest);

}  // namespace
}  // namespace zanq
