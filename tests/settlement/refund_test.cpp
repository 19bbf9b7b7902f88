#include "settlement/refund.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/n_qelm_dll.h"
#include "schema/tables.h"
#include "settlement/settlement_fixture.h"

namespace zanq::testing::claims {
namespace {

class RefundServiceTest : public SettlementTest {
 protected:
  // Settles `visit` and returns the claim id.
  long SettledClaim(const SeededVisit& visit, const std::string& fphm = "FP001") {
    SeedVisit(visit);
    Answer a = Settle(SettleRequest(visit, fphm));
    EXPECT_EQ(a.code, "1") << a.msg;
    return a.bxid ? std::stol(*a.bxid) : 0;
  }
  long NegatedCopyOf(long bxid) {
    return Count("SELECT BXID FROM NB_BXJL WHERE BZ = ?",
                 {"(冲补偿ID号为:" + std::to_string(bxid) + "作废处理)"});
  }
};

// The amount columns of a claim table: its decimal columns with places,
// from the schema, less those that are no amount of the claim. A money
// column added to a claim table is then negated by the refund, or named
// here with the reason it is not.
std::vector<std::string> AmountColumns(const char* table) {
  // Per unit or ratio, copied as they are; or left NULL in the copy.
  const std::set<std::string> not_amounts = {
      "XMDJ",    "DJXE",    "ZFBL",    "FS",      // NB_XMMX: price, limit, ratio, doses
      "SHJE_FF", "BXJE_FF", "SFJE_BC", "KJZHJE",  // NB_BXJL: NULL in the negated copy
      "YJSFYZE"};
  std::vector<std::string> columns;
  const schema::TableDef* def = schema::FindTable(table);
  EXPECT_NE(def, nullptr) << table;
  if (def == nullptr) return columns;
  for (const schema::ColumnDef& c : def->columns) {
    if (c.kind == ColumnKind::kDecimal && c.scale > 0 && !not_amounts.count(std::string(c.name))) {
      columns.emplace_back(c.name);
    }
  }
  return columns;
}

// Every amount column of every claim table sums to zero over a claim and
// its negated copy.
void ExpectNegatedCopySumsToZero(RefundServiceTest* t, long bxid, long copy,
                                 const std::function<Decimal(const std::string&)>& sum) {
  struct Columns {
    const char* table;
    std::vector<std::string> columns;
  };
  const Columns tables[] = {
      {"NB_BXJL", AmountColumns("NB_BXJL")},           {"NB_BXJL2", AmountColumns("NB_BXJL2")},
      {"NB_BXJL_QT", AmountColumns("NB_BXJL_QT")},     {"NB_XMMX", AmountColumns("NB_XMMX")},
      {"NB_BXJL_SFXM", AmountColumns("NB_BXJL_SFXM")},
  };
  // The columns the settlement fills: the list is not empty by accident.
  EXPECT_EQ(tables[0].columns.size(), 25u);
  for (const Columns& c : tables) {
    for (const std::string& column : c.columns) {
      SCOPED_TRACE(std::string(c.table) + "." + column);
      const std::string ids = std::to_string(bxid) + ", " + std::to_string(copy);
      EXPECT_EQ(sum("SELECT sum(" + std::string(column) + ") FROM " + c.table + " WHERE BXID IN (" +
                    ids + ")"),
                Decimal());
      if (std::string(column) == "ZJBCJE") continue;  // 0 at settlement
      EXPECT_NE(sum("SELECT sum(" + std::string(column) + ") FROM " + c.table +
                    " WHERE BXID = " + std::to_string(bxid)),
                Decimal())
          << "the fixture should give this column an amount";
    }
  }
  (void)t;
}

TEST_P(RefundServiceTest, OutpatientRefundWritesTheNegatedClaimAndClosesTheVisit) {
  const long bxid = SettledClaim(Outpatient("101"));
  // A line uploaded after the settlement is removed with the claim's lines.
  Exec("INSERT INTO NB_MZZLXMMX (DJLSH, JZXH, ZJE) VALUES ('101', 9, 5)");
  Answer a = Refund(RefundRequest(bxid, "FP001"));
  ASSERT_EQ(a.code, "1") << a.msg;
  EXPECT_EQ(a.msg, "执行成功！");
  EXPECT_FALSE(a.bxid.has_value());
  const long copy = NegatedCopyOf(bxid);
  ASSERT_GT(copy, bxid);
  EXPECT_EQ(copy, Count("SELECT VALUE FROM GY_IDENTITY WHERE TNAME = 'NB_BXJL'"));
  ExpectNegatedCopySumsToZero(this, bxid, copy,
                              [this](const std::string& sql) { return Amount(sql); });
  // Both claims are marked; the copy keeps the status and the descriptive
  // columns, takes the operator and time of the cancellation.
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE GLZF = 1 AND BXZT = 4"), 2);
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL c JOIN NB_BXJL o ON o.BXID = ? "
                  "WHERE c.BXID = ? AND c.DJLSH = o.DJLSH AND c.BXFS = o.BXFS AND "
                  "c.KSMC = o.KSMC AND c.DJRQ = o.DJRQ AND c.DJR = o.DJR AND c.QTBXBC = -o.QTBXBC "
                  "AND c.CZY = 'op2' AND c.SHR = 'op2' AND c.JBR = 'op2' AND c.CZRQ = c.ZFRQ "
                  "AND c.BXRQ = c.ZFRQ AND c.SHSJ = c.ZFRQ AND c.PZ IS NULL AND "
                  "c.KJZHJE IS NULL AND c.GXFY IS NULL",
                  {bxid, copy}),
            1);
  EXPECT_EQ(Count("SELECT count(*) FROM NB_XMMX WHERE BXID = ? AND INAME IS NULL", {copy}), 2);
  EXPECT_EQ(Text("SELECT YLHM FROM NB_BXJL2 WHERE BXID = ?", {copy}), "FP001");
  // The visit is cancelled and its lines gone.
  EXPECT_EQ(Count("SELECT DJZT FROM NB_MZZLINFO WHERE DJLSH = '101'"), 4);
  EXPECT_EQ(Count("SELECT count(*) FROM NB_MZZLXMMX WHERE DJLSH = '101'"), 0);
  // The accounts are back where they started, counts included.
  EXPECT_EQ(Amount("SELECT MZFYZE FROM NB_GRZH WHERE GRBH = 'P1'"), Decimal(100));
  EXPECT_EQ(Amount("SELECT MZZLCS FROM NB_GRZH WHERE GRBH = 'P1'"), Decimal(2));
  EXPECT_EQ(Amount("SELECT MZBXJE FROM NB_JTZH WHERE ICKH = 'F1'"), Decimal(500));
  ExpectAccountTotalsMatchClaims();
  ExpectClaimsWhole();
  EXPECT_EQ(Count("SELECT count(*) FROM zudu_zez.LOG_BAKE WHERE JYB LIKE '%ReSaveFybx_Zan%'"), 1);
}

