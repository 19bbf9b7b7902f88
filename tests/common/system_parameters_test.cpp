#include "common/system_parameters.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "common/parameter_table.h"
#include "common/request_reads.h"
#include "common/server_time.h"
#include "platform/db/transaction.h"
#include "schema/create_schema.h"
#include "support/test_db.h"

namespace zanq {
namespace {

// A fresh database with the component's schema, on each backend.
class SystemParametersTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    session_ = db().Connect();
    ASSERT_TRUE(session_->connected()) << session_->SQLErrText;
    Status created = CreateSchema(*session_);
    ASSERT_TRUE(created.ok()) << created.message();
  }

  struct Row {
    std::optional<std::string> csz, bz, mrz, mem;
  };
  std::optional<Row> ReadRow(int xtsb, const std::string& csmc) {
    Row row;
    session_->SelectInto("SELECT CSZ, BZ, MRZ, MEM FROM GY_XTCS WHERE XTSB = ? AND CSMC = ?",
                         {xtsb, csmc}, {&row.csz, &row.bz, &row.mrz, &row.mem});
    if (session_->SQLCode != 0) return std::nullopt;
    return row;
  }
  void Store(const std::string& csmc, const Value& csz) {
    session_->Execute("INSERT INTO GY_XTCS (XTSB, CSMC, CSZ) VALUES (?, ?, ?)", {100, csmc, csz});
    ASSERT_EQ(session_->SQLCode, 0) << session_->SQLErrText;
  }
  // Makes every statement whose text starts with `prefix` fail.
  void FailStatementsStartingWith(std::string prefix) {
    session_->set_statement_hook([prefix](std::string_view sql) {
      if (sql.substr(0, prefix.size()) == prefix) return Status::Error("injected failure");
      return Status::Ok();
    });
  }

  std::unique_ptr<Transaction> session_;
};

TEST_P(SystemParametersTest, FirstReadSeedsTheDefaultAndTexts) {
  EXPECT_EQ(gf_getpara(*session_, 100, "BCXGYSTSJL", "2", "保存相关因素调试记录"), "2");
  std::optional<Row> row = ReadRow(100, "BCXGYSTSJL");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->csz, "2");
  EXPECT_EQ(row->mrz, "2");
  EXPECT_EQ(row->bz, "保存相关因素调试记录");
  EXPECT_EQ(row->mem, std::nullopt);  // only gf_getpara_2 seeds a remark

  EXPECT_EQ(gf_getpara_2(*session_, 100, "KZMS", "1", "卡证模式", "1-一人一卡 2-一户一卡"), "1");
  row = ReadRow(100, "KZMS");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->csz, "1");
  EXPECT_EQ(row->mrz, "1");
  EXPECT_EQ(row->bz, "卡证模式");
  EXPECT_EQ(row->mem, "1-一人一卡 2-一户一卡");
  // The seeding unit of work is over.
  EXPECT_TRUE(session_->AutoCommit());
}

TEST_P(SystemParametersTest, StoredValueWinsOverTheCallersDefault) {
  Store("ZYSFYXZTJS", "1");
  EXPECT_EQ(
      gf_getpara_2(*session_, 100, "ZYSFYXZTJS", "0", "住院是否允许中途结算", "1 允许 0 不允许"),
      "1");
  // The key is upper-cased before the read.
  EXPECT_EQ(gf_getpara_2(*session_, 100, "zysfyxztjs", "0", "x", "y"), "1");
  // Another system number is another parameter.
  EXPECT_EQ(gf_getpara(*session_, 101, "ZYSFYXZTJS", "7", "other"), "7");
  EXPECT_TRUE(ReadRow(101, "ZYSFYXZTJS"));
}

TEST_P(SystemParametersTest, LowerCaseKeyIsSeededUpperCase) {
  EXPECT_EQ(gf_getpara_2(*session_, 100, "fymlshbc", "2", "目录审核", "1-是 2-否"), "2");
  EXPECT_TRUE(ReadRow(100, "FYMLSHBC"));
  EXPECT_FALSE(ReadRow(100, "fymlshbc"));
}

TEST_P(SystemParametersTest, NullValueIsTheEmptyTextAndZeroAsANumber) {
  Store("FYBXKJE", Value());
  EXPECT_EQ(ReadParameter(*session_, Param::kFybxkje), "");
  EXPECT_EQ(ReadParameterDecimal(*session_, Param::kFybxkje), Decimal(0));
  // The NULL row is not re-seeded.
  EXPECT_EQ(ReadRow(100, "FYBXKJE")->csz, std::nullopt);
}

