// The catalog services: drug, service item and disease downloads with the
// self-pay ratios, the hospital's mapping (upload and read-back) and the
// daily reconciliation.

#include <gtest/gtest.h>

#include "core/message_bus.h"
#include "core/n_qelm_dll.h"
#include "core/request_methods.h"
#include "platform/xml/xml_document.h"
#include "settlement/catalog_ratios.h"
#include "support/service_fixture.h"

namespace zanq {
namespace {

using testing::ServiceTest;

// The attributes and children are pasted in as raw XML, so callers must escape their own quotes
// and pass well-formed text. Without children the xmldata element is empty, which the upload test
// uses to provoke the missing MLData refusal.
std::string Request(const std::string& attributes, const std::string& children = "") {
  return "<Command serviceId=\"x\" cmdType=\"Request\"><Body><xmldata " + attributes + ">" +
         children + "</xmldata></Body></Command>";
}

// Tests seed tables through the helpers below, then either load CatalogRatios directly or send a
// request through Call and inspect the reply document. Hospital H1 of class A exists in every
// test; H9 is never inserted and serves as the unknown hospital.
class CatalogServicesTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before any statement is run.
    if (IsSkipped() || HasFatalFailure()) return;
    // The class A given here is what the JGLB part of a plan condition is matched against when a
    // request names H1. Changing it would change which ratios the catalog downloads report.
    Exec("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB) VALUES ('H1', 'first', 'A')");
  }

  // Factors of policy 1, in the order given.
  void Factors(std::initializer_list<const char*> factors) {
    // A factor needs two rows: its definition and its link to policy 1. Both follow the argument
    // order, which lets a test check that the ratios do not depend on it.
    for (const char* f : factors) {
      Exec("INSERT INTO NB_BCFAXGYSB (XGYS, XSKZ) VALUES (?, 1)", {f});
      Exec("INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (1, ?)", {f});
    }
  }
  // The condition is a list of "FACTOR:value;" pairs, and an empty string sets no condition. Every
  // plan belongs to policy 1 and year 2024.
  void Plan(const char* csfabh, const char* condition) {
    Exec("INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH, CSFALJBD) VALUES (1, 2024, ?, ?)",
         {csfabh, condition});
  }
  // Ratio and limit are passed as text and parsed to Decimal, so 0.1 is bound exactly. The parse
  // result is dereferenced unchecked, so both must be valid decimal literals.
  void Ratio(const char* item, int kind, const char* csfabh, const char* zfbl, int xetype = 0,
             const char* xe = "0") {
    Exec("INSERT INTO NB_SFMXZFBL (XMXH, XMLX, CSFABH, ZFBL, XETYPE, XE) VALUES (?, ?, ?, ?, ?, ?)",
         {item, kind, csfabh, *Decimal::Parse(zfbl), xetype, *Decimal::Parse(xe)});
  }
  // Plans for class A and B, outpatient and inpatient; plan A0 (class B)
  // sorts first.
  void StandardPlans() {
    // A0 carries the wrong class for H1 and sorts before the others, so a lookup that simply took
    // an item's first row would return its ratio, 0.3 in the ratio tests.
    Plan("A0", "JGLB:B;JZLX:2;");
    Plan("A1", "JGLB:A;JZLX:1;");
    Plan("A2", "JGLB:A;JZLX:2;");
    Plan("A3", "");
  }

