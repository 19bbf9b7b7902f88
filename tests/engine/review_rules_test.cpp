/*
 * Checks on a test database when f_fysh_zd lets a registration pass (1) or stops it (0), and what
 * it leaves in the caller's message. SetUp stores three registrations and one inpatient rule; the
 * tests turn the switch on and add rules of other kinds. The serial goes into the rule's SQL: a
 * returned row stops the registration, no row lets it pass. Without SwitchRulesOn the stored rule
 * has no effect.
 */
#include "engine/review_rules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/transaction.h"
#include "schema/create_schema.h"
#include "support/test_db.h"

namespace zanq {
namespace {

constexpr int kInpatient = 1;
constexpr int kOutpatient = 5;

// Inpatient registrations; the kind-1 rule stops tumour diagnoses.
class ReviewRulesTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function only, so it has to be
    // asked for here before db() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    session_ = db().Connect();
    ASSERT_TRUE(session_->connected()) << session_->SQLErrText;
    Status created = CreateSchema(*session_);
    ASSERT_TRUE(created.ok()) << created.message();
    Registration("R1", "C16.9");
    Registration("R2", "J18.0");
    // Were this serial pasted into the rule, the condition would read DJLSH = 'x' or '1'='1' AND
    // ICD10 LIKE 'C%' and return R1's C16.9. Taken as one value it finds this row, whose J18.0
    // passes.
    Registration("x' or '1'='1", "J18.0");
    Rule(kInpatient, 1, "SELECT ICD10 FROM NB_ZYZLINFO WHERE DJLSH = '@DJLSH' AND ICD10 LIKE 'C%'",
         "肿瘤需人工审核:");
  }

  void Exec(const std::string& sql, const std::vector<Value>& params) {
    session_->Execute(sql, params);
    ASSERT_EQ(session_->SQLCode, 0) << sql << ": " << session_->SQLErrText;
  }
  void Registration(const char* djlsh, const char* icd10) {
    Exec("INSERT INTO NB_ZYZLINFO (DJLSH, ICD10) VALUES (?, ?)", {djlsh, icd10});
  }
  void Rule(int shlx, int bcshbh, std::optional<const char*> syntax, const char* message) {
    Exec("INSERT INTO NB_BCSHCZB (SHLX, BCSHBH, SYNTAX2, RGSHTJMS) VALUES (?, ?, ?, ?)",
         {shlx, bcshbh, syntax ? Value(*syntax) : Value(), message});
  }
  void SwitchRulesOn() {
    Exec("INSERT INTO GY_XTCS (XTSB, CSMC, CSZ) VALUES (100, 'SSJSSFQYSHLC', '1')", {});
  }

  std::unique_ptr<Transaction> session_;
};

// The stored rule would stop R1, so a result of 1 shows the switch is off. The message keeps its
// old text here, whereas a pass with the rules on empties it.
TEST_P(ReviewRulesTest, RulesOffByDefault) {
  std::string remsg = "untouched";
  EXPECT_EQ(f_fysh_zd(*session_, kInpatient, remsg, "R1"), 1);
  EXPECT_EQ(remsg, "untouched");
  std::optional<std::string> csz, mem;
  session_->SelectInto("SELECT CSZ, MEM FROM GY_XTCS WHERE XTSB = 100 AND CSMC = 'SSJSSFQYSHLC'",
                       {}, {&csz, &mem});
  EXPECT_EQ(csz, "2");
  EXPECT_EQ(mem, "时时结算是否启用审核控制流程");
}

