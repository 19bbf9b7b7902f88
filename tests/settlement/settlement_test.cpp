/*
 * Runs settlement requests against a seeded database and checks both the XML answer and the rows
 * it leaves behind. The usual path is to seed a visit, build a request, settle it, and read claim,
 * invoice, line, marker and account rows back through the fixture's query helpers. Refusal tests
 * compare the exact message and then confirm that no claim was added. The later tests enter
 * through the command dispatcher, replace the message bus with an in-process one, or call the
 * account update directly. Expected totals build on the balances the fixture seeds, so changing
 * the seed shifts the numbers here.
 */
#include "settlement/settlement.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/message_bus.h"
#include "core/n_qelm_dll.h"
#include "settlement/settlement_fixture.h"

namespace zanq::testing::claims {
namespace {

// The empty subclass gives these tests a suite name of their own, which TEST_P and the
// instantiation at the end must both use.
class SettlementServiceTest : public SettlementTest {};

// One column of a stored row and the text it must read as.
struct ColumnIs {
  // Pasted into the SELECT as it stands, so it has to be a literal from the test.
  const char* column;
  const char* text;  // nullptr: NULL
};

// Reads one column per query, so a failure is traced to a single "table.column". Only params are
// bound; table, where and the column names are concatenated into the SQL. The where clause should
// pick one row, since the callback returns a single value.
void ExpectRow(SettlementTest* t, const std::string& table, const std::string& where,
               const std::vector<Value>& params, const std::vector<ColumnIs>& columns,
               std::function<Value(const std::string&, const std::vector<Value>&)> scalar) {
  for (const ColumnIs& c : columns) {
    SCOPED_TRACE(table + "." + c.column);
    Value v =
        scalar("SELECT " + std::string(c.column) + " FROM " + table + " WHERE " + where, params);
    // NULL has to be handled first, because the branches below parse or compare c.text and cannot
    // take a null pointer.
    if (c.text == nullptr) {
      EXPECT_TRUE(v.is_null()) << v.as_text();
    } else if (auto d = v.as_decimal(); d && v.type() != ValueType::kText) {
      // Numbers are compared as decimals, so "280.00" in a table of expectations need not match
      // the digits the backend prints.
      EXPECT_EQ(*d, *Decimal::Parse(c.text)) << d->ToString();
    } else {
      // A value of text type lands here even if it would parse as a number, so a stored text "1"
      // does not pass for "01".
      EXPECT_EQ(v.as_text(), c.text);
    }
  }
  (void)t;
}

TEST_P(SettlementServiceTest, OutpatientSettlementWritesEveryTableAndTheAccounts) {
  SeedVisit(Outpatient("101"));
  Answer a = Settle(SettleRequest(Outpatient("101")));
  // Stops the test with the service's own message; the checks below need the claim number that
  // comes with a success.
  ASSERT_EQ(a.code, "1") << a.msg;
  EXPECT_EQ(a.msg, "执行成功！");
  ASSERT_TRUE(a.bxid.has_value());
  const long bxid = std::stol(*a.bxid);
  // Count serves here to read one integer: the claim's number must equal the current value of the
  // NB_BXJL counter.
  EXPECT_EQ(bxid, Count("SELECT VALUE FROM GY_IDENTITY WHERE TNAME = 'NB_BXJL'"));
  // The answer's attributes in their order: code, bxid, msg.
  EXPECT_LT(a.xml.find("code="), a.xml.find("bxid="));
  EXPECT_LT(a.xml.find("bxid="), a.xml.find("msg="));

  auto scalar = [this](const std::string& sql, const std::vector<Value>& p) {
    return Scalar(sql, p);
  };
  // The amounts hang together: BXJE 150.25 is HSBCJE 150.25 with a ZJBCJE of 0. The stay columns
  // CCRYRQ, WCCYRQ and SJZYTS must be NULL for an outpatient, and the NULL in KJZHJE is why the
  // person's balance is expected unchanged further down.
  ExpectRow(this, "NB_BXJL", "BXID = ?", {bxid},
            {{"DJLSH", "101"},      {"ICKH", "F1"},      {"GRBH", "P1"},       {"ZHND", "2024"},
             {"KH", "K1"},          {"BXLX", "1"},       {"BXFS", "2"},        {"BXMS", "1"},
             {"ZJJE", "300.50"},    {"ZYQTF", "40.50"},  {"KBC_YLF", "160"},   {"BXJE", "150.25"},
             {"HSBCJE", "150.25"},  {"ZJBCJE", "0"},     {"ZJBCYY", ""},       {"BCZHLB", "1"},
             {"BCLB", "01"},        {"BXD", "H1"},       {"YDFDX", "0"},       {"QTBXBC", "10"},
             {"GXFY", "<result/>"}, {"TBCLB", "1"},      {"BZ", "按方案补偿"}, {"CZY", "op1"},
             {"DJR", "op1"},        {"CSR", "op1"},      {"SHR", "op1"},       {"JBR", "op1"},
             {"SHJG", "H1"},        {"ZTJSBJ", ""},      {"BXZT", "4"},        {"ZFZT", "1"},
             {"JZLX", "1"},         {"CCRYRQ", nullptr}, {"WCCYRQ", nullptr},  {"SJZYTS", nullptr},
             {"FPZS", "1"},         {"KSMC", "1"},       {"PZ", ""},           {"JSDH", ""},
             {"TRANS_FLAG", "0"},   {"SHJE_FF", "0"},    {"BXJE_FF", "12.5"},  {"SFJE_BC", "0"},
             {"KJZHJE", nullptr},   {"GLZF", nullptr}},
            scalar);
  // Every time column holds the one server time of the settlement.
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE BXID = ? AND CZRQ = DJRQ AND "
                  "DJRQ = CSSJ AND CSSJ = SHSJ AND SHSJ = BXRQ AND BXRQ = XZBXRQ",
                  {bxid}),
            1);
  // Fields that do not apply to an outpatient come in two forms, and both are pinned: ZYH and CYKS
  // hold empty text, while BRZG, SSMC and SYZH are NULL.
  ExpectRow(this, "NB_BXJL2", "BXID = ?", {bxid},
            {{"FPXH", "1"},
             {"FPRQ", "2024-03-05 00:00:00"},
             {"YLHM", "FP001"},
             {"JBLB", "0"},
             {"ZJE", "300.50"},
             {"SHJE", "280.00"},
             {"JGLB", "1"},
             {"JGMC", "H1"},
             {"JGDJ", "2"},
             {"ICD10", "J00"},
             {"ICD10_2", "感冒"},
             {"RYKS", "内科"},
             {"JZYS", "李医生"},
             {"ZYH", ""},
             {"CYKS", ""},
             {"BRZG", nullptr},
             {"SSMC", nullptr},
             {"SYZH", nullptr}},
            scalar);
  // The row count is checked beside the sum, so a split or merged row that keeps the total at
  // 85.25 would still show.
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL_QT WHERE BXID = ?", {bxid}), 2);
  EXPECT_EQ(Amount("SELECT sum(JE) FROM NB_BXJL_QT WHERE BXID = ?", {bxid}),
            *Decimal::Parse("85.25"));
  EXPECT_EQ(Count("SELECT count(*) FROM NB_XMMX WHERE BXID = ? AND FPXH = 1 AND "
                  "INAME = '阿莫西林胶囊'",
                  {bxid}),
            2);
  // The copied lines must add up to the claim's own total, the 300.50 expected in ZJJE above.
  EXPECT_EQ(Amount("SELECT sum(ZJE) FROM NB_XMMX WHERE BXID = ?", {bxid}),
            *Decimal::Parse("300.50"));
  EXPECT_EQ(Amount("SELECT sum(BCSHJE) FROM NB_BXJL_SFXM WHERE BXID = ?", {bxid}), Decimal(240));
  // Markers: registration, lines, pre-settlement header.
  EXPECT_EQ(Count("SELECT DJZT FROM NB_MZZLINFO WHERE DJLSH = '101'"), 3);
  // Stamping the uploaded lines with the claim's number is what takes them out of later
  // settlements; SecondSettlementIsRefusedAndSettlesOnce depends on it.
  EXPECT_EQ(Count("SELECT count(*) FROM NB_MZZLXMMX WHERE DJLSH = '101' AND BXID = ?", {bxid}), 2);
  EXPECT_EQ(Count("SELECT BXID FROM NB_BXJL_YJS WHERE DJLSH = '101'"), bxid);
  // Accounts: the outpatient totals grew by the claim; the deduction of an
  // outpatient claim is NULL and leaves the balance as it was.
  EXPECT_EQ(Amount("SELECT MZFYZE FROM NB_GRZH WHERE GRBH = 'P1'"), *Decimal::Parse("400.50"));
  // One visit more than the 2 that the inpatient test finds untouched.
  EXPECT_EQ(Amount("SELECT MZZLCS FROM NB_GRZH WHERE GRBH = 'P1'"), Decimal(3));
  EXPECT_EQ(Amount("SELECT MZMZBCJE FROM NB_GRZH WHERE GRBH = 'P1'"), Decimal(15));
  EXPECT_EQ(Amount("SELECT LXZH FROM NB_GRZH WHERE GRBH = 'P1'"), Decimal(500));
  // The family's total rises by the claim's BXJE: 500 + 150.25 = 650.25.
  EXPECT_EQ(Amount("SELECT MZBXJE FROM NB_JTZH WHERE ICKH = 'F1'"), *Decimal::Parse("650.25"));
  ExpectAccountTotalsMatchClaims();
  ExpectClaimsWhole();
  // The request log row.
  EXPECT_EQ(Count("SELECT count(*) FROM zudu_zez.LOG_BAKE WHERE JYB LIKE '%FybxJs_Zan%'"), 1);
}