  // Takes the request by value because the service methods want a non-const reference, and tests
  // pass temporaries. The checks are EXPECT rather than ASSERT because gtest's fatal assertions
  // cannot be used in a function that returns a value.
  XmlDocument Call(int (n_qelm_dll::*method)(std::string&, std::string&), std::string in) {
    std::string out;
    // The return value is 1 for refused requests too. A refusal shows only in the reply's code and
    // msg, so callers must check those themselves.
    EXPECT_EQ((service().*method)(in, out), 1);
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadXml(out).ok()) << out;
    // Each method has to leave the service disconnected when it returns, on refusals as well as on
    // success.
    EXPECT_FALSE(service().sqlca().connected());
    return doc;
  }
  // The "?" fallback keeps a missing attribute distinct from an empty one when a comparison fails.
  static std::string Code(const XmlDocument& d) {
    return d.document_element().GetAttribute("code").value_or("?");
  }
  static std::string Msg(const XmlDocument& d) {
    return d.document_element().GetAttribute("msg").value_or("?");
  }
  // "ELEMENT=data,..." of one result row.
  static std::string RowText(const XmlNode& row, std::initializer_list<const char*> names) {
    // An empty value prints as "TYMC=" while a missing data attribute prints as "TYMC=?", so
    // expectations can tell the two apart.
    std::string out;
    for (const char* n : names) {
      if (!out.empty()) out += ",";
      out += std::string(n) + "=" + row.child_element(n).GetAttribute("data").value_or("?");
    }
    return out;
  }
};

TEST_P(CatalogServicesTest, RatiosTakeEveryFactorConditionWhateverItsOrder) {
  Factors({"JZLX", "JGLB"});  // JZLX first: the inpatient filter must still see JGLB
  StandardPlans();
  Ratio("D1", 1, "A0", "0.3");
  Ratio("D1", 1, "A1", "0.1", 1, "10");
  Ratio("D1", 1, "A2", "0.2", 2, "50");
  // Plan A3 has no conditions, so this row would fit both visit types and bring in 0.9 if the kind
  // were not part of the selection.
  Ratio("D1", 2, "A3", "0.9");  // another kind: not a drug ratio
  Ratio("D2", 1, "A0", "0.3");  // fits neither filter of class A
  Ratio("D3", 1, "A3", "0.05");
  Ratio("D4  ", 1, "A1", "0.4");  // trailing blanks do not count
  // Loads kind 1 for class A once; the lookups by item code below all use this one result.
  Result<CatalogRatios> ratios = CatalogRatios::Load(check(), 1, "A");
  ASSERT_TRUE(ratios.ok()) << ratios.error();
  struct Case {
    const char* item;
    const char* mzzfbl;
    const char* zfbl;
    const char* xe;
    int64_t xetype;
  };
  // D1 has a limit on both fitting rows: 10 of type 1 on A1 and 50 of type 2 on A2. The inpatient
  // row supplies the reported limit, so 50 and 2 are expected.
  const Case cases[] = {
      {"D1", "0.1", "0.2", "50", 2},   // outpatient A1, inpatient A2 (not A0 of class B)
      {"D2", "0", "0", "0", 0},        // nothing fits: zeros
      {"D3", "0.05", "0.05", "0", 0},  // a row without conditions fits both
      {"D4", "0.4", "0", "0", 0},      // an outpatient row only
      {"D9", "0", "0", "0", 0},        // no rows at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    CatalogItemRatios r = ratios->For(c.item);
    EXPECT_EQ(r.mzzfbl, *Decimal::Parse(c.mzzfbl));
    EXPECT_EQ(r.zfbl, *Decimal::Parse(c.zfbl));
    EXPECT_EQ(r.xe, *Decimal::Parse(c.xe));
    EXPECT_EQ(r.xetype, c.xetype);
  }
}