// Kinds 5 and 6 hold a rule without text and kind 3 has no rule; all three pass. The serial R2' OR
// DJLSH = 'R1, pasted in, would reach R1's tumour row; as a value it equals no stored serial.
TEST_P(ReviewRulesTest, RuleStopsTheRegistrationsItReturns) {
  SwitchRulesOn();
  Rule(kOutpatient, 1, "", "empty rule");
  Rule(kOutpatient + 1, 1, std::nullopt, "null rule");
  struct Case {
    const char* what;
    int shlx;
    const char* djlsh;
    int result;
    const char* remsg;
  };
  const Case cases[] = {
      {"rows: the message and the first column", kInpatient, "R1", 0, "肿瘤需人工审核:C16.9"},
      {"no rows: passes", kInpatient, "R2", 1, ""},
      // The serial goes in quoted: it selects its own registration only.
      {"serial written as SQL", kInpatient, "x' or '1'='1", 1, ""},
      {"serial written as SQL, closing the literal", kInpatient, "R2' OR DJLSH = 'R1", 1, ""},
      {"no rule of the kind", 3, "R1", 1, ""},
      {"empty rule text", kOutpatient, "R1", 1, ""},
      {"null rule text", kOutpatient + 1, "R1", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string remsg = "stale";
    EXPECT_EQ(f_fysh_zd(*session_, c.shlx, remsg, c.djlsh), c.result);
    EXPECT_EQ(remsg, c.remsg);
  }
}

// R2's J18.0 is no tumour, so the stop comes from the failed query: a rule that cannot run blocks
// instead of passing.
TEST_P(ReviewRulesTest, BrokenRuleStopsEveryRegistrationWithTheDatabasesText) {
  SwitchRulesOn();
  Rule(kOutpatient, 1, "SELECT NOSUCH FROM NB_ZYZLINFO WHERE DJLSH = '@DJLSH'", "never");
  std::string remsg;
  EXPECT_EQ(f_fysh_zd(*session_, kOutpatient, remsg, "R2"), 0);
  // The database's own text names the column (PostgreSQL in lower case).
  std::string lower = remsg;
  // std::tolower is undefined for negative values other than EOF, which a plain char with a
  // non-ASCII byte can hold.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_NE(lower.find("nosuch"), std::string::npos) << remsg;
}

TEST_P(ReviewRulesTest, BareSerialComparesAsANumber) {
  // Rules written with "@DJLSH" bare, compared with numbers: the serial of
  // digits goes in as its number, as replacing the text would put it.
  SwitchRulesOn();
  Registration("20240001", "C34.1");
  Registration("20240002", "J18.0");
  // The CASE casts only serials starting with 2024, because CAST would fail on R1 and the other
  // text serials. For those it yields NULL, which equals no number.
  Rule(kOutpatient, 1,
       "SELECT ICD10 FROM NB_ZYZLINFO WHERE CASE WHEN DJLSH LIKE '2024%' THEN CAST(DJLSH AS "
       "INTEGER) END = @DJLSH AND ICD10 LIKE 'C%'",
       "肿瘤需人工审核:");
  // 20240002 > 20240001 holds, so R1's row yields 'late'; with 20240001 the comparison is false
  // and no row comes back.
  Rule(kOutpatient + 1, 1,
       "SELECT 'late' FROM NB_ZYZLINFO WHERE @DJLSH > 20240001 AND DJLSH = 'R1'", "序号:");
  struct Case {
    const char* what;
    int shlx;
    const char* djlsh;
    int result;
    const char* remsg;
  };
  const Case cases[] = {
      {"numeric compare finds the serial", kOutpatient, "20240001", 0, "肿瘤需人工审核:C34.1"},
      {"numeric compare, another diagnosis", kOutpatient, "20240002", 1, ""},
      {"a number compared with a number", kOutpatient + 1, "20240002", 0, "序号:late"},
      {"a number compared with a number, smaller", kOutpatient + 1, "20240001", 1, ""},
      // A serial that is not a number is bound as text: never SQL.
      {"text serial stays bound", kInpatient, "R1", 0, "肿瘤需人工审核:C16.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string remsg = "stale";
    EXPECT_EQ(f_fysh_zd(*session_, c.shlx, remsg, c.djlsh), c.result);
    EXPECT_EQ(remsg, c.remsg);
  }
}

ZANQ_INSTANTIATE_DB_TEST(ReviewRulesTest);

}  // namespace
}  // namespace zanq