// Follows an inpatient claim through the same tables, with attention to what an outpatient claim
// leaves empty: stay dates, day count, discharge and surgery fields, and a deduction from the
// person's balance.
TEST_P(SettlementServiceTest, InpatientSettlementCopiesTheStayAndCountsItsDays) {
  SeedVisit(Inpatient("201"));
  SettleFields f;
  f.djid = "201";
  // Type 2 makes this an inpatient request, which is refused when zyh is empty.
  f.jzlx = "2";
  f.zyh = "ZY201";
  f.ztjsbj = "1";
  Answer a = Settle(SettleRequest(f));
  ASSERT_EQ(a.code, "1") << a.msg;
  // Falling back to "0" avoids reading an empty optional; the row checks below would then report
  // the missing claim.
  const long bxid = std::stol(a.bxid.value_or("0"));
  auto scalar = [this](const std::string& sql, const std::vector<Value>& p) {
    return Scalar(sql, p);
  };
  // SJZYTS is the difference of the two dates: from March 1 to March 13 is 12 days, so the last
  // day is not counted as well.
  ExpectRow(this, "NB_BXJL", "BXID = ?", {bxid},
            {{"BXLX", "2"},
             {"JZLX", "2"},
             {"KSMC", "1"},
             {"TBCLB", "4"},
             {"ZTJSBJ", "1"},
             {"SJZYTS", "12"},
             {"CCRYRQ", "2024-03-01 00:00:00"},
             {"WCCYRQ", "2024-03-13 00:00:00"},
             {"KJZHJE", "7.5"}},
            scalar);
  ExpectRow(this, "NB_BXJL2", "BXID = ?", {bxid},
            {{"ZYH", "ZY201"},
             {"CYKS", "外二科"},
             {"BRZG", "1"},
             {"BFZ_DM", "B01"},
             {"BFZ", "感染"},
             {"SSMCDM", "S01"},
             {"SSMC", "阑尾切除术"},
             {"MZTZS", "TZ1"},
             {"SYZH", "SY1"}},
            scalar);
  // State 3 marks the stay as settled, the same state the "interim" refusal case sets by hand.
  EXPECT_EQ(Count("SELECT DJZT FROM NB_ZYZLINFO WHERE DJLSH = '201'"), 3);
  // 12 days added, the deduction taken off the person's own balance.
  EXPECT_EQ(Amount("SELECT LJZYTS FROM NB_GRZH WHERE GRBH = 'P1'"), Decimal(16));
  // 500 less the claim's KJZHJE of 7.5 leaves 492.5.
  EXPECT_EQ(Amount("SELECT LXZH FROM NB_GRZH WHERE GRBH = 'P1'"), *Decimal::Parse("492.5"));
  EXPECT_EQ(Amount("SELECT LJZYCS FROM NB_JTZH WHERE ICKH = 'F1'"), Decimal(2));
  // An outpatient total is untouched by an inpatient claim.
  EXPECT_EQ(Amount("SELECT MZZLCS FROM NB_GRZH WHERE GRBH = 'P1'"), Decimal(2));
  ExpectAccountTotalsMatchClaims();
  ExpectClaimsWhole();
}

