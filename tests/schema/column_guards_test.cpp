// Every backend stores what its columns hold: a decimal rounded half away
// from zero to its column's scale, a text no wider than its column in GBK
// bytes, and a refusal naming the column otherwise.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/db/transaction.h"
#include "platform/text/decimal.h"
#include "schema/create_schema.h"
#include "support/test_db.h"

namespace zanq {
namespace {

class ColumnGuardsTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    session_ = db().Connect();
    ASSERT_TRUE(session_->connected()) << session_->SQLErrText;
    Status s = CreateSchema(*session_);
    ASSERT_TRUE(s.ok()) << s.message();
  }

  Transaction& session() { return *session_; }

  // Inserts a person of 2020 with the given name and account balance.
  void InsertPerson(const std::string& grbh, const Value& xm, const Value& lxzh) {
    session().Execute("INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, XM, LXZH) VALUES (?, ?, ?, ?, ?)",
                      {Value("K1"), Value(grbh), Value(2020), xm, lxzh});
  }

  std::optional<Decimal> Balance(const std::string& grbh) {
    std::optional<Decimal> lxzh;
    session().SelectInto("SELECT LXZH FROM NB_GRZH WHERE GRBH = ?", {Value(grbh)}, {&lxzh});
    return lxzh;
  }

  std::unique_ptr<Transaction> session_;
};

Decimal D(const char* text) { return *Decimal::Parse(text); }

// Whether a refusal's text names the column (PostgreSQL folds the names of
// its constraints to lower case).
bool Names(std::string error, std::string column) {
  for (std::string* s : {&error, &column}) {
    for (char& ch : *s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return error.find(column) != std::string::npos;
}

TEST_P(ColumnGuardsTest, DecimalsAreStoredAtTheirColumnsScale) {
  struct Case {
    const char* what;
    const char* written;
    const char* stored;
  };
  const Case cases[] = {
      {"four places to two", "10.7015", "10.70"},
      {"a half rounds away from zero", "0.125", "0.13"},
      {"a negative half rounds away from zero", "-0.125", "-0.13"},
      {"already at scale", "40.5", "40.50"},
      {"a whole number", "7", "7"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string grbh = "P" + std::to_string(++n);
    InsertPerson(grbh, Value("x"), Value(D(c.written)));
    ASSERT_EQ(session().SQLCode, 0) << session().SQLErrText;
    EXPECT_EQ(Balance(grbh), D(c.stored));
  }
  // An update is rounded as an insert is: 40 less 29.2985 is 10.7015, and
  // the column keeps 10.70.
  InsertPerson("U", Value("x"), Value(D("40")));
  session().Execute("UPDATE NB_GRZH SET LXZH = LXZH - ? WHERE GRBH = ?",
                    {Value(D("29.2985")), Value("U")});
  ASSERT_EQ(session().SQLCode, 0) << session().SQLErrText;
  EXPECT_EQ(Balance("U"), D("10.70"));
}

TEST_P(ColumnGuardsTest, ValuesBeyondTheColumnAreRefusedNamingIt) {
  struct Case {
    const char* what;
    Value xm;
    Value lxzh;
    const char* column;  // named in the refusal
  };
  const Case cases[] = {
      {"a text of 21 bytes in VARCHAR(20)", Value(std::string(21, 'a')), Value(D("1")), "XM"},
      {"a mebibyte in VARCHAR(20)", Value(std::string(1 << 20, 'a')), Value(D("1")), "XM"},
      // Eleven Chinese characters are 22 GBK bytes, as SQL Server counts.
      {"eleven Chinese characters in VARCHAR(20)", Value("张三李四王五赵六钱七孙"), Value(D("1")),
       "XM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InsertPerson("R", c.xm, c.lxzh);
    EXPECT_EQ(session().SQLCode, -1);
    if (!db().is_postgres() || std::string(c.what).find("Chinese") != std::string::npos) {
      // PostgreSQL itself refuses more characters than the width before
      // any check runs, with a text of its own that names no column.
      EXPECT_TRUE(Names(session().SQLErrText, c.column)) << session().SQLErrText;
    }
    std::optional<int64_t> count;
    session().SelectInto("SELECT count(*) FROM NB_GRZH WHERE GRBH = ?", {Value("R")}, {&count});
    EXPECT_EQ(count, 0);
  }
  // Ten Chinese characters are 20 bytes and fit; so does a number of fifteen digits.
  InsertPerson("F", Value("张三李四王五赵六钱七"), Value(D("1234567890123.45")));
  EXPECT_EQ(session().SQLCode, 0) << session().SQLErrText;
  // An update is refused as an insert is.
  session().Execute("UPDATE NB_GRZH SET XM = ? WHERE GRBH = ?",
                    {Value("张三李四王五赵六钱七孙"), Value("F")});
  EXPECT_EQ(session().SQLCode, -1);
  EXPECT_TRUE(Names(session().SQLErrText, "XM")) << session().SQLErrText;
}

TEST_P(ColumnGuardsTest, NumbersBeyondThePrecisionAreRefused) {
  InsertPerson("O", Value("x"), Value(D("10000000000000000")));
  EXPECT_EQ(session().SQLCode, -1);
  std::optional<int64_t> count;
  session().SelectInto("SELECT count(*) FROM NB_GRZH WHERE GRBH = ?", {Value("O")}, {&count});
  EXPECT_EQ(count, 0);
}

ZANQ_INSTANTIATE_DB_TEST(ColumnGuardsTest);

}  // namespace
}  // namespace zanq