// With only JGLB registered as a factor, the JZLX part of a plan condition no longer restricts
// anything. D1's A2 row, written for inpatients, therefore gives 0.2 for both visit types, while
// A0 is still excluded by its class.
TEST_P(CatalogServicesTest, WithoutAVisitFactorTheInpatientRatioIsTheOutpatientOne) {
  Factors({"JGLB"});
  StandardPlans();
  Ratio("D1", 1, "A0", "0.3");
  Ratio("D1", 1, "A2", "0.2");
  Ratio("S1", 2, "A1", "0.1");  // a service item: kind 2 only
  Result<CatalogRatios> drugs = CatalogRatios::Load(check(), 1, "A");
  ASSERT_TRUE(drugs.ok()) << drugs.error();
  EXPECT_EQ(drugs->For("D1").mzzfbl, *Decimal::Parse("0.2"));
  EXPECT_EQ(drugs->For("D1").zfbl, *Decimal::Parse("0.2"));
  // S1 exists only under kind 2, so the drug ratios answer with zero instead of failing. The same
  // code looked up in the kind 2 set below gives 0.1.
  EXPECT_EQ(drugs->For("S1").zfbl, Decimal());
  Result<CatalogRatios> items = CatalogRatios::Load(check(), 2, "A");
  ASSERT_TRUE(items.ok()) << items.error();
  EXPECT_EQ(items->For("S1").zfbl, *Decimal::Parse("0.1"));
}