// Each refusal in its order: code -1, the message, no bxid, nothing written
// but the request log row.
TEST_P(SettlementServiceTest, RefusalsComeInTheirOrderAndWriteNothing) {
  // One refusal. The visit is seeded first, then setup changes the database and request changes
  // the fields; a null function skips its step.
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::function<void(SettleFields&)> request;
    std::string msg;
  };
  // Some cases carry two faults to prove the order. "interim" also clears the invoice number and
  // "zyh" clears both numbers, yet the message of the earlier check must win.
  const std::vector<Case> cases = {
      // Interim settlement off: an inpatient stay already settled (3).
      {"interim", [this] { Exec("UPDATE NB_ZYZLINFO SET DJZT = 3"); },
       [](SettleFields& f) { f.fphm = ""; }, "不支持中途结算，当前交易号已经有补偿记录"},
      // The invoice date lies outside the year's window ...
      {"invoice date", nullptr, [](SettleFields& f) { f.fprq = "2023-12-31"; },
       "不在发票日期内(不允许发票)"},
      // ... or is no date at all.
      {"bad invoice date", nullptr, [](SettleFields& f) { f.fprq = "31/12/2024"; },
       "不在发票日期内(不允许发票)"},
      {"ancient invoice date", nullptr, [](SettleFields& f) { f.fprq = "1900-01-01"; },
       "不在发票日期内(不允许发票)"},
      // An inpatient without inpatient number, before the invoice number.
      {"zyh", nullptr,
       [](SettleFields& f) {
         f.zyh = "";
         f.fphm = "";
       },
       "传入参数中住院号不能为空"},
      {"fphm", nullptr, [](SettleFields& f) { f.fphm = ""; }, "传入参数中发票号不能为空"},
      // The same invoice and inpatient number settled before by this hospital.
      {"duplicate invoice",
       [this] {
         // The duplicate check needs both rows: a claim of the same year in status 4, and its
         // invoice row with the request's hospital, invoice number and inpatient number.
         Exec("INSERT INTO NB_BXJL (BXID, ZHND, BXZT) VALUES (900, 2024, 4)");
         Exec(
             "INSERT INTO NB_BXJL2 (BXID, FPXH, JGMC, YLHM, ZYH) VALUES "
             "(900, 1, 'H1', 'FP001', 'ZY301')");
       },
       nullptr, "已存在发票号码,住院号码相同的报销单"},
      {"no lines", [this] { Exec("DELETE FROM NB_ZYZLXMMX"); }, nullptr,
       "当前结算的记录没有对应的费用明细，请确认已上传费用或未重复结算"},
      // The review switch on and the review refused.
      {"review",
       [this] {
         // The refusal needs the switch at 1 together with state 2; the text in DJMS is appended
         // to the message as the reason.
         SetParameter("SSJSSFQYSHLC", "1");
         Exec("UPDATE NB_ZYZLINFO SET DJZT = 2, DJMS = '超过限价'");
       },
       nullptr, "该补偿单据审核未通过，不能结算，原因：超过限价"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one database, so each starts by clearing what the one before left. If claim
    // 900 of "duplicate invoice" stayed, the "no lines" case would be refused as a duplicate
    // instead.
    Exec("DELETE FROM NB_ZYZLINFO");
    Exec("DELETE FROM NB_ZYZLXMMX");
    Exec("DELETE FROM NB_BXJL_YJS");
    Exec("DELETE FROM NB_BXJL_QT_YJS");
    Exec("DELETE FROM NB_BXJL_SFXM_YJS");
    Exec("DELETE FROM NB_BXJL");
    Exec("DELETE FROM NB_BXJL2");
    // Removes switches set by an earlier case and keeps the ZXND row. The service seeds the
    // missing parameters again with their defaults.
    Exec("DELETE FROM GY_XTCS WHERE CSMC <> 'ZXND'");
    SeedVisit(Inpatient("301"));
    if (c.setup) c.setup();
    SettleFields f;
    f.djid = "301";
    f.jzlx = "2";
    f.zyh = "ZY301";
    if (c.request) c.request(f);
    // Counted after setup, because the duplicate case inserts a claim of its own: there the count
    // is 1 before and must be 1 after.
    const long claims_before = Count("SELECT count(*) FROM NB_BXJL");
    Answer a = Settle(SettleRequest(f));
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, c.msg);
    EXPECT_FALSE(a.bxid.has_value());
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL"), claims_before);
    // A line holding a claim number would mean that a refused request had already begun to write.
    EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLXMMX WHERE BXID > 0"), 0);
    ExpectAccountTotalsMatchClaims();
  }
}

