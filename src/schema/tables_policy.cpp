// Compensation policy: policy parameters and their factors, plans, special
// compensation steps, ratio bands, caps, deductible lines, the fixed
// outpatient and inpatient tables, assistance ratios and review rules. The
// central administration maintains all of them; the component only reads
// them (apart from the factor trace SS_BCFATS_YSJK).
//
// Policy and plan numbers: ZCCSBH / ZCBH are whole numbers, CSFABH / ZCFABH
// text. Formulas are expression texts, up to the width the central database
// gives for JSGS of the caps (4099).

#include <vector>

#include "schema/tables.h"

namespace zanq::schema::detail {
namespace {

constexpr int kFormulaWidth = 4099;
// Statement texts stored in the policy tables (factor value queries).
constexpr int kStatementWidth = 4000;

TableDef NbBcfazccsbhb() {
  TableDef t("NB_BCFAZCCSBHB");
  t.columns = {NotNull(Dec0("ZCCSBH")), Varchar("ZCJSGS", kFormulaWidth)};
  t.primary_key = {"ZCCSBH"};
  t.primary_key_name = "PK_NB_BCFAZCCSBHB";
  return t;
}

TableDef NbBcfazccssj() {
  TableDef t("NB_BCFAZCCSSJ");
  t.columns = {Dec0("ZCCSBH"), Varchar("XGYS", 20)};
  t.indexes = {{"IX_NB_BCFAZCCSSJ_ZCCSBH", {"ZCCSBH", "XGYS"}}};
  return t;
}

TableDef NbBcfaxgysb() {
  TableDef t("NB_BCFAXGYSB");
  t.columns = {NotNull(Varchar("XGYS", 20)),
               Int("YSLX"),  // 1 the stored text is the value, 2 a select
               Varchar("XGYS_QZSQL1", kStatementWidth), Varchar("XGYS_QZSQL2", kStatementWidth),
               Dec0("XSKZ")};  // 1 = takes part in scheme selection
  t.primary_key = {"XGYS"};
  t.primary_key_name = "PK_NB_BCFAXGYSB";
  return t;
}

TableDef NbBcfaxgysbData() {
  TableDef t("NB_BCFAXGYSB_DATA");
  t.columns = {Varchar("XGYS", 20), Varchar("XGYSSJ", 100), Dec4("YXBLXS")};
  t.indexes = {{"IX_NB_BCFAXGYSB_DATA_KEY", {"XGYS", "XGYSSJ"}}};
  return t;
}

TableDef NbBcfasjdetail() {
  TableDef t("NB_BCFASJDETAIL");
  t.columns = {
      Dec0("ZCCSBH"),
      Int("ND"),
      Varchar("CSFABH", 100),
      Varchar("FAMC", 100),      // plan name
      Varchar("CSFAMC", 200),    // plan description
      Varchar("CSFALJBD", 200),  // plan condition expression
      Varchar("JSGS_BZSHJE", kFormulaWidth),
      Int("SFQY_BZSHJE"),  // standard eligible amount enabled
      Varchar("JSGS_BZSHJE_SH", kFormulaWidth),
  };
  t.indexes = {{"IX_NB_BCFASJDETAIL_KEY", {"ZCCSBH", "ND", "CSFABH"}}};
  return t;
}

TableDef NbTsbclckz() {
  TableDef t("NB_TSBCLCKZ");
  t.columns = {Dec0("XH"),     Dec0("KBCORBC"),        Dec0("ORDERBY"), Dec0("ZHND"),
               Dec0("ZCBH"),   Varchar("ZCFABH", 100), Dec0("ZJBZ"),    Varchar("JSGS", 255),
               Dec0("JECODE"), Varchar("JEMC", 20)};
  t.indexes = {{"IX_NB_TSBCLCKZ_KEY", {"ZHND", "ZCBH", "ZCFABH"}}};
  return t;
}

TableDef CsBcbl() {
  TableDef t("CS_BCBL");
  t.columns = {Int("ND"),     Dec0("ZCCSBH"),     Varchar("CSFABH", 100), Money("JESX"),
               Money("JEXX"), Dec("BXBL", 18, 3), Varchar("JSGS", 255),   Dec0("YXBJ")};
  t.indexes = {{"IX_CS_BCBL_KEY", {"ND", "ZCCSBH", "CSFABH"}}};
  return t;
}

TableDef CsBcxe() {
  TableDef t("CS_BCXE");
  t.columns = {Int("ZHND"),
               Dec0("ZCCSBH"),
               Varchar("CSFABH", 100),
               Money("ZYFDJE"),
               Varchar("JSGS", kFormulaWidth),
               Dec0("YXBJ"),
               Dec0("XETYPE"),
               Varchar("BZ", 200)};
  t.indexes = {{"IX_CS_BCXE_KEY", {"ZHND", "ZCCSBH", "CSFABH"}}};
  return t;
}

TableDef CsBcqfxFdlj() {
  TableDef t("CS_BCQFX_FDLJ");
  t.columns = {Int("ZHND"),
               Dec0("ZCCSBH"),
               Varchar("CSFABH", 100),
               Int("SCFX"),  // 1: the scheme has a deductible line
               Varchar("QFXJSGS", kFormulaWidth),
               Int("LJQFX"),   // 1: deductible in the lowest bands
               Int("FDLJBL"),  // 1: bands on top of the year's amount
               Varchar("BCFWJELJGS", kFormulaWidth)};
  t.indexes = {{"IX_CS_BCQFX_FDLJ_KEY", {"ZHND", "ZCCSBH", "CSFABH"}}};
  return t;
}

TableDef CsDbbl() {
  TableDef t("CS_DBBL");
  t.columns = {Int("ND"),     Int("ZHLX"),   Varchar("JGLB", 50), Varchar("DBTCLX", 10),
               Money("JEXX"), Money("JESX"), Dec4("BXBL")};
  t.indexes = {{"IX_CS_DBBL_KEY", {"ND", "ZHLX", "JGLB", "DBTCLX"}}};
  return t;
}

// Outpatient tables. Rows with ZHLX 0, JGLB "0" or JBLB 0 apply to every
// value. MZTYPE is compared with 1 and with '1' (and YXBJ with 1): numeric
// columns, for the reason given at YXBJ of NB_ICK.
TableDef CsMzbl() {
  TableDef t("CS_MZBL");
  t.columns = {Int("ND"),   Int("ZHLX"),   Varchar("JGLB", 50), Int("JBLB"), Int("MZTYPE"),
               Int("YXBJ"), Money("JEXX"), Money("JESX"),       Dec4("BXBL")};
  t.indexes = {{"IX_CS_MZBL_KEY", {"ND", "ZHLX", "JGLB"}}};
  return t;
}

TableDef CsMzbxxe() {
  TableDef t("CS_MZBXXE");
  t.columns = {Int("ND"),     Int("ZHLX"),   Varchar("JGLB", 50), Int("JBLB"),
               Int("MZTYPE"), Money("NDXE"), Money("CFXE")};
  t.indexes = {{"IX_CS_MZBXXE_KEY", {"ND", "ZHLX"}}};
  return t;
}

TableDef CsYljzBcbl() {
  TableDef t("CS_YLJZ_BCBL");
  t.columns = {Int("ZHND"), Int("YLJZLX"), Dec4("YLJZMZBL"), Money("YLJZFDJE")};
  t.indexes = {{"IX_CS_YLJZ_BCBL_KEY", {"ZHND", "YLJZLX"}}};
  return t;
}

TableDef NbBclbdmdz() {
  TableDef t("NB_BCLBDMDZ");
  t.columns = {Varchar("BCDMLB", 10), Dec0("ZCBH"), Varchar("BZBCDMLB", 10)};
  t.indexes = {{"IX_NB_BCLBDMDZ_KEY", {"BCDMLB"}}, {"IX_NB_BCLBDMDZ_ZCBH", {"ZCBH"}}};
  return t;
}

TableDef NbBcshczb() {
  TableDef t("NB_BCSHCZB");
  t.columns = {Dec0("BCSHBH"),
               Int("SHLX"),  // 5 outpatient, 1 inpatient pre-settlement
               // Text of a select statement with "@DJLSH" in it.
               LongText("SYNTAX2"), Varchar("RGSHTJMS", 1000)};
  t.indexes = {{"IX_NB_BCSHCZB_KEY", {"SHLX", "BCSHBH"}}};
  return t;
}

TableDef SsBcfatsYsjk() {
  TableDef t("SS_BCFATS_YSJK");
  t.columns = {NotNull(Dec0("XH")), Int("BXFS"),        Varchar("BXLSH", 20),
               Varchar("YSMC", 20), Varchar("YSZ", 20), Varchar("FAZ", 20)};
  t.primary_key = {"XH"};
  t.primary_key_name = "PK_SS_BCFATS_YSJK";
  t.indexes = {{"IX_SS_BCFATS_YSJK_CLAIM", {"BXFS", "BXLSH"}}};
  return t;
}

}  // namespace

std::vector<TableDef> PolicyTables() {
  return {NbBcfazccsbhb(),  NbBcfazccssj(), NbBcfaxgysb(), NbBcfaxgysbData(),
          NbBcfasjdetail(), NbTsbclckz(),   CsBcbl(),      CsBcxe(),
          CsBcqfxFdlj(),    CsDbbl(),       CsMzbl(),      CsMzbxxe(),
          CsYljzBcbl(),     NbBclbdmdz(),   NbBcshczb(),   SsBcfatsYsjk()};
}

}  // namespace zanq::schema::detail