TEST_P(CatalogServicesTest, DrugCatalogRowsLimitsAndVersions) {
  Factors({"JGLB", "JZLX"});
  StandardPlans();
  // Ten drugs of V1 and two of V2 make the expected counts tell the filters apart: 12 for all
  // rows, 2 for those newer than V1.
  for (int i = 1; i <= 12; ++i) {
    char code[16];  // room for any int: gcc checks the width at -O1
    // The zero padding makes text order equal to numeric order, so D01 and D02 are the first two
    // rows checked by position below.
    std::snprintf(code, sizeof code, "D%02d", i);
    Exec(
        "INSERT INTO NB_YPML (YPXH, YPMC, BCXMDL, YPJX, NBBH, VERSION) VALUES (?, ?, 'X', 'J',"
        " 'N', ?)",
        {code, std::string("drug ") + code, i <= 10 ? "V1" : "V2"});
  }
  Ratio("D01", 1, "A1", "0.1");
  Ratio("D01", 1, "A2", "0.2");
  struct Case {
    const char* what;
    std::string attributes;
    size_t rows;
  };
  // In the last case the whole quoted text is compared as a version. It sorts after "V1" and
  // before "V2", so only the two V2 drugs are newer. Were it spliced into the statement, the OR
  // would match all 12.
  const Case cases[] = {
      {"no row limit", "", 12},
      {"row 0 means all", "row=\"0\"", 12},
      {"row empty means all", "row=\"\"", 12},
      {"first ten", "row=\"10\"", 10},
      {"newer than V1", "downtype=\"2\" version=\"V1\"", 2},
      {"downtype 2 without version: all", "downtype=\"2\"", 12},
      {"downtype 1 ignores the version", "downtype=\"1\" version=\"V1\"", 12},
      {"a version quote stays a value", "downtype=\"2\" version=\"V1' OR '1'='1\"", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmlDocument d =
        Call(&n_qelm_dll::f_getypml, Request("operator=\"op\" yybh=\"H1\" " + c.attributes));
    ASSERT_EQ(Code(d), "1") << Msg(d);
    EXPECT_EQ(Msg(d), "执行成功");
    EXPECT_EQ(d.SelectNodes("//result/row").length(), c.rows);
  }
  XmlDocument d = Call(&n_qelm_dll::f_getypml, Request("operator=\"op\" yybh=\"H1\""));
  XmlNodeList rows = d.SelectNodes("//result/row");
  ASSERT_EQ(rows.length(), 12u);
  // The reply renames columns: YPLX is filled from BCXMDL, YPSX from YPJX and XYBBH from NBBH.
  // Ratios are written with four decimals.
  EXPECT_EQ(RowText(rows.item(0), {"YPXH", "YPLX", "YPSX", "XYBBH", "MZZFBL", "ZFBL", "VERSION"}),
            "YPXH=D01,YPLX=X,YPSX=J,XYBBH=N,MZZFBL=0.1000,ZFBL=0.2000,VERSION=V1");
  // The drug after one with ratios has none of its own: zeros, not D01's.
  EXPECT_EQ(RowText(rows.item(1), {"YPXH", "MZZFBL", "ZFBL", "TYMC"}),
            "YPXH=D02,MZZFBL=0.0000,ZFBL=0.0000,TYMC=");
  // Pins the number of elements in a row, so adding or dropping a reply column has to be reflected
  // here.
  EXPECT_EQ(rows.item(0).child_nodes().length(), 13u);

  // Text that is not a number is refused and echoed, unlike an empty row attribute, which means no
  // limit.
  d = Call(&n_qelm_dll::f_getypml, Request("operator=\"op\" yybh=\"H1\" row=\"ten\""));
  EXPECT_EQ(Code(d), "-1");
  EXPECT_EQ(Msg(d), "无效的下载行数(row):ten");
  d = Call(&n_qelm_dll::f_getypml,
           Request("operator=\"op\" yybh=\"H1\" downtype=\"2\" version=\"V9\""));
  EXPECT_EQ(Code(d), "-1");
  // An empty result counts as a refusal. The message goes on with the SELECT statement, so only
  // its beginning is compared: rfind with position 0 can match nowhere but at the start.
  EXPECT_EQ(Msg(d).rfind("数据窗口中无数据行！SELECT", 0), 0u) << Msg(d);
}

TEST_P(CatalogServicesTest, ServiceCatalogCarriesPriceLimitAndRatios) {
  Factors({"JGLB", "JZLX"});
  StandardPlans();
  Exec(
      "INSERT INTO NB_YLSF (FYXH, FYMC, FYDW, JG, NBBH, VERSION) VALUES ('S1', 'x-ray', 'time',"
      " 12.5, 'N1', 'V1')");
  // S1 has only an outpatient row. Its limit of 30, type 1, is still reported although the
  // inpatient ratio stays zero, so the outpatient limit stands when no inpatient row fits.
  Ratio("S1", 2, "A1", "0.15", 1, "30");
  XmlDocument d = Call(&n_qelm_dll::f_getfyml, Request("operator=\"op\" yybh=\"H1\""));
  ASSERT_EQ(Code(d), "1") << Msg(d);
  XmlNode row = d.SelectSingleNode("//result/row");
  EXPECT_EQ(RowText(row, {"FYXH", "FYDJ", "XYBBH", "XE", "XETYPE", "ZFBL", "MZZFBL", "VERSION"}),
            "FYXH=S1,FYDJ=12.5000,XYBBH=N1,XE=30.00,XETYPE=1,ZFBL=0.0000,MZZFBL=0.1500,"
            "VERSION=V1");
}

TEST_P(CatalogServicesTest, DiseaseCodesBetweenTheBounds) {
  // 50000 sits exactly on the default upper bound and must be included; 60000 lies beyond it and
  // must not appear.
  for (int code : {1, 10, 50, 50000, 60000}) {
    Exec("INSERT INTO GY_JBBM (CODE, ICD10, NAME, PYDM) VALUES (?, ?, 'n', 'p')",
         {code, "I" + std::to_string(code)});
  }
  struct Case {
    const char* what;
    std::string attributes;
    const char* codes;
  };
  // When row1 exceeds row2, both bounds fall back to the defaults; they are not swapped. A missing
  // row1 alone falls back to 1 and leaves row2 in force.
  const Case cases[] = {
      {"defaults 1 to 50000", "", "1,10,50,50000"},
      {"10 to 50", "row1=\"10\" row2=\"50\"", "10,50"},
      {"row1 above row2: the defaults", "row1=\"50\" row2=\"10\"", "1,10,50,50000"},
      {"only row2", "row2=\"10\"", "1,10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmlDocument d = Call(&n_qelm_dll::f_getjbcode, Request("operator=\"op\" " + c.attributes));
    ASSERT_EQ(Code(d), "1") << Msg(d);
    std::string codes;
    // The codes are joined in reply order, so the comparison checks the ascending order as well as
    // the selection.
    for (const XmlNode& row : d.SelectNodes("//result/row")) {
      if (!codes.empty()) codes += ",";
      codes += row.child_element("CODE").GetAttribute("data").value_or("?");
    }
    EXPECT_EQ(codes, c.codes);
  }
  // The whole attribute must be numeric. A leading 1 followed by other text is refused rather than
  // read as 1.
  XmlDocument d = Call(&n_qelm_dll::f_getjbcode, Request("operator=\"op\" row1=\"1 OR 1=1\""));
  EXPECT_EQ(Code(d), "-1");
  EXPECT_EQ(Msg(d), "无效的编码范围(row1):1 OR 1=1");
}