TEST_P(SettlementServiceTest, SwitchesLetThroughWhatTheyAllow) {
  // Interim settlement allowed: a stay in state 3 settles its new lines.
  SetParameter("ZYSFYXZTJS", "1");
  SeededVisit stay = Inpatient("401");
  stay.djzt = 3;
  SeedVisit(stay);
  // The three settlements use different invoice numbers, as a repeated one could be refused as a
  // duplicate before the switch under test matters.
  EXPECT_EQ(Settle(SettleRequest(stay, "FP401")).code, "1");
  // Review switch off (2): a refused review does not block.
  SeededVisit visit = Outpatient("402");
  visit.djzt = 2;
  visit.djms = "超过限价";
  SeedVisit(visit);
  // This test has not set SSJSSFQYSHLC yet, so the default of 2 applies.
  EXPECT_EQ(Settle(SettleRequest(visit, "FP402")).code, "1");
  // Review switch on (1) and the review passed (1).
  SetParameter("SSJSSFQYSHLC", "1");
  SeedVisit(Outpatient("403"));
  EXPECT_EQ(Settle(SettleRequest(Outpatient("403"), "FP403")).code, "1");
  ExpectAccountTotalsMatchClaims();
  ExpectClaimsWhole();
}

// A settlement that finds no parameter row inserts one with its default, here 0 and 2. The
// describing text goes to BZ for one parameter and to MEM for the other.
TEST_P(SettlementServiceTest, MissingParametersAreSeededWithTheirTexts) {
  SeedVisit(Inpatient("451"));
  ASSERT_EQ(Settle(SettleRequest(Inpatient("451"))).code, "1");
  EXPECT_EQ(Text("SELECT CSZ FROM GY_XTCS WHERE CSMC = 'ZYSFYXZTJS'"), "0");
  EXPECT_EQ(Text("SELECT BZ FROM GY_XTCS WHERE CSMC = 'ZYSFYXZTJS'"), "住院是否允许中途结算");
  EXPECT_EQ(Text("SELECT CSZ FROM GY_XTCS WHERE CSMC = 'SSJSSFQYSHLC'"), "2");
  EXPECT_EQ(Text("SELECT MEM FROM GY_XTCS WHERE CSMC = 'SSJSSFQYSHLC'"),
            "时时结算是否启用审核控制流程");
}