TEST_P(RefundServiceTest, InpatientRefundTakesTheStayOffButNotTheDeduction) {
  const long bxid = SettledClaim(Inpatient("201"));
  Answer a = Refund(RefundRequest(bxid, "FP001"));
  ASSERT_EQ(a.code, "1") << a.msg;
  EXPECT_EQ(Count("SELECT DJZT FROM NB_ZYZLINFO WHERE DJLSH = '201'"), 4);
  EXPECT_EQ(Count("SELECT count(*) FROM NB_ZYZLXMMX WHERE DJLSH = '201'"), 0);
  EXPECT_EQ(Amount("SELECT LJZYTS FROM NB_GRZH WHERE GRBH = 'P1'"), Decimal(4));
  EXPECT_EQ(Amount("SELECT ZYZLCS FROM NB_GRZH WHERE GRBH = 'P1'"), Decimal(1));
  EXPECT_EQ(Amount("SELECT LJZYCS FROM NB_JTZH WHERE ICKH = 'F1'"), Decimal(1));
  EXPECT_EQ(Amount("SELECT LXZH FROM NB_GRZH WHERE GRBH = 'P1'"), *Decimal::Parse("492.5"));
  EXPECT_EQ(Text("SELECT SJZYTS FROM NB_BXJL WHERE BXID = ?", {NegatedCopyOf(bxid)}), "12");
  ExpectAccountTotalsMatchClaims();
  ExpectClaimsWhole();
}