TEST_P(CatalogServicesTest, UploadKeepsAnUnchangedRowAndResetsAChangedOne) {
  auto upload = [&](const std::string& items, const std::string& type = "1") {
    return Call(&n_qelm_dll::f_uploaddzml,
                Request("operator=\"op\" yybh=\"H1\" type=\"" + type + "\"",
                        "<MLData>" + items + "</MLData>"));
  };
  const std::string item1 =
      "<item iCode=\"I1\" iNamety=\"g\" iName=\"n1\" spec=\"s\" oCode=\"D1\" Price=\"2.5\"/>";
  const std::string item2 =
      "<item iCode=\"I2\" iNamety=\"g\" iName=\"n2\" spec=\"s\" oCode=\"D2\" Price=\"3\"/>";
  XmlDocument d = upload(item1 + item2);
  ASSERT_EQ(Code(d), "1") << Msg(d);
  EXPECT_EQ(Msg(d), "操作成功");
  // Approves both rows directly in the table. Without this the next upload could not show whether
  // it keeps an approval, because a row reset by an upload has SHZT 0.
  Exec("UPDATE NB_YYMLDATA SET SHZT = 1");

  // The same again: one row each, still approved.
  d = upload(item1 + item2);
  EXPECT_EQ(Code(d), "1");
  EXPECT_EQ(Scalar("SELECT count(*) FROM NB_YYMLDATA").as_integer(), 2);
  EXPECT_EQ(Scalar("SELECT count(*) FROM NB_YYMLDATA WHERE SHZT = 1").as_integer(), 2);

  // Only the price changes: the row is replaced and waits for approval.
  d = upload(
      "<item iCode=\"I1\" iNamety=\"g\" iName=\"n1\" spec=\"s\" oCode=\"D1\""
      " Price=\"2.75\"/>");
  EXPECT_EQ(Code(d), "1");
  EXPECT_EQ(Scalar("SELECT SHZT FROM NB_YYMLDATA WHERE ICODE = 'I1'").as_integer(), 0);
  EXPECT_EQ(Scalar("SELECT count(*) FROM NB_YYMLDATA WHERE ICODE = 'I1'").as_integer(), 1);
  // I2 was not in the last upload and keeps its approval, so an upload touches only the items it
  // names and does not replace the hospital's whole mapping.
  EXPECT_EQ(Scalar("SELECT SHZT FROM NB_YYMLDATA WHERE ICODE = 'I2'").as_integer(), 1);

  // Bad items fail by name; the good one between them is stored.
  d = upload(
      "<item iCode=\"B1\" oCode=\"D1\" Price=\"cheap\"/>"
      "<item iCode=\"G1\" oCode=\"D1\" Price=\"1\"/>"
      "<item iCode=\"B2\" oCode=\"D1\" Price=\"-1\"/>"
      "<item iCode=\"B3\" oCode=\"" +
      std::string(31, 'x') + "\" Price=\"1\"/>");
  // The code is -1 as soon as one item fails, yet G1 is stored. A failed reply therefore does not
  // mean that nothing was written; the message names the items that were left out, joined by "; ".
  EXPECT_EQ(Code(d), "-1");
  EXPECT_EQ(Msg(d),
            "操作失败:iCode B1: 价格不是数字(Price):cheap; iCode B2: 价格超出范围(Price):-1; "
            "iCode B3: value too long for NB_YYMLDATA.OCODE (at most 30 characters)");
  EXPECT_EQ(Scalar("SELECT count(*) FROM NB_YYMLDATA WHERE ICODE = 'G1'").as_integer(), 1);
  EXPECT_EQ(Scalar("SELECT count(*) FROM NB_YYMLDATA WHERE ICODE LIKE 'B%'").as_integer(), 0);

  struct Refusal {
    std::string request;
    const char* msg;
  };
  // These cover an unsupported type, a body without MLData and a hospital that is not registered.
  // Each changes one thing in an otherwise acceptable request.
  const Refusal refusals[] = {
      {Request("operator=\"op\" yybh=\"H1\" type=\"3\"", "<MLData>" + item1 + "</MLData>"),
       "无效的目录类型(type):3"},
      {Request("operator=\"op\" yybh=\"H1\" type=\"1\""), "MLData数据节点不存在，请检查数据包"},
      {Request("operator=\"op\" yybh=\"H9\" type=\"1\"", "<MLData>" + item1 + "</MLData>"),
       "该医疗机构不能登记，未列入定点医疗机构"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.msg);
    d = Call(&n_qelm_dll::f_uploaddzml, r.request);
    EXPECT_EQ(Code(d), "-1");
    EXPECT_EQ(Msg(d), r.msg);
  }
}