TEST_P(SettlementServiceTest, SecondSettlementIsRefusedAndSettlesOnce) {
  SeedVisit(Outpatient("501"));
  ASSERT_EQ(Settle(SettleRequest(Outpatient("501"), "FP501")).code, "1");
  // The same invoice again: the duplicate check refuses first.
  Answer same = Settle(SettleRequest(Outpatient("501"), "FP501"));
  // For an outpatient the message speaks of the invoice number alone; the inpatient wording also
  // names the inpatient number.
  EXPECT_EQ(same.msg, "已存在发票号码相同的报销单");
  // Another invoice number: nothing is left to settle.
  Answer other = Settle(SettleRequest(Outpatient("501"), "FP502"));
  // The new invoice number passes the duplicate check, but the first settlement has already taken
  // the visit's lines.
  EXPECT_EQ(other.msg, "当前结算的记录没有对应的费用明细，请确认已上传费用或未重复结算");
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE DJLSH = '501'"), 1);
  ExpectAccountTotalsMatchClaims();
}

TEST_P(SettlementServiceTest, VisitWithoutPreSettlementHeaderIsNotSettled) {
  // Lines uploaded, but the header is of the other visit type: the claim
  // would have no amounts, so the unit of work is rolled back.
  SeedVisit(Outpatient("601"));
  Exec("UPDATE NB_BXJL_YJS SET BXLX = 2 WHERE DJLSH = '601'");
  Answer a = Settle(SettleRequest(Outpatient("601")));
  EXPECT_EQ(a.code, "-1");
  EXPECT_EQ(a.msg, "当前结算的记录没有进行预结算，请先进行预结算");
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL"), 0);
  // The lines must be free of a claim number as well, so that the visit can be settled once its
  // header is right.
  EXPECT_EQ(Count("SELECT count(*) FROM NB_MZZLXMMX WHERE BXID > 0"), 0);
  ExpectAccountTotalsMatchClaims();
}