TEST_P(SystemParametersTest, WhicheverCallerReadsFirstSeedsTheSharedKey) {
  // The pre-settlement first: "2" is stored and the compensation sees it.
  EXPECT_EQ(ReadParameter(*session_, Param::kHzylssyljzPresettle), "2");
  EXPECT_EQ(ReadParameter(*session_, Param::kHzylssyljzCompensation), "2");
  EXPECT_EQ(ReadRow(100, "HZYLSSYLJZ")->bz, "实时医疗救助");
  EXPECT_EQ(ReadRow(100, "HZYLSSYLJZ")->mem, std::nullopt);

  // On another database the case-group computation first: "1".
  session_->Execute("DELETE FROM GY_XTCS");
  EXPECT_EQ(ReadParameter(*session_, Param::kHzylssyljzCompensation), "1");
  EXPECT_EQ(ReadParameter(*session_, Param::kHzylssyljzPresettle), "1");
  EXPECT_EQ(ReadRow(100, "HZYLSSYLJZ")->bz, "实施医疗救助");
  EXPECT_EQ(ReadRow(100, "HZYLSSYLJZ")->mem, "1-是 2-否");
}

TEST_P(SystemParametersTest, FailedSeedingStillReturnsTheDefault) {
  FailStatementsStartingWith("INSERT INTO GY_XTCS");
  EXPECT_EQ(gf_getpara(*session_, 100, "ZYBCANLJ", "0", "按年累计"), "0");
  EXPECT_EQ(gf_getpara_2(*session_, 100, "KZMS", "1", "卡证模式", "x"), "1");
  EXPECT_TRUE(session_->AutoCommit());  // rolled back, unit ended
  session_->set_statement_hook(nullptr);
  EXPECT_FALSE(ReadRow(100, "ZYBCANLJ"));
  EXPECT_FALSE(ReadRow(100, "KZMS"));
  // The next read tries again and seeds.
  EXPECT_EQ(gf_getpara(*session_, 100, "ZYBCANLJ", "0", "按年累计"), "0");
  EXPECT_TRUE(ReadRow(100, "ZYBCANLJ"));
}

TEST_P(SystemParametersTest, ReadErrorIsTakenForAMissingRow) {
  Store("KZMS", "2");
  // The read fails; the insert then fails on the key and is rolled back.
  FailStatementsStartingWith("SELECT CSZ FROM GY_XTCS");
  EXPECT_EQ(gf_getpara_2(*session_, 100, "KZMS", "1", "卡证模式", "x"), "1");
  EXPECT_TRUE(session_->AutoCommit());
  session_->set_statement_hook(nullptr);
  EXPECT_EQ(ReadRow(100, "KZMS")->csz, "2");
}

TEST_P(SystemParametersTest, SeedingCommitsOnlyItsOwnRowWhenOutsideAUnit) {
  // A statement issued outside any unit has committed by itself already;
  // the seed's own unit does not disturb it.
  Store("RZXX", "1111111110");
  EXPECT_EQ(ReadParameter(*session_, Param::kRzxx), "1111111110");
  EXPECT_EQ(ReadParameter(*session_, Param::kGdczsfqzzx), "1");
  EXPECT_TRUE(ReadRow(100, "GDCZSFQZZX"));
  EXPECT_TRUE(session_->AutoCommit());
}

TEST_P(SystemParametersTest, AccountYearFromZxndOrTheServerClock) {
  long server_year = gf_server_date(*session_).year();
  ASSERT_GT(server_year, 2000);
  struct Case {
    std::optional<std::string> stored;  // nullopt: no row at all
    bool null_value;
    long expected;
  } cases[] = {
      {std::nullopt, false, server_year},  // no row: the server's year
      {"2009", false, 2009},               // plain
      {"2009 ", false, 2009},              // trailing blank trimmed
      {"  2010", false, 2010},             // leading blanks trimmed
      {"abc", false, server_year},         // not a number
      {"", false, server_year},            // empty
      {"   ", false, server_year},         // blank
      {"", true, server_year},             // NULL
      {"2011.7", false, 2011},             // a fraction is dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(no row)") + (c.null_value ? " NULL" : ""));
    session_->Execute("DELETE FROM GY_XTCS");
    if (c.stored) Store("ZXND", c.null_value ? Value() : Value(*c.stored));
    EXPECT_EQ(gf_get_zxnd(*session_), c.expected);
  }
  // ZXND is never seeded.
  session_->Execute("DELETE FROM GY_XTCS");
  gf_get_zxnd(*session_);
  EXPECT_FALSE(ReadRow(100, "ZXND"));
}