TEST_P(CatalogServicesTest, MappingReadBackWithNamesAndRatios) {
  Factors({"JGLB", "JZLX"});
  StandardPlans();
  Ratio("D1", 1, "A1", "0.1");
  // The limit of 8 belongs to the inpatient row, and the read-back reports it as xe beside both
  // ratios.
  Ratio("D1", 1, "A2", "0.2", 1, "8");
  Exec("INSERT INTO NB_YPML (YPXH, YPMC, YPGG) VALUES ('D1', 'aspirin', '10mg')");
  Exec(
      "INSERT INTO NB_YYMLDATA (YYBH, MLTYPE, ICODE, INAME, OCODE, SHZT) VALUES"
      " ('H1', 1, 'I1', 'n', 'D1', 1)");
  // D7 has no catalog row and SHZT is not given. The item must still be listed, with an empty
  // oName and ocheck 0, so a missing catalog entry must not drop a mapping.
  Exec(
      "INSERT INTO NB_YYMLDATA (YYBH, MLTYPE, ICODE, INAME, OCODE) VALUES"
      " ('H1', 1, 'I2', 'n', 'D7')");
  Exec(
      "INSERT INTO NB_YYMLDATA (YYBH, MLTYPE, ICODE, INAME, OCODE) VALUES"
      " ('H2', 1, 'I3', 'n', 'D1')");  // another hospital's

  XmlDocument d = Call(&n_qelm_dll::f_getdzmlbyitem,
                       Request("operator=\"op\" yybh=\"H1\" type=\"1\" icode=\"All\""));
  ASSERT_EQ(Code(d), "1") << Msg(d);
  XmlNodeList items = d.SelectNodes("//MItem/item");
  ASSERT_EQ(items.length(), 2u);
  std::string first;
  // Concatenating the attributes in document order makes the comparison pin their names, order and
  // number formats, not just their values.
  for (const XmlAttribute& a : items.item(0).attributes()) first += a.name + "=" + a.value + ";";
  EXPECT_EQ(first,
            "ocheck=1;oCode=D1;oName=aspirin;spec=10mg;zfbl=0.2000;mzzfbl=0.1000;xe=8.00;"
            "icode=I1;");
  EXPECT_EQ(items.item(1).GetAttribute("ocheck"), "0");
  EXPECT_EQ(items.item(1).GetAttribute("oName"), "");

  // I3 exists, but only for H2. Asking for it as H1 must give no data, which shows that a lookup
  // by code stays within the hospital.
  d = Call(&n_qelm_dll::f_getdzmlbyitem,
           Request("operator=\"op\" yybh=\"H1\" type=\"1\" icode=\"I3\""));
  EXPECT_EQ(Code(d), "-1");
  EXPECT_EQ(Msg(d), "对应的编码无数据!");
  d = Call(&n_qelm_dll::f_getdzmlbyitem,
           Request("operator=\"op\" yybh=\"H9\" type=\"1\" icode=\"all\""));
  EXPECT_EQ(Msg(d), "该医疗机构不能登记，未列入定点医疗机构");
}