TEST_P(SettlementServiceTest, HostileAndMissingFieldsGetTheSystemsAnswers) {
  SeedVisit(Outpatient("701"));
  struct Case {
    const char* what;
    std::function<void(SettleFields&)> request;
    std::string msg;
  };
  const std::vector<Case> cases = {
      // Quotes in the serial are bound, not pasted: no such registration.
      {"sql in djid", [](SettleFields& f) { f.djid = "701' OR '1'='1"; },
       "诊疗信息数据中无此对应的登记流水号"},
      // A visit type that is no number reads as 0: no such registration.
      {"jzlx text", [](SettleFields& f) { f.jzlx = "abc"; }, "诊疗信息数据中无此对应的登记流水号"},
      {"year text", [](SettleFields& f) { f.year = "x"; }, "不在发票日期内(不允许发票)"},
      {"huge year", [](SettleFields& f) { f.year = "99999999999"; }, "不在发票日期内(不允许发票)"},
  };
  // Unlike the refusal test, request is called without a null check, so a case added here must
  // supply one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SettleFields f;
    f.djid = "701";
    c.request(f);
    Answer a = Settle(SettleRequest(f));
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, c.msg);
  }
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL"), 0);
  // A body without xmldata is the runtime error of the request.
  std::string in = "<Command serviceId=\"FybxJs_Zan\"><Body/></Command>";
  std::string out = "caller's";
  // A malformed body differs from a refusal: the call returns -1, leaves out as the caller had it,
  // and keeps the error in the service until it is taken.
  EXPECT_EQ(service().f_fyjs(in, out), -1);
  EXPECT_EQ(out, "caller's");
  EXPECT_TRUE(service().TakeRuntimeError().has_value());
}

// Sends both commands through is_execute, which wraps the answer in a command message. The
// settlement's XML therefore has to be unpacked from the reply before its claim number can feed
// the refund.
TEST_P(SettlementServiceTest, DispatchReachesTheSettlementAndTheRefund) {
  SeedVisit(Outpatient("801"));
  std::string in = SettleRequest(Outpatient("801"));
  std::string out;
  ASSERT_EQ(service().is_execute(in, out), 0);
  CommandMessage reply;
  ASSERT_TRUE(reply.ParseFromString(out).ok());
  EXPECT_EQ(reply.GetExtendHeader("msgType").value_or(""), "1");
  Answer settled = ParseAnswer(reply.GetMessage());
  ASSERT_EQ(settled.code, "1") << settled.msg;
  in = RefundRequest(std::stol(*settled.bxid), "FP001");
  ASSERT_EQ(service().is_execute(in, out), 0);
  ASSERT_TRUE(reply.ParseFromString(out).ok());
  EXPECT_EQ(ParseAnswer(reply.GetMessage()).msg, "执行成功！");
}