TEST_P(RefundServiceTest, EmptyInvoiceIsRefusedBeforeConnecting) {
  const long logs = Count("SELECT count(*) FROM zudu_zez.LOG_BAKE");
  Answer a = Refund(RefundRequest(1, ""));
  EXPECT_EQ(a.code, "-1");
  EXPECT_EQ(a.msg, "发票号码不能为空");
  EXPECT_EQ(Count("SELECT count(*) FROM zudu_zez.LOG_BAKE"), logs);
  // A request without the body node is the runtime error, as for any service.
  std::string in = "<Command><Body/></Command>";
  std::string out = "caller's";
  EXPECT_EQ(service().f_resavefybx(in, out), -1);
  EXPECT_EQ(out, "caller's");
  EXPECT_TRUE(service().TakeRuntimeError().has_value());
}

// The refusals of steps 4 to 11, each in its order, each writing nothing.
TEST_P(RefundServiceTest, RefusalsComeInTheirOrderAndWriteNothing) {
  struct Case {
    const char* what;
    SeededVisit visit;
    std::function<void(long bxid)> setup;
    std::string invoice = "FP001";
    std::function<std::string(long bxid)> msg;
  };
  const std::vector<Case> cases = {
      // The invoice's claim lies in another account year, although the id is valid.
      {"other year", Outpatient("301"), [this](long) { Exec("UPDATE NB_BXJL SET ZHND = 2023"); },
       "FP001", [](long) { return std::string("不存在发票号码为FP001的报销单"); }},
      {"unknown invoice", Outpatient("302"), nullptr, "FP999",
       [](long) { return std::string("不存在发票号码为FP999的报销单"); }},
      // An inpatient claim while the person has an open admission.
      {"open admission", Inpatient("303"),
       [this](long) {
         Exec(
             "INSERT INTO NB_ZYZLINFO (DJLSH, ICKH, GRBH, ZHND, JGMC, DJZT) VALUES "
             "('399', 'F1', 'P1', 2024, 'H1', 0)");
       },
       "FP001",
       [](long) {
         return std::string(
             "该病人已经进行入院登记，请先取消这次登记记录再退费，已登记的医院名称为：第一人民医院,"
             "登记流水号为：399.");
       }},
      // A later live claim of the person, with inpatient accumulation by year.
      {"later claims", Inpatient("304"),
       [this](long) {
         SetParameter("ZYBCANLJ", "1");
         Exec(
             "INSERT INTO NB_BXJL (BXID, ZHND, ICKH, GRBH, BXLX, BXZT, KSMC, DJRQ) VALUES "
             "(880, 2024, 'F1', 'P1', 2, 4, '1', ?)",
             {*DateTime::FromCivil({2030, 1, 1})});
         Exec(
             "INSERT INTO NB_BXJL (BXID, ZHND, ICKH, GRBH, BXLX, BXZT, KSMC, DJRQ) VALUES "
             "(881, 2024, 'F1', 'P1', 2, 1, '1', ?)",
             {*DateTime::FromCivil({2030, 1, 2})});
       },
       "FP001",
       [this](long bxid) {
         const std::string when = Text("SELECT DJRQ FROM NB_BXJL WHERE BXID = ?", {bxid});
         return "该病人有登记时间在" + when.substr(0, 19) +
                "之后的补偿记录，若恢复该条记录则会影响流水号为880,881的补偿记录中数据的准确性。"
                "\r\n建议通过以下方法进行恢复：先恢复流水号为880,881的补偿记录到初始状态，"
                "然后再恢复该条记录。\r\n请在管理员协助下进行操作。";
       }},
      // Voiding an inpatient claim needs the office's approval when switched on.
      {"approval", Inpatient("305"), [this](long) { SetParameter("ZFYJSYYBCD", "1"); }, "FP001",
       [](long) {
         return std::string(
             "该补偿单需要合管办审核同意才能作废处理，请联系合管办对该补偿单进行作废审核！");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* table : {"NB_BXJL", "NB_BXJL2", "NB_BXJL_QT", "NB_XMMX", "NB_BXJL_SFXM",
                              "NB_ZYZLINFO", "NB_MZZLINFO", "NB_ZYZLXMMX", "NB_MZZLXMMX",
                              "NB_BXJL_YJS", "NB_BXJL_QT_YJS", "NB_BXJL_SFXM_YJS"}) {
      Exec(std::string("DELETE FROM ") + table);
    }
    Exec("DELETE FROM GY_XTCS WHERE CSMC <> 'ZXND'");
    const long bxid = SettledClaim(c.visit);
    if (c.setup) c.setup(bxid);
    const long claims = Count("SELECT count(*) FROM NB_BXJL");
    const std::string expected = c.msg(bxid);
    Answer a = Refund(RefundRequest(bxid, c.invoice));
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, expected);
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL"), claims);
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE GLZF = 1"), 0);
  }
}