DateTime At(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0, int ms = 0) {
  return *DateTime::FromCivil({y, m, d, hh, mm, ss, ms});
}

TEST_P(SystemParametersTest, FirstInvoiceOfAYearCreatesTheWindow) {
  // Any date passes while the window is being created.
  EXPECT_EQ(f_getfpsj(*session_, At(2001, 6, 1), 2009), 1);
  std::optional<DateTime> qssj, jzsj;
  std::optional<std::string> sjnr, bz;
  session_->SelectInto("SELECT QSSJ, JZSJ, SJNR, BZ FROM CS_JCSJ WHERE ND = ? AND SJSB = ?",
                       {2009, 3}, {&qssj, &jzsj, &sjnr, &bz});
  ASSERT_EQ(session_->SQLCode, 0) << session_->SQLErrText;
  EXPECT_EQ(qssj, At(2009, 1, 1));
  EXPECT_EQ(jzsj, At(2009, 12, 31, 23, 59, 59));
  EXPECT_EQ(sjnr, "有效发票时间");
  EXPECT_EQ(bz, "报销时发票的有效时间");
  EXPECT_TRUE(session_->AutoCommit());

  struct Case {
    DateTime date;
    int expected;
  } cases[] = {
      {At(2009, 1, 1), 1},                     // first day
      {At(2009, 6, 15, 12), 1},                // inside
      {At(2009, 12, 31, 23, 59, 59, 999), 1},  // last day, any time of day
      {At(2008, 12, 31, 23, 59, 59), -1},      // the day before
      {At(2010, 1, 1), -1},                    // the day after
      {At(2001, 6, 1), -1},                    // the date that created it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date.ToString());
    EXPECT_EQ(f_getfpsj(*session_, c.date, 2009), c.expected);
  }
}

TEST_P(SystemParametersTest, InvoiceWindowComparesDatesOnly) {
  // A window stored with times inside its days.
  session_->Execute(
      "INSERT INTO CS_JCSJ (ND, SJSB, SJNR, QSSJ, JZSJ, BZ) VALUES (?, ?, ?, ?, ?, ?)",
      {2010, 3, "有效发票时间", At(2010, 3, 1, 18), At(2010, 3, 31, 8), "x"});
  ASSERT_EQ(session_->SQLCode, 0) << session_->SQLErrText;
  EXPECT_EQ(f_getfpsj(*session_, At(2010, 3, 1, 0, 0, 1), 2010), 1);  // before the start time
  EXPECT_EQ(f_getfpsj(*session_, At(2010, 3, 31, 23), 2010), 1);      // after the end time
  EXPECT_EQ(f_getfpsj(*session_, At(2010, 2, 28, 23), 2010), -1);
  EXPECT_EQ(f_getfpsj(*session_, At(2010, 4, 1), 2010), -1);
  // A window of another kind is not the invoice window.
  session_->Execute("UPDATE CS_JCSJ SET SJSB = 2");
  EXPECT_EQ(f_getfpsj(*session_, At(2030, 1, 1), 2010), 1);  // created anew
}

TEST_P(SystemParametersTest, WindowWithANullBoundIsOutside) {
  session_->Execute("INSERT INTO CS_JCSJ (ND, SJSB, QSSJ) VALUES (?, ?, ?)",
                    {2012, 3, At(2012, 1, 1)});
  ASSERT_EQ(session_->SQLCode, 0) << session_->SQLErrText;
  EXPECT_EQ(f_getfpsj(*session_, At(2012, 5, 5), 2012), -1);
}

TEST_P(SystemParametersTest, FailedWindowInsertReturnsMinusTwo) {
  FailStatementsStartingWith("INSERT INTO CS_JCSJ");
  EXPECT_EQ(f_getfpsj(*session_, At(2009, 5, 5), 2009), -2);
  EXPECT_TRUE(session_->AutoCommit());
  session_->set_statement_hook(nullptr);
  std::optional<int64_t> count;
  session_->SelectInto("SELECT count(*) FROM CS_JCSJ", {}, {&count});
  EXPECT_EQ(count, 0);
  // A year no calendar date belongs to has no window to create.
  EXPECT_EQ(f_getfpsj(*session_, At(2009, 5, 5), 0), -2);
  EXPECT_EQ(f_getfpsj(*session_, At(2009, 5, 5), 10000), -2);
}