TEST_P(SettlementServiceTest, PrefixedCommandsAreForwardedOverTheBus) {
  // The test keeps its own pointer to the transport, so it can queue replies and inspect sent
  // messages after the bus has been handed over.
  auto transport = std::make_shared<InProcessTransport>();
  service().context().set_message_bus(MessageBus(transport));
  struct Case {
    const char* command;
    const char* forwarded_as;
    const char* msg_type;
  };
  // The prefix is cut off before sending, so Z1_GetPatient_Zan goes out as GetPatient_Zan. The
  // request carries msgType 2 in both cases, while the reply has 1 for the Z1_ command and 2 for
  // the Z2_ one.
  for (const Case& c : {Case{"Z1_GetPatient_Zan", "GetPatient_Zan", "1"},
                        Case{"Z2_GetData_Zan", "GetData_Zan", "2"}}) {
    SCOPED_TRACE(c.command);
    transport->QueueReplyBody("<xmldata code=\"1\" msg=\"远端\"/>", 1);
    std::string in = std::string("<Command serviceId=\"") + c.command +
                     "\" cmdType=\"Request\"><Body><xmldata a=\"1\"/></Body></Command>";
    std::string out;
    ASSERT_EQ(service().is_execute(in, out), 0);
    CommandMessage sent;
    ASSERT_TRUE(sent.ParseFromString(transport->sent().back()).ok());
    EXPECT_EQ(sent.service_id(), c.forwarded_as);
    EXPECT_EQ(sent.GetExtendHeader("msgType").value_or(""), "2");
    EXPECT_EQ(sent.GetMessage(), "<xmldata a=\"1\"/>");
    CommandMessage reply;
    ASSERT_TRUE(reply.ParseFromString(out).ok());
    EXPECT_EQ(reply.GetExtendHeader("msgType").value_or(""), c.msg_type);
    EXPECT_EQ(reply.GetMessage(), "<xmldata code=\"1\" msg=\"远端\"/>");
  }
  // A send that fails ends in the error reply.
  transport->QueueFailure("bus down");
  std::string in =
      "<Command serviceId=\"Z2_GetData_Zan\" cmdType=\"Request\"><Body><x/></Body></Command>";
  std::string out;
  // A failed send still returns 0; the failure is visible only in the reply's code and message.
  ASSERT_EQ(service().is_execute(in, out), 0);
  CommandMessage reply;
  ASSERT_TRUE(reply.ParseFromString(out).ok());
  Answer error = ParseAnswer(reply.GetMessage());
  EXPECT_EQ(error.code, "-1");
  EXPECT_NE(error.msg.find("bus down"), std::string::npos) << error.msg;
}

// Calls f_updatezhfy directly with a hand-made claim, first with type 4 and then with type 1, to
// pin which account columns each type changes.
TEST_P(SettlementServiceTest, AccountUpdateOfOtherClaimTypesTouchesTheFamilyPairOnly) {
  Exec("INSERT INTO NB_BXJL (BXID, SJZYTS, KJZHJE) VALUES (950, '3', 2)");
  s_fybx_fyjs r;
  r.bxid = 950;
  r.zhnd = kYear;
  r.fyze = *Decimal::Parse("40.10");
  r.bxje = *Decimal::Parse("20.05");
  r.xzshje = Decimal(30);
  EXPECT_EQ(f_updatezhfy(check(), r, kFamily, kPerson, 4), 0);
  EXPECT_EQ(Amount("SELECT QTFYZE FROM NB_JTZH WHERE ICKH = 'F1'"), *Decimal::Parse("40.10"));
  EXPECT_EQ(Amount("SELECT QTBXJE FROM NB_JTZH WHERE ICKH = 'F1'"), *Decimal::Parse("20.05"));
  // The claim row holds a KJZHJE of 2, but type 4 must not take it off the person's balance.
  EXPECT_EQ(Amount("SELECT LXZH FROM NB_GRZH WHERE GRBH = 'P1'"), Decimal(500));
  // A NULL balance stays NULL; NULL totals count as 0.
  Exec("UPDATE NB_GRZH SET LXZH = NULL, MZFYZE = NULL");
  EXPECT_EQ(f_updatezhfy(check(), r, kFamily, kPerson, 1), 0);
  EXPECT_TRUE(Scalar("SELECT LXZH FROM NB_GRZH WHERE GRBH = 'P1'").is_null());
  EXPECT_EQ(Amount("SELECT MZFYZE FROM NB_GRZH WHERE GRBH = 'P1'"), *Decimal::Parse("40.10"));
}

// TEST_P only defines the tests; this line supplies the parameters they run with.
ZANQ_INSTANTIATE_DB_TEST(SettlementServiceTest);

}  // namespace
}  // namespace zanq::testing::claims
