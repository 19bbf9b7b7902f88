/*
 * Checks how a hospital's cost lines are priced, stored, totalled, refused and cleared. Most tests
 * build a request from Fields and an Expenditure, send it with Upload, compare the parsed answer,
 * then read the stored lines and the header totals back from the database. Lines are numbered in
 * upload order, drugs before services, and the numbering continues across uploads, so later checks
 * depend on how many lines earlier uploads in the same test stored. Some tests change settings or
 * install a statement hook on the service's connection to force a failure partway through. The
 * scheme selection behind the pricing is tested directly through n_account.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/server_time.h"
#include "core/message_bus.h"
#include "settlement/n_account.h"
#include "settlement/upload_fixture.h"

namespace zanq {
namespace {

using testing::upload::Answer;
using testing::upload::Attributes;
using testing::upload::Expenditure;
using testing::upload::UploadTest;
using L = std::vector<Attributes>;

// The success text is compared exactly, both for a direct upload and for one sent through the
// message bus.
constexpr char kDone[] = "数据上传成功";

// Brings a column value to one spelling, so that an amount compares equal however many trailing
// zeros the database returns: 24.00 and 24 both become "24". Expected values must therefore be
// written in normalized form, "0.1" and not "0.10". Anything that does not read as a decimal is
// compared as plain text.
std::string Normal(const Value& v) {
  std::optional<Decimal> d = v.as_decimal();
  return d ? d->Normalized().ToString() : v.as_text();
}

// Adds only a reader for single columns of a line; the registrations, requests and header totals
// come from UploadTest.
class CostUploadTest : public UploadTest {
 protected:
  // Column `column` of line `jzxh` of registration `djlsh`.
  std::string Line(const char* table, long djlsh, int jzxh, const char* column) {
    // Table and column names cannot be bound as SQL parameters, so they are concatenated and must
    // be literals from the tests. The serial and line number are bound.
    return Normal(
        Scalar(std::string("SELECT ") + column + " FROM " + table + " WHERE DJLSH = ? AND JZXH = ?",
               {std::to_string(djlsh), jzxh}));
  }
};

TEST_P(CostUploadTest, StoresPricedLinesAndTheHeaderTotals) {
  // Drug: price 12 above its limit 10: 10*2*0.9 + 2*2*0.5 = 20.
  // Service: total 150 above its limit 100: 100*0.8 + 50*0.6 = 110.
  Answer a = Upload(Fields(kOutpatient, 1),
                    Expenditure(L{Drug("2", "12", "24")}, L{Service("3", "50", "150")}));
  EXPECT_EQ(a.code, "1");
  EXPECT_EQ(a.msg, kDone);

  struct Expect {
    int jzxh;
    const char* column;
    const char* value;
  };
  // ZFBL is the self-paid share up to the limit in DJXE: 0.1 leaves the 0.9 applied to the first
  // 10 of the drug's price, and 0.2 leaves the 0.8 applied to the first 100 of the service's
  // total. The drug-only columns YPGG, YPJX and FS read as empty for a service.
  const Expect drug_and_service[] = {
      {1, "XMLX", "1"},
      {1, "FYXH", "Y1"},
      {1, "FYGB", "XY"},
      {1, "FYMC", "阿莫西林"},
      {1, "YPGG", "0.25g"},
      {1, "YPJX", "片剂"},
      {1, "XMDJ", "12"},
      {1, "XMSL", "2"},
      {1, "ZJE", "24"},
      {1, "ZFBL", "0.1"},
      {1, "DJXE", "10"},
      {1, "SHJE", "20"},
      {1, "YYXMBH", "H-Y1"},
      {1, "CFLSH", "CF1"},
      {1, "FS", "2"},
      {1, "INAME", "阿莫西林胶囊"},
      {1, "JZSJ", "2009-03-04 00:00:00"},
      {2, "XMLX", "2"},
      {2, "FYXH", "F1"},
      {2, "FYGB", "ZL"},
      {2, "YPGG", ""},
      {2, "YPJX", ""},
      {2, "FS", ""},
      {2, "ZFBL", "0.2"},
      {2, "DJXE", "100"},
      {2, "SHJE", "110"},
      {2, "JZSJ", "2009-03-05 00:00:00"},
  };
  // The trace names line and column, since a failing value alone would not tell which row of the
  // table it belongs to.
  for (const Expect& e : drug_and_service) {
    SCOPED_TRACE(std::to_string(e.jzxh) + " " + e.column);
    EXPECT_EQ(Line("NB_MZZLXMMX", kOutpatient, e.jzxh, e.column), e.value);
  }
  // The outpatient table has no doctor; upload time is the server's.
  EXPECT_FALSE(Scalar("SELECT SCSJ FROM NB_MZZLXMMX WHERE JZXH = 1").is_null());
  EXPECT_EQ(Header("ZJJE", kOutpatient, 1), "174");
  // ZFJE is what remains of the total after the allowed amounts: 24 + 150 = 174, less 20 + 110 =
  // 130, gives 44.
  EXPECT_EQ(Header("ZFJE", kOutpatient, 1), "44");

  // A second upload appends after the last line and recomputes the totals
  // over every unsettled line.
  a = Upload(Fields(kOutpatient, 1), Expenditure(L{Drug("1", "5", "5")}, L{}));
  EXPECT_EQ(a.code, "1");
  // The new line gets number 3. Its price of 5 is under the limit of 10, so only the first rate
  // applies: 5 * 0.9 = 4.5.
  EXPECT_EQ(Line("NB_MZZLXMMX", kOutpatient, 3, "SHJE"), "4.5");
  EXPECT_EQ(Header("ZJJE", kOutpatient, 1), "179");
  // The header covers all three lines now: 179 - (20 + 110 + 4.5) = 44.5.
  EXPECT_EQ(Header("ZFJE", kOutpatient, 1), "44.5");
}

// The second argument of Fields is the jzlx: 1 sends the lines to NB_MZZLXMMX, 2 to NB_ZYZLXMMX.
// Only the inpatient table has the doctor column YSDM.
TEST_P(CostUploadTest, InpatientLinesCarryTheDoctor) {
  Answer a = Upload(Fields(kInpatient, 2),
                    Expenditure(L{Drug("1", "8", "8")}, L{Service("1", "20", "20")}));
  EXPECT_EQ(a.code, "1") << a.msg;
  EXPECT_EQ(Line("NB_ZYZLXMMX", kInpatient, 1, "YSDM"), "D01");
  EXPECT_EQ(Line("NB_ZYZLXMMX", kInpatient, 2, "YSDM"), "D02");
  EXPECT_EQ(Header("ZJJE", kInpatient, 2), "28");
  // An inpatient upload must leave no copy of its lines in the outpatient table.
  EXPECT_EQ(LineCount("NB_MZZLXMMX", kInpatient), 0);
}

// Every case is uploaded to the same registration, so each adds one line after those of the cases
// before it.
TEST_P(CostUploadTest, LineAmountsAndDates) {
  // Lines without a usable billdate are dated by the server, so the expected date comes from there
  // as well and not from the local clock.
  const std::string today = gf_server_date(check()).ToDateString();
  struct Case {
    const char* what;
    Attributes line;
    const char* zje;
    const char* shje;
    std::string jzsj_date;  // date part of JZSJ
  };
  // Where the total is 0 or missing it is computed: 3 * 2.5 = 7.5, of which 0.9 is 6.75. The
  // quantity 1.005 is multiplied before any rounding: 1.005 * 2 = 2.01, and 2.01 * 0.9 = 1.809 is
  // stored as 1.81. Rounding the quantity first would give 2.02 or 2.00. A return mirrors the
  // sale, so -2 at 12 yields -20.
  const std::vector<Case> cases = {
      {"total 0 is quantity times price", Drug("3", "2.5", "0"), "7.5", "6.75", "2009-03-04"},
      {"missing total likewise", Drug("3", "2.5", "", {{"totalPrices", ""}}), "7.5", "6.75",
       "2009-03-04"},
      {"blanks around numbers", Drug(" 2 ", " 12 ", " 24 "), "24", "20", "2009-03-04"},
      // Amounts are rounded to the columns' two places.
      {"quantity rounded to two places", Drug("1.005", "2", "0"), "2.01", "1.81", "2009-03-04"},
      // A returned drug: negative lines are stored as sent.
      {"returned drug", Drug("-2", "12", "-24"), "-24", "-20", "2009-03-04"},
      {"billdate before 1910 is the server's time",
       Drug("1", "1", "1", {{"billdate", "1900-01-01"}}), "1", "0.9", today},
      {"billdate that is not a date", Drug("1", "1", "1", {{"billdate", "yesterday"}}), "1", "0.9",
       today},
      {"no billdate", Drug("1", "1", "1", {{"billdate", ""}}), "1", "0.9", today},
  };
  int jzxh = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = Upload(Fields(kOutpatient, 1), Expenditure(L{c.line}, L{}));
    // This has to stop the test: a refused upload stores no line, and jzxh would then point at the
    // wrong row in all later cases.
    ASSERT_EQ(a.code, "1") << a.msg;
    ++jzxh;
    EXPECT_EQ(Line("NB_MZZLXMMX", kOutpatient, jzxh, "ZJE"), c.zje);
    EXPECT_EQ(Line("NB_MZZLXMMX", kOutpatient, jzxh, "SHJE"), c.shje);
    EXPECT_EQ(Line("NB_MZZLXMMX", kOutpatient, jzxh, "JZSJ").substr(0, 10), c.jzsj_date);
  }
}

// With the setting FYMLSHBC at '1', a hospital code earns the normal rates only if its mapping row
// for that same hospital has SHZT 1.
TEST_P(CostUploadTest, CatalogReviewMakesUnapprovedCodesSelfPaid) {
  Exec("INSERT INTO GY_XTCS (XTSB, CSMC, CSZ) VALUES (100, 'FYMLSHBC', '1')");
  Exec(
      "INSERT INTO NB_YYMLDATA (YYBH, MLTYPE, ICODE, OCODE, SHZT) VALUES ('H1', 1, 'H-OK', 'Y1', "
      "1)");
  Exec(
      "INSERT INTO NB_YYMLDATA (YYBH, MLTYPE, ICODE, OCODE, SHZT) VALUES ('H1', 1, 'H-NEW', "
      "'Y1', 0)");
  // The same code approved for another hospital does not count.
  Exec(
      "INSERT INTO NB_YYMLDATA (YYBH, MLTYPE, ICODE, OCODE, SHZT) VALUES ('H2', 1, 'H-H2', "
      "'Y1', 1)");
  // All three lines are the same purchase of the same item Y1 and differ only in the hospital's
  // code, so any difference in the allowed amount comes from the mapping row.
  Answer a =
      Upload(Fields(kOutpatient, 1), Expenditure(L{Drug("2", "12", "24", {{"icode", "H-OK"}}),
                                                   Drug("2", "12", "24", {{"icode", "H-NEW"}}),
                                                   Drug("2", "12", "24", {{"icode", "H-H2"}})},
                                                 L{}));
  ASSERT_EQ(a.code, "1") << a.msg;
  EXPECT_EQ(Line("NB_MZZLXMMX", kOutpatient, 1, "SHJE"), "20");
  // An unapproved code does not refuse the upload. The line is stored with a self-paid share of 1
  // and a limit of 0, so nothing of its 24 is allowed.
  for (int jzxh : {2, 3}) {
    SCOPED_TRACE(jzxh);
    EXPECT_EQ(Line("NB_MZZLXMMX", kOutpatient, jzxh, "ZFBL"), "1");
    EXPECT_EQ(Line("NB_MZZLXMMX", kOutpatient, jzxh, "DJXE"), "0");
    EXPECT_EQ(Line("NB_MZZLXMMX", kOutpatient, jzxh, "SHJE"), "0");
  }
}

// The requests are valid except for the parts each case names, and all run against one database,
// so a row left behind by one case also fails the cases after it.
TEST_P(CostUploadTest, RefusalsInOrder) {
  // One line of each group; nothing may be written by any of these.
  const std::string lines = Expenditure(L{Drug("2", "12", "24")}, L{Service("1", "1", "1")});
  Attributes no_djid = Fields(kOutpatient, 1);
  // Relies on Fields putting djid first; the next variant overwrites the same position.
  no_djid.erase(no_djid.begin());
  Attributes text_djid = Fields(kOutpatient, 1);
  // A serial that merely starts with digits must read as 0, not as 12.
  text_djid[0].second = "12a";
  const std::string big(1 << 20, 'x');
  struct Case {
    const char* what;
    Attributes fields;
    std::string expenditure;
    const char* code;
    std::string msg;
  };
  // A djid that is not positive is itself the answer code, so -5 answers "-5", while a missing or
  // unreadable one counts as 0. The other refusals answer "-1". Line positions in the messages
  // start at 1 and count within their own group, so the service after one drug is still number 1.
  // In the case of 1e6 times 1e12 each factor passes alone; the computed product is refused, and
  // reported as totalPrices although the request sent 0.
  const std::vector<Case> cases = {
      {"djid 0", Fields(0, 1), lines, "0", "传入的参数djid不对"},
      {"negative djid is the code", Fields(-5, 1), lines, "-5", "传入的参数djid不对"},
      {"djid missing", no_djid, lines, "0", "传入的参数djid不对"},
      {"djid not a number", text_djid, lines, "0", "传入的参数djid不对"},
      {"jzlx 3", Fields(kOutpatient, 3), lines, "-1", "传入的参数jzlx不对"},
      {"no registration", Fields(9999, 1), lines, "-1", "诊疗信息数据中无此对应的登记流水号"},
      {"another hospital's registration", Fields(kOtherHospitals, 1), lines, "-1",
       "诊疗信息数据中无此对应的登记流水号"},
      {"an inpatient serial as outpatient", Fields(kInpatient, 1), lines, "-1",
       "诊疗信息数据中无此对应的登记流水号"},
      {"1 MiB hospital number", Fields(kOutpatient, 1, 1, big), lines, "-1",
       "诊疗信息数据中无此对应的登记流水号"},
      {"empty expenditure", Fields(kOutpatient, 1), "<expenditure/>", "-1",
       "传入参数中不存在费用信息！"},
      {"no expenditure element", Fields(kOutpatient, 1), "", "-1", "传入参数中不存在费用信息！"},
      {"no YPDATA", Fields(kOutpatient, 1), Expenditure(std::nullopt, L{}), "-1",
       "费用结构中YPDATA节点不存在，该节点必须存在。"},
      {"amount not a number", Fields(kOutpatient, 1),
       Expenditure(L{Drug("2", "12", "24"), Drug("two", "12", "24")}, L{}), "-1",
       "上传的费用明细数据不正确:药品第2条的amount[two]不是有效的数字"},
      {"service price not a number", Fields(kOutpatient, 1),
       Expenditure(L{Drug("2", "12", "24")}, L{Service("1", "1,5", "0")}), "-1",
       "上传的费用明细数据不正确:诊疗项目第1条的price[1,5]不是有效的数字"},
      {"total not a number", Fields(kOutpatient, 1), Expenditure(L{Drug("1", "1", "NaN")}, L{}),
       "-1", "上传的费用明细数据不正确:药品第1条的totalPrices[NaN]不是有效的数字"},
      {"absurd quantity", Fields(kOutpatient, 1), Expenditure(L{Drug("1e17", "1", "1")}, L{}), "-1",
       "上传的费用明细数据不正确:药品第1条的amount[100000000000000000]超出范围"},
      {"two billion units", Fields(kOutpatient, 1),
       Expenditure(L{Drug("1", "1", "1"), Drug("2000000000", "1", "0")}, L{}), "-1",
       "上传的费用明细数据不正确:药品第2条的amount[2000000000]超出范围"},
      {"a return of two billion units", Fields(kOutpatient, 1),
       Expenditure(L{Drug("-2000000000", "1", "0")}, L{}), "-1",
       "上传的费用明细数据不正确:药品第1条的amount[-2000000000]超出范围"},
      {"quantity times price too large", Fields(kOutpatient, 1),
       Expenditure(L{Drug("1e6", "1e12", "0")}, L{}), "-1",
       "上传的费用明细数据不正确:药品第1条的totalPrices[1000000000000000000]超出范围"},
      // A return has a negative quantity; a unit price is never negative.
      {"negative unit price", Fields(kOutpatient, 1),
       Expenditure(L{Drug("1", "1", "1"), Drug("1", "-3", "-3")}, L{}), "-1",
       "上传的费用明细数据不正确:药品第2条的price[-3]不能为负数"},
      {"price beyond its column", Fields(kOutpatient, 1),
       Expenditure(L{Drug("1", "1", "1")}, L{Service("1", "1e15", "1")}), "-1",
       "上传的费用明细数据不正确:诊疗项目第1条的price[1000000000000000]超出范围"},
      {"1 MiB item name", Fields(kOutpatient, 1),
       Expenditure(L{Drug("1", "1", "1", {{"oName", big}})}, L{}), "-1",
       "上传的费用明细数据不正确:药品第1条的oName超过100个字符"},
      {"1 MiB hospital code", Fields(kOutpatient, 1),
       Expenditure(L{Drug("1", "1", "1")}, L{Service("1", "1", "1", {{"icode", big}})}), "-1",
       "上传的费用明细数据不正确:诊疗项目第1条的icode超过20个字符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = Upload(c.fields, c.expenditure);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.msg, c.msg);
    // Counts the whole table, not one registration, so a line written under a wrong serial is
    // noticed too.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM NB_MZZLXMMX").as_integer(), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM NB_ZYZLXMMX").as_integer(), 0);
    // A refusal must also leave the header total untouched, whichever registration the request
    // named.
    EXPECT_EQ(Header("ZJJE", kOutpatient, 1), "0");
  }
  // Every request that got connected wrote its log row.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM zudu_zez.LOG_BAKE").as_integer(),
            static_cast<int64_t>(cases.size()));
}

// An upload without its service group is incomplete: nothing of it is
// stored, so the error answer and the stored lines agree.
TEST_P(CostUploadTest, MissingServiceGroupStoresNothing) {
  // std::nullopt leaves the FYDATA element out altogether. An empty list, as other tests pass,
  // still writes the element and is accepted. Both drug lines here are valid, so only the missing
  // group can cause the refusal.
  Answer a = Upload(Fields(kOutpatient, 1),
                    Expenditure(L{Drug("2", "12", "24"), Drug("1", "5", "5")}, std::nullopt));
  EXPECT_EQ(a.code, "-1");
  EXPECT_EQ(a.msg, "费用结构中FYDATA节点不存在，该节点必须存在。");
  EXPECT_EQ(LineCount("NB_MZZLXMMX", kOutpatient), 0);
  EXPECT_EQ(Header("ZJJE", kOutpatient, 1), "0");
}

// Code fields the system reads as numbers but that are no amounts read as
// 0 when they are not numbers, as request numbers do.
TEST_P(CostUploadTest, DosesThatAreNoNumberReadAsZero) {
  struct Case {
    const char* what;
    std::string doses;
    std::string fs;
  };
  // Text that begins with a digit is not cut down to its number: "1付" gives 0, not 1. A real
  // number loses its fraction without rounding, so 2.7 gives 2.
  const Case cases[] = {
      {"a text with a number in it", "1付", "0"},
      {"letters", "x", "0"},
      {"empty", "", "0"},
      {"a fraction is dropped", "2.7", "2"},
  };
  int jzxh = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = Upload(Fields(kOutpatient, 1),
                      Expenditure(L{Drug("1", "1", "1", {{"Ypzyfs", c.doses}})}, L{}));
    ASSERT_EQ(a.code, "1") << a.msg;
    // The increment sits inside the check and runs once per case, matching the one line each
    // upload has just added.
    EXPECT_EQ(Line("NB_MZZLXMMX", kOutpatient, ++jzxh, "FS"), c.fs);
  }
}

TEST_P(CostUploadTest, SettledStayRefusesFurtherUploadUnlessInterimSettlementIsAllowed) {
  ASSERT_EQ(Upload(Fields(kInpatient, 2), Expenditure(L{Drug("1", "1", "1")}, L{})).code, "1");
  // A nonzero BXID marks a line as settled. Here it covers every inpatient line, which makes the
  // whole stay count as settled.
  Exec("UPDATE NB_ZYZLXMMX SET BXID = 77");
  Answer a = Upload(Fields(kInpatient, 2), Expenditure(L{Drug("1", "1", "1")}, L{}));
  EXPECT_EQ(a.code, "-1");
  EXPECT_EQ(a.msg, "当前补偿记录已经结算，不允许在费用上传");
  // Clearing is refused the same way.
  EXPECT_EQ(Upload(Fields(kInpatient, 2, 2), "").msg, "当前补偿记录已经结算，不允许在费用上传");
  // Still the single line from the first upload: the refused upload added nothing and the refused
  // clearing removed nothing.
  EXPECT_EQ(LineCount("NB_ZYZLXMMX", kInpatient), 1);

  // With ZYSFYXZTJS at '1' a stay that already has settled lines accepts further ones.
  Exec("UPDATE GY_XTCS SET CSZ = '1' WHERE XTSB = 100 AND CSMC = 'ZYSFYXZTJS'");
  a = Upload(Fields(kInpatient, 2), Expenditure(L{Drug("1", "3", "3")}, L{}));
  EXPECT_EQ(a.code, "1") << a.msg;
  EXPECT_EQ(LineCount("NB_ZYZLXMMX", kInpatient), 2);
  // Only the unsettled line counts in the totals.
  EXPECT_EQ(Header("ZJJE", kInpatient, 2), "3");
}

TEST_P(CostUploadTest, ClearingRemovesOnlyUnsettledLinesAndKeepsTheTotals) {
  ASSERT_EQ(
      Upload(Fields(kOutpatient, 1),
             Expenditure(L{Drug("1", "1", "1"), Drug("1", "2", "2"), Drug("1", "4", "4")}, L{}))
          .code,
      "1");
  Exec("UPDATE NB_MZZLXMMX SET BXID = 5 WHERE JZXH = 1");
  Exec("UPDATE NB_MZZLXMMX SET BXID = 0 WHERE JZXH = 2");
  // The third argument of Fields selects the operation: 1 uploads, 2 clears. Clearing needs no
  // expenditure.
  Answer a = Upload(Fields(kOutpatient, 1, 2), "");
  EXPECT_EQ(a.code, "1");
  EXPECT_EQ(a.msg, "数据清除成功");
  EXPECT_EQ(LineCount("NB_MZZLXMMX", kOutpatient), 1);
  // Clearing does not recompute the header, so it still shows 1 + 2 + 4 = 7 although only the line
  // of 1 remains.
  EXPECT_EQ(Header("ZJJE", kOutpatient, 1), "7");

  // Another hospital cannot clear this registration.
  ASSERT_EQ(Upload(Fields(kOutpatient, 1), Expenditure(L{Drug("1", "1", "1")}, L{})).code, "1");
  a = Upload(Fields(kOutpatient, 1, 2, "H2"), "");
  EXPECT_EQ(a.code, "-1");
  EXPECT_EQ(a.msg, "诊疗信息数据中无此对应的登记流水号");
  // The settled line and the newly uploaded one are both still there after the other hospital's
  // attempt.
  EXPECT_EQ(LineCount("NB_MZZLXMMX", kOutpatient), 2);
}

// Operation 7 is neither upload nor clearing. It succeeds without touching the lines, and the text
// the caller passed in comes back as the message.
TEST_P(CostUploadTest, OtherOperationsWriteNothingAndAnswerWithTheCallersText) {
  Answer a =
      Upload(Fields(kOutpatient, 1, 7), Expenditure(L{Drug("1", "1", "1")}, L{}), "caller's text");
  EXPECT_EQ(a.code, "1");
  EXPECT_EQ(a.msg, "caller's text");
  EXPECT_EQ(LineCount("NB_MZZLXMMX", kOutpatient), 0);
}

// An upload is one unit of work: a line that cannot be written leaves no
// line of the upload and the totals as they were, so the hospital's retry
// stores every line once.
TEST_P(CostUploadTest, FailedLineStoresNothingAndARetryStoresEachLineOnce) {
  ASSERT_EQ(Upload(Fields(kOutpatient, 1), Expenditure(L{Drug("1", "7", "7")}, L{})).code, "1");
  // Counts only inserts into the outpatient line table, so other statements of the request do not
  // shift the point of failure.
  int inserts = 0;
  service().sqlca().set_statement_hook([&](std::string_view sql) {
    // The third insert is the first service line. Both drug lines have been written by then, so
    // the test proves that they are rolled back and not merely never attempted.
    if (sql.rfind("INSERT INTO NB_MZZLXMMX", 0) == 0 && ++inserts == 3) {
      return Status::Error("disk full");
    }
    return Status::Ok();
  });
  const std::string upload = Expenditure(L{Drug("1", "1", "1"), Drug("1", "2", "2")},
                                         L{Service("1", "3", "3"), Service("1", "4", "4")});
  Answer a = Upload(Fields(kOutpatient, 1), upload);
  // The hook refers to the local counter, so it must be removed before this test body ends,
  // including an early return from the assertion further down.
  service().sqlca().set_statement_hook(nullptr);
  EXPECT_EQ(a.code, "-1");
  EXPECT_EQ(a.msg, "写表NB_MZZLXMMX或NB_ZYZLXMMX失败,错误:disk full");
  // Only the line of 7 stored before the failure is left.
  EXPECT_EQ(LineCount("NB_MZZLXMMX", kOutpatient), 1);
  EXPECT_EQ(Header("ZJJE", kOutpatient, 1), "7");

  // The hospital sends the same upload again.
  a = Upload(Fields(kOutpatient, 1), upload);
  ASSERT_EQ(a.code, "1") << a.msg;
  EXPECT_EQ(LineCount("NB_MZZLXMMX", kOutpatient), 5);
  // 7 from the first upload plus 1 + 2 + 3 + 4 from the retry makes 17; a line kept from the
  // failed attempt would raise the sum.
  EXPECT_EQ(Scalar("SELECT SUM(ZJE) FROM NB_MZZLXMMX").as_decimal(), Decimal(17));
  EXPECT_EQ(Header("ZJJE", kOutpatient, 1), "17");
  // The last line is number 5, so the failed attempt left no gap in the numbering.
  EXPECT_EQ(Line("NB_MZZLXMMX", kOutpatient, 5, "ZJE"), "4");
}

// The header is updated after the lines are inserted. When that update fails the lines must go as
// well, or the totals would no longer match what is stored.
TEST_P(CostUploadTest, FailedHeaderUpdateStoresNoLines) {
  service().sqlca().set_statement_hook([](std::string_view sql) {
    if (sql.rfind("UPDATE NB_BXJL_YJS", 0) == 0) return Status::Error("locked");
    return Status::Ok();
  });
  Answer a = Upload(Fields(kOutpatient, 1), Expenditure(L{Drug("1", "1", "1")}, L{}));
  service().sqlca().set_statement_hook(nullptr);
  EXPECT_EQ(a.code, "-1");
  EXPECT_EQ(a.msg, "update表nb_bxjl_yjs失败,错误:locked");
  EXPECT_EQ(LineCount("NB_MZZLXMMX", kOutpatient), 0);
  EXPECT_EQ(Header("ZJJE", kOutpatient, 1), "0");
}

TEST_P(CostUploadTest, SchemesFollowThePersonsSelectionFactors) {
  // Sex is a selection factor of policy 1; G1 is "1". Scheme B asks for
  // "2", C does not name the factor.
  Exec("UPDATE NB_GRZH SET XB = '1'");
  // The factor's value is found by a stored query whose @grbh and @zhnd stand for the person's
  // number and year. The doubled quotes are SQL escapes, so the stored text has '@grbh' in single
  // quotes.
  Exec(
      "INSERT INTO NB_BCFAXGYSB (XGYS, YSLX, XGYS_QZSQL1, XGYS_QZSQL2, XSKZ) VALUES ('xb', 2, "
      "'', 'SELECT XB FROM NB_GRZH WHERE GRBH = ''@grbh'' AND ZHND = @zhnd', 1)");
  Exec("INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (1, 'xb')");
  // Has no WHERE and so rewrites every scheme present, here A. It must run before B and C are
  // inserted, or they would ask for xb 1 too.
  Exec("UPDATE NB_BCFASJDETAIL SET CSFALJBD = 'xb:1;'");
  Exec("INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH, CSFALJBD) VALUES (1, ?, 'B', 'xb:2;')",
       {kYear});
  Exec("INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH, CSFALJBD) VALUES (1, ?, 'C', 'lx:3;')",
       {kYear});
  // n_account works on the service's context, which Upload would otherwise have connected. The
  // connection is opened by hand here and closed at the end of the test.
  ASSERT_EQ(service().f_connect("qelm.ini", "database", "H1", "op"), 1);
  n_account account(service().context());
  s_xgys_data person;
  person.grbh = "G1";
  person.zhnd = kYear;
  person.djlsh = std::to_string(kOutpatient);
  std::vector<std::string> schemes;
  EXPECT_TRUE(account.of_getzcfa_ypfy(person, schemes));
  // With sex "1", A matches, B asks for "2" and drops out, and C stays because lx is not a
  // selection factor of this policy.
  EXPECT_EQ(schemes, (std::vector<std::string>{"A", "C"}));

  // A factor without a value keeps only the schemes that do not name it.
  Exec("UPDATE NB_GRZH SET XB = NULL");
  EXPECT_TRUE(account.of_getzcfa_ypfy(person, schemes));
  // A missing value matches no condition, so A and B both drop out.
  EXPECT_EQ(schemes, (std::vector<std::string>{"C"}));

  // No scheme for the year: none.
  person.zhnd = kYear + 1;
  // Finding no scheme is a success, not an error. The vector still holds C from the call before,
  // so the empty result also shows that each call replaces its contents.
  EXPECT_TRUE(account.of_getzcfa_ypfy(person, schemes));
  EXPECT_TRUE(schemes.empty());
  service().f_disconnect();
}

TEST_P(CostUploadTest, ThroughTheMessageBus) {
  std::string in = testing::upload::UploadRequest(
      Fields(kOutpatient, 1), Expenditure(L{Drug("2", "12", "24")}, L{Service("1", "1", "1")}));
  std::string out;
  // The bus entry point reports success with 0, whereas f_uploadfyxx returns 1.
  EXPECT_EQ(service().is_execute(in, out), 0);
  CommandMessage reply;
  ASSERT_TRUE(reply.ParseFromString(out).ok()) << out;
  // The bus wraps the service's answer in a CommandMessage, which has to be unpacked before the
  // answer can be parsed.
  Answer a = testing::upload::ParseAnswer(reply.GetMessage());
  EXPECT_EQ(a.code, "1");
  EXPECT_EQ(a.msg, kDone);
  EXPECT_EQ(LineCount("NB_MZZLXMMX", kOutpatient), 2);
}

TEST_P(CostUploadTest, ConnectFailureIsAnswered) {
  // The connection settings are read from this file, so without it the request fails before any
  // database work.
  std::filesystem::remove("qelm.ini");
  Answer a = Upload(Fields(kOutpatient, 1), Expenditure(L{Drug("1", "1", "1")}, L{}));
  EXPECT_EQ(a.code, "-1");
  EXPECT_EQ(a.msg, "数据库连接不上");
}

TEST_P(CostUploadTest, HundredThousandLinesInOneRequest) {
  // A request this size is accepted whole (about 4 MB of text).
  if (db().is_postgres()) GTEST_SKIP() << "the size case runs on SQLite";
  std::string items;
  // The items carry no totalPrices, so each total is computed as 1 * 2.
  const std::string line = testing::upload::Element(
      "item", {{"oCode", "Y1"}, {"amount", "1"}, {"price", "2"}, {"icode", "H-Y1"}});
  items.reserve(line.size() * 100000);
  for (int i = 0; i < 100000; ++i) items += line;
  std::string in = testing::upload::UploadRequest(
      Fields(kOutpatient, 1), "<expenditure><YPDATA>" + items + "</YPDATA><FYDATA/></expenditure>");
  std::string out;
  // Calls the service directly, without the bus envelope.
  EXPECT_EQ(service().f_uploadfyxx(in, out), 1);
  Answer a = testing::upload::ParseAnswer(out);
  EXPECT_EQ(a.code, "1") << a.msg;
  EXPECT_EQ(LineCount("NB_MZZLXMMX", kOutpatient), 100000);
  // 100000 lines of 2 each, which shows that the header sums the whole upload and not just a part
  // of it.
  EXPECT_EQ(Header("ZJJE", kOutpatient, 1), "200000");
}

// TEST_P bodies run only once they are instantiated; the parameter decides which database the
// suite uses.
ZANQ_INSTANTIATE_DB_TEST(CostUploadTest);

}  // namespace
}  // namespace zanq