// Hostile values of each field a refund reads: each gets an answer with a
// code and a message, and none cancels anything.
TEST_P(RefundServiceTest, HostileFieldsCancelNothing) {
  const long bxid = SettledClaim(Outpatient("501"), "FP501");
  auto request = [&](const std::string& attributes) {
    return "<Command serviceId=\"ReSaveFybx_Zan\"><Body><xmldata operator=\"op\" " + attributes +
           "/></Body></Command>";
  };
  const std::string id = std::to_string(bxid);
  const std::string rest = " cardid=\"K1\" Year=\"2024\" yybh=\"H1\"";
  const std::string unknown = "不存在发票号码为FP501的报销单";
  struct Case {
    const char* what;
    std::string attributes;
    std::string msg;
  };
  const std::vector<Case> cases = {
      {"invoice missing", "bxid=\"" + id + "\"" + rest, "发票号码不能为空"},
      {"invoice blank", "invoiceId=\"   \" bxid=\"" + id + "\"" + rest, "发票号码不能为空"},
      {"invoice with SQL", "invoiceId=\"FP501' OR '1'='1\" bxid=\"" + id + "\"" + rest,
       "不存在发票号码为FP501' OR '1'='1的报销单"},
      {"claim id missing", "invoiceId=\"FP501\"" + rest, unknown},
      {"claim id empty", "invoiceId=\"FP501\" bxid=\"\"" + rest, unknown},
      {"claim id negative", "invoiceId=\"FP501\" bxid=\"-" + id + "\"" + rest, unknown},
      {"claim id not a number", "invoiceId=\"FP501\" bxid=\"x" + id + "\"" + rest, unknown},
      {"claim id beyond 32 bits", "invoiceId=\"FP501\" bxid=\"4294967297\"" + rest, unknown},
      {"hospital missing", "invoiceId=\"FP501\" bxid=\"" + id + "\" cardid=\"K1\" Year=\"2024\"",
       unknown},
      {"hospital huge",
       "invoiceId=\"FP501\" bxid=\"" + id + "\" cardid=\"K1\" yybh=\"" + std::string(1 << 16, 'H') +
           "\"",
       unknown},
      {"card huge",
       "invoiceId=\"FP501\" bxid=\"" + id + "\" yybh=\"H1\" cardid=\"" + std::string(1 << 16, 'K') +
           "\"",
       unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = Refund(request(c.attributes));
    EXPECT_EQ(a.code, "-1");
    EXPECT_EQ(a.msg, c.msg);
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE GLZF = 1"), 0);
  }
  ExpectAccountTotalsMatchClaims();
}

TEST_P(RefundServiceTest, ASecondRefundAndARefundOfTheCopyAreRefused) {
  const long bxid = SettledClaim(Outpatient("401"));
  ASSERT_EQ(Refund(RefundRequest(bxid, "FP001")).code, "1");
  const std::string refused = "本张发票号码的补偿记录已有退费记录，无法再退费或作废";
  EXPECT_EQ(Refund(RefundRequest(bxid, "FP001")).msg, refused);
  EXPECT_EQ(Refund(RefundRequest(NegatedCopyOf(bxid), "FP001")).msg, refused);
  // A claim id that names no claim of this invoice: nothing to cancel.
  EXPECT_EQ(Refund(RefundRequest(77777, "FP001")).msg, "不存在发票号码为FP001的报销单");
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL"), 2);
  ExpectAccountTotalsMatchClaims();
}

TEST_P(RefundServiceTest, SwitchesAndClaimTypesLetThroughWhatTheyAllow) {
  // An outpatient claim with an open admission of the person is refunded.
  const long visit = SettledClaim(Outpatient("501"), "FP501");
  Exec(
      "INSERT INTO NB_ZYZLINFO (DJLSH, ICKH, GRBH, ZHND, JGMC, DJZT) VALUES "
      "('599', 'F1', 'P1', 2024, 'H1', 1)");
  EXPECT_EQ(Refund(RefundRequest(visit, "FP501")).code, "1");
  Exec("DELETE FROM NB_ZYZLINFO WHERE DJLSH = '599'");
  // With approval required: an outpatient claim needs none, an inpatient
  // claim passes once the office marked it.
  SetParameter("ZFYJSYYBCD", "1");
  const long visit2 = SettledClaim(Outpatient("502"), "FP502");
  EXPECT_EQ(Refund(RefundRequest(visit2, "FP502")).code, "1");
  const long stay = SettledClaim(Inpatient("503"), "FP503");
  Exec("UPDATE NB_BXJL SET PZ = '允许作废' WHERE BXID = ?", {stay});
  EXPECT_EQ(Refund(RefundRequest(stay, "FP503")).code, "1");
  // A later claim counts only with accumulation by year (default 0).
  const long early = SettledClaim(Outpatient("504"), "FP504");
  Exec(
      "INSERT INTO NB_BXJL (BXID, ZHND, ICKH, GRBH, BXLX, BXZT, KSMC, DJRQ) VALUES "
      "(890, 2024, 'F1', 'P1', 1, 4, '1', ?)",
      {*DateTime::FromCivil({2030, 1, 1})});
  EXPECT_EQ(Refund(RefundRequest(early, "FP504")).code, "1");
  Exec("DELETE FROM NB_BXJL WHERE BXID = 890");
  ExpectAccountTotalsMatchClaims();
  ExpectClaimsWhole();
}

TEST_P(RefundServiceTest, AccountReversalOnItsOwn) {
  // Not settled (status other than 4): nothing taken off, success.
  Exec(
      "INSERT INTO NB_BXJL (BXID, BXLX, BXZT, ZJJE, ICKH, GRBH, ZHND) VALUES "
      "(960, 1, 97, 50, 'F1', 'P1', 2024)");
  EXPECT_EQ(f_zfbxjl(check(), 960), 1);
  EXPECT_EQ(Amount("SELECT MZFYZE FROM NB_GRZH WHERE GRBH = 'P1'"), Decimal(100));
  // Another claim type: the family's pair only; NULL amounts count as 0.
  Exec(
      "INSERT INTO NB_BXJL (BXID, BXLX, BXZT, ZJJE, ICKH, GRBH, ZHND) VALUES "
      "(961, 3, 4, 50, 'F1', 'P1', 2024)");
  EXPECT_EQ(f_zfbxjl(check(), 961), 1);
  EXPECT_EQ(Amount("SELECT QTFYZE FROM NB_JTZH WHERE ICKH = 'F1'"), Decimal(-50));
  EXPECT_EQ(Amount("SELECT QTBXJE FROM NB_JTZH WHERE ICKH = 'F1'"), Decimal(0));
  // A case-group claim of type 4, which settlement never added: nothing.
  Exec(
      "INSERT INTO NB_BXJL (BXID, BXLX, BXZT, ZJJE, ICKH, GRBH, ZHND) VALUES "
      "(963, 4, 4, 70, 'F1', 'P1', 2024)");
  EXPECT_EQ(f_zfbxjl(check(), 963), 1);
  EXPECT_EQ(Amount("SELECT QTFYZE FROM NB_JTZH WHERE ICKH = 'F1'"), Decimal(-50));
  // A failing statement rolls the reversal back.
  Exec(
      "INSERT INTO NB_BXJL (BXID, BXLX, BXZT, ZJJE, ICKH, GRBH, ZHND) VALUES "
      "(962, 1, 4, 50, 'F1', 'P1', 2024)");
  check().set_statement_hook([](std::string_view sql) {
    return sql.find("UPDATE NB_GRZH") != std::string_view::npos ? Status::Error("injected")
                                                                : Status::Ok();
  });
  EXPECT_EQ(f_zfbxjl(check(), 962), -1);
  check().set_statement_hook(nullptr);
  EXPECT_EQ(Amount("SELECT MZFYZE FROM NB_JTZH WHERE ICKH = 'F1'"), Decimal(1000));
}

ZANQ_INSTANTIATE_DB_TEST(RefundServiceTest);

}  // namespace
}  // namespace zanq::testing::claims