TEST_P(CatalogServicesTest, ReconciliationListsTheClaimAndItsNegatedCopy) {
  struct Claim {
    int bxid;
    const char* zjje;
    const char* czy;
    DateTime bxrq;
  };
  // The times mark the edges of the day: for 2024-03-01 the claim at 23:59:59 belongs to it, and
  // the one at 00:00:00 on 2024-03-02 does not.
  const Claim claims[] = {
      {1, "100.5", "op1", *DateTime::Parse("2024-03-01 09:00:00")},
      {2, "-100.5", "op1", *DateTime::Parse("2024-03-01 23:59:59")},  // the negated copy
      {3, "20", "op1", *DateTime::Parse("2024-03-02 00:00:00")},      // the next day
  };
  // Serial and invoice numbers derive from the claim id: claim 1 becomes 101 and F1. Both amount
  // columns get the same value, so zjje and sbje agree in the reply.
  for (const Claim& c : claims) {
    Exec(
        "INSERT INTO NB_BXJL (BXID, DJLSH, GRBH, ZJJE, BXJE, BXZT, BXLX, BXFS, CZY, BXRQ)"
        " VALUES (?, ?, 'P1', ?, ?, 4, 1, 2, ?, ?)",
        {c.bxid, std::to_string(100 + c.bxid), *Decimal::Parse(c.zjje), *Decimal::Parse(c.zjje),
         c.czy, c.bxrq});
    // The claim's hospital is on its invoice row, as settlement writes it.
    Exec("INSERT INTO NB_BXJL2 (BXID, FPXH, YLHM, JGMC) VALUES (?, 1, ?, 'H1')",
         {c.bxid, "F" + std::to_string(c.bxid)});
  }
  // The operator matches whatever its case.
  XmlDocument d =
      Call(&n_qelm_dll::f_mrdzmx, Request("operator=\"Op1\" hospitalcode=\"H1\" Dzrq=\"2024-03-01\""
                                          " dzlx=\"1\""));
  ASSERT_EQ(Code(d), "1") << Msg(d);
  EXPECT_EQ(Msg(d), "成功下载对帐明细!");
  XmlNodeList rows = d.SelectNodes("//result/row");
  ASSERT_EQ(rows.length(), 2u);
  // In this reply the column name is an attribute of each child element, with its content in
  // value. RowText, which looks up elements by column name and reads data, does not fit it.
  auto row_text = [](const XmlNode& row) {
    std::string out;
    for (const XmlNode& item : row.child_nodes()) {
      out += item.GetAttribute("name").value_or("?") + "=" +
             item.GetAttribute("value").value_or("?") + ";";
    }
    return out;
  };
  EXPECT_EQ(row_text(rows.item(0)),
            "bxid=1;djlsh=101;ickh=P1;nb_bxjl2_fphm=F1;zjje=100.50;sbje=100.50;jylx=1;");
  // The copy is listed as a row of its own and not netted against the claim. Its negative amount
  // goes with jylx -1, where the claim has 1.
  EXPECT_EQ(row_text(rows.item(1)),
            "bxid=2;djlsh=102;ickh=P1;nb_bxjl2_fphm=F2;zjje=-100.50;sbje=-100.50;jylx=-1;");

  struct Refusal {
    std::string attributes;
    const char* msg;
  };
  // The last case is a valid request for a day without claims: type 3 is accepted, and the empty
  // result is what gets refused. The case without a hospital code echoes the date in its message.
  const Refusal refusals[] = {
      {"hospitalcode=\"H1\" Dzrq=\"2024-03-01\" dzlx=\"4\"", "无效的对帐类型:4"},
      {"hospitalcode=\"H1\" Dzrq=\"2024-03-01\" dzlx=\"x\"", "无效的对帐类型:x"},
      {"hospitalcode=\"H1\" Dzrq=\"yesterday\" dzlx=\"1\"", "无效的日期格式:yesterday"},
      {"Dzrq=\"2024-03-01\" dzlx=\"1\"", "医院代码不能为空:2024-03-01"},
      {"hospitalcode=\"H1\" Dzrq=\"2024-03-05\" dzlx=\"3\"", "明细数据为空!"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.msg);
    d = Call(&n_qelm_dll::f_mrdzmx, Request("operator=\"op1\" " + r.attributes));
    EXPECT_EQ(Code(d), "-1");
    EXPECT_EQ(Msg(d), r.msg);
  }
}