// Within a request each parameter and the server's time are read once; the
// next request reads them again, and a read that failed is tried again.
TEST_P(SystemParametersTest, ARequestReadsEachParameterAndTheTimeOnce) {
  Store("KZMS", Value("2"));
  Store("ZXND", Value("2031"));
  int reads = 0;
  bool fail_reads = false;
  session_->set_statement_hook([&](std::string_view sql) {
    if (sql.find("GY_XTCS") == std::string_view::npos &&
        sql.find("V_SYSDATE") == std::string_view::npos) {
      return Status::Ok();
    }
    ++reads;
    return fail_reads && sql.substr(0, 6) == "SELECT" ? Status::Error("injected failure")
                                                      : Status::Ok();
  });
  {
    RequestReads request;
    const DateTime first = gf_server_date(*session_);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ReadParameter(*session_, Param::kKzms), "2");
      EXPECT_EQ(PeekParameter(*session_, Param::kKzms), "2");
      EXPECT_EQ(gf_get_zxnd(*session_), 2031);
      EXPECT_EQ(gf_server_date(*session_), first);
      EXPECT_EQ(session_->SQLCode, 0);
    }
    // One read of the time, one of all the system's stored parameters.
    EXPECT_EQ(reads, 2);
    // A missing parameter is seeded once and then answered as seeded.
    reads = 0;
    EXPECT_EQ(ReadParameter(*session_, Param::kSfqyyfdx), "0");
    EXPECT_EQ(ReadParameter(*session_, Param::kSfqyyfdx), "0");
    EXPECT_EQ(reads, 2);  // the read that found nothing and the insert
  }
  // The office changes a parameter between two requests.
  session_->Execute("UPDATE GY_XTCS SET CSZ = '1' WHERE XTSB = 100 AND CSMC = 'KZMS'", {});
  {
    RequestReads request;
    EXPECT_EQ(ReadParameter(*session_, Param::kKzms), "1");
    // A read that fails is not kept: its default stands for this read only.
    fail_reads = true;
    reads = 0;
    EXPECT_EQ(PeekParameter(*session_, Param::kZysfyxztjs), std::nullopt);
    fail_reads = false;
    EXPECT_EQ(PeekParameter(*session_, Param::kZysfyxztjs), "0");
    EXPECT_EQ(reads, 2);
  }
  // Outside a request every read goes to the database.
  reads = 0;
  (void)ReadParameter(*session_, Param::kKzms);
  (void)ReadParameter(*session_, Param::kKzms);
  EXPECT_EQ(reads, 2);
  session_->set_statement_hook(nullptr);
}

ZANQ_INSTANTIATE_DB_TEST(SystemParametersTest);

TEST(ParameterTable, KeysAreStoredUpperCaseAndSharedOnlyByHzylssyljz) {
  std::set<std::string_view> keys;
  for (const ParameterSpec* p : AllParameters()) {
    SCOPED_TRACE(std::string(p->key));
    for (char c : p->key) EXPECT_FALSE(c >= 'a' && c <= 'z');
    EXPECT_FALSE(p->default_value.empty());
    EXPECT_FALSE(p->bz.empty());
    bool fresh = keys.insert(p->key).second;
    EXPECT_TRUE(fresh || p->key == "HZYLSSYLJZ");
  }
  EXPECT_EQ(keys.size(), AllParameters().size() - 1);
}

TEST(ParameterTable, NumbersConvertAsTheCallersDo) {
  struct Case {
    const char* text;
    int64_t integer;
    const char* decimal;
  } cases[] = {
      {"2", 2, "2"},          // a switch
      {" 3 ", 3, "3"},        // blanks around it
      {"12.50", 12, "12.5"},  // an amount; the integer drops the fraction
      {"", 0, "0"},           // NULL or empty
      {"abc", 0, "0"},        // not a number
      {"1,2", 0, "0"},        // a list is not a number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParameterInteger(c.text), c.integer);
    EXPECT_EQ(ParameterDecimal(c.text), *Decimal::Parse(c.decimal));
  }
}

}  // namespace
}  // namespace zanq