TEST_P(CatalogServicesTest, EveryCommandReachesItsMethodAndZanqCallKnowsIt) {
  struct Case {
    const char* command;
    const char* method;
    const char* msg_type;
  };
  // The expected msg_type separates the three data commands, which answer with "2", from the
  // others, which answer with "1".
  const Case cases[] = {
      {"GetYpml_Zan", "f_getypml", "1"},
      {"GetZlml_Zan", "f_getfyml", "1"},
      {"GetJbcode_Zan", "f_getjbcode", "1"},
      {"GetDzmlByItem_Zan", "f_getdzmlbyitem", "1"},
      {"UploadDzml_Zan", "f_uploaddzml", "1"},
      {"MrdzMx_Zan", "f_mrdzmx", "1"},
      {"GetData_Zan", "get_data", "2"},
      {"GetSQLData_Zan", "get_sqldata", "2"},
      {"ExecuteSQLData_Zan", "write_sqldata", "2"},
      {"FybxYjs_Zan", "f_fyyjs", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_NE(FindRequestMethod(c.method), nullptr) << c.method;
    // One body carries both an xmldata and an sql element, so the same text serves the commands of
    // either group. It has no type, date or MLData, so only the dispatch is checked here, not
    // whether the command succeeds.
    std::string in = "<Command serviceId=\"" + std::string(c.command) +
                     "\" cmdType=\"Request\"><Body><xmldata operator=\"op\" yybh=\"H1\"/>"
                     "<sql operator=\"op\" unit=\"H1\">SELECT 1 AS A</sql></Body></Command>";
    // A marker text: if dispatch left the output alone or merely wrapped it, the checks below
    // would find it again.
    std::string out = "untouched";
    // is_execute signals success with 0, unlike the methods called directly, which return 1.
    ASSERT_EQ(service().is_execute(in, out), 0);
    CommandMessage reply;
    ASSERT_TRUE(reply.ParseFromString(out).ok()) << out;
    EXPECT_EQ(reply.GetExtendHeader("msgType"), c.msg_type);
    // The method answered: the reply does not wrap the caller's text.
    EXPECT_NE(reply.GetMessage(), "untouched");
  }
  // This method is only looked up by name; it is not in the table above and is not run.
  EXPECT_NE(FindRequestMethod("getdata_ick_update"), nullptr);
}

// TEST_P only defines the test bodies; they run once the suite is instantiated with its
// parameters, so this line has to stay with the class.
ZANQ_INSTANTIATE_DB_TEST(CatalogServicesTest);

}  // namespace
}  // namespace zanq
