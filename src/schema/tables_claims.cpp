// Claims: the pre-settlement copy (suffix _YJS, keyed by the registration
// serial DJLSH and the claim type BXLX) and the settled copy (keyed by the
// claim id BXID), with their special-amount lines, per-category totals and
// itemised details.

#include <vector>

#include "schema/tables.h"

namespace zanq::schema::detail {
namespace {

// DJLSH: the registration serial, digits only, drawn from the counter
// "NB_ZYZLINFO". Kept as text, as the central database does; statements bind
// it as text even where the host variable is a number (the plain decimal text
// of that number), so the comparison is text against text on every dialect.
// SQL Server would also accept a number by implicit conversion, PostgreSQL
// would refuse "varchar = integer", which is why the binding rule is fixed
// here rather than left to each statement.
constexpr ColumnDef Djlsh() { return Varchar("DJLSH", 18); }

// The columns a settled claim header copies from the pre-settlement header,
// in the pre-settlement header's order. Both tables spell them the same way.
std::vector<ColumnDef> CopiedHeaderColumns() {
  return {
      Varchar("ICKH", 20),  // family IC card number (the family number)
      Varchar("GRBH", 20),  // person number
      Dec0("ZHND"),         // account year
      Varchar("KH", 18),    // card number presented
      Stamp("CCRYRQ"),      // admission date
      Stamp("WCCYRQ"),      // discharge date
      // Actual inpatient days as the pre-settlement writes it: a text of
      // digits ("0", "6"); ten characters hold any day count.
      Varchar("SJZYTS", 10),
      Money("ZJJE"),          // total cost
      Money("ZYCWF"),         // bed charges
      Money("ZYHLF"),         // nursing charges
      Money("XYF"),           // western medicine
      Money("ZYF"),           // Chinese medicine
      Money("ZYHYF"),         // laboratory tests
      Money("ZLF"),           // treatment
      Money("ZYSSF"),         // surgery
      Money("JCF"),           // examinations
      Money("ZYQTF"),         // other charges: ZJJE minus the eight above
      Money("KBC_YF"),        // compensable drug amount
      Money("KBC_YLF"),       // compensable service amount
      Money("ZFJE"),          // self-paid amount
      Money("ZFDJE"),         // deductible line of the best scheme
      Money("GRZF"),          // amount the patient pays
      Money("JTZH"),          // paid from the family account
      Money("TCZH"),          // paid from the pooled fund
      Money("BXJE"),          // compensation amount
      Money("XZJJ"),          // compensation of the best scheme
      Money("YQJJ"),          // medical assistance
      Money("XZSHJE"),        // eligible amount going with XZJJ
      Money("YQSHJE"),        // eligible amount going with YQJJ
      Money("QTBXBC"),        // other compensation (= YQJJ)
      Varchar("BCZHLB", 1),   // compensation account category ("1")
      Varchar("BCLB", 2),     // compensation category
      Varchar("YDFDX", 1),    // cap marker "1" / "0"
      Varchar("GXFY", 4099),  // result list as XML text
      Dec0("TBCLB"),          // compensation processing kind
      // Further engine results carried with the engine's four places.
      Dec4("SHJE_FF"), Dec4("BXJE_FF"), Dec4("SFJE_BC"),
      Dec4("KJZHJE"),      // deduction from the person's account
      Varchar("BXD", 50),  // place of claim: the hospital number
      Varchar("CZY", 10),  // operator
      Stamp("CZRQ"),       // operation time
      Varchar("DJR", 12),  // person who registered
      Stamp("DJRQ"),       // registration / settlement time
      Varchar("BZ", 200),  // remarks; the engine's explanation
  };
}

TableDef NbBxjlYjs() {
  TableDef t("NB_BXJL_YJS");
  t.columns = {NotNull(Djlsh()),
               NotNull(Dec0("BXLX")),  // 1 outpatient, 2 inpatient, 4 case group
               Dec0("BXID")};          // NULL or 0 until settlement
  for (const ColumnDef& c : CopiedHeaderColumns()) t.columns.push_back(c);
  t.columns.push_back(Dec4("FYBX_DEJE"));  // maternal and child insurance amount
  // A column of zanq's own: the cost total (ZJE of the unsettled lines) the
  // last successful computation used; NULL before the first and while a
  // pre-settlement runs. Settlement refuses a claim whose lines no longer
  // add up to it: lines uploaded or cleared since were never computed.
  t.columns.push_back(Money("YJSFYZE"));
  t.primary_key = {"DJLSH", "BXLX"};
  t.primary_key_name = "PK_NB_BXJL_YJS";
  t.indexes = {{"IX_NB_BXJL_YJS_BXID", {"BXID"}}};
  return t;
}

// Special-amount lines. The engine replaces a line with the same (DJLSH,
// JECODE, ZCCSBH) by deleting it first, and the case-group breakdown deletes
// its codes before writing the set, so the triple is unique in practice; it
// is indexed rather than made a key so that a policy whose numbers collide
// with the case-group codes cannot make a pre-settlement fail on the key.
TableDef NbBxjlQtYjs() {
  TableDef t("NB_BXJL_QT_YJS");
  t.columns = {NotNull(Djlsh()), Dec0("JECODE"), Varchar("JEMC", 100), Dec4("JE"), Dec0("ZCCSBH")};
  t.indexes = {{"IX_NB_BXJL_QT_YJS_KEY", {"DJLSH", "JECODE", "ZCCSBH"}}};
  return t;
}

TableDef NbBxjlSfxmYjs() {
  TableDef t("NB_BXJL_SFXM_YJS");
  t.columns = {NotNull(Djlsh()), Varchar("SFXM", 10), Dec4("ZJE"), Dec4("SHJE"), Dec4("BCSHJE")};
  t.indexes = {{"IX_NB_BXJL_SFXM_YJS_DJLSH", {"DJLSH", "SFXM"}}};
  return t;
}

// Itemised details kept by claim id, written by other parts of the scheme's
// system; the amount queries sum them by BXID.
TableDef NbYpmxYjs() {
  TableDef t("NB_YPMX_YJS");
  t.columns = {NotNull(Dec0("BXID")), Dec4("YPDJ"),      Money("YPSL"),
               Money("ZFBL"),         Money("HIS_ZFBL"), Dec4("ZJE")};
  t.indexes = {{"IX_NB_YPMX_YJS_BXID", {"BXID"}}};
  return t;
}

TableDef NbXmmxYjs() {
  TableDef t("NB_XMMX_YJS");
  t.columns = {NotNull(Dec0("BXID")), Dec4("XMDJ"),      Money("XMSL"), Money("DJXE"),
               Money("ZFBL"),         Money("HIS_ZFBL"), Dec4("ZJE")};
  t.indexes = {{"IX_NB_XMMX_YJS_BXID", {"BXID"}}};
  return t;
}

TableDef NbBxjl() {
  TableDef t("NB_BXJL");
  t.columns = {NotNull(Dec0("BXID")),  // claim id, counter "NB_BXJL"
               Djlsh(),
               Dec0("BXLX"),  // claim type 1, 2 or 4
               Dec0("BXFS"),  // claim mode; 2 from this component
               Dec0("BXZT"),  // 97 while being written, 4 settled
               // Settlement-kind marker: written as the number 1 and as the
               // text "2", selected by 1, "1" or a bound value; kept as text
               // (statements bind it as text) so both forms are stored alike.
               Varchar("KSMC", 20)};
  for (const ColumnDef& c : CopiedHeaderColumns()) t.columns.push_back(c);
  const std::vector<ColumnDef> more = {
      Dec0("FPZS"),               // number of invoices; 1
      Dec0("ZFZT"),               // 1 from this component
      Varchar("TRANS_FLAG", 10),  // "0"
      Varchar("JGMC", 50),        // hospital number
      Int("BXMS"),                // claim manner; 1
      Stamp("BXRQ"),              // settlement time; reconciliation range
      Varchar("CSR", 10),         // first reviewer
      Varchar("SHR", 10),         // final reviewer
      Stamp("CSSJ"),
      Stamp("SHSJ"),
      Varchar("PZ", 255),      // voucher remark
      Money("HSBCJE"),         // verified compensation (= BXJE)
      Varchar("SHJG", 50),     // reviewing institution: hospital number
      Money("ZJBCJE"),         // additional compensation; 0
      Varchar("ZJBCYY", 200),  // its reason
      Varchar("JBR", 10),      // person handling the claim (operator)
      Varchar("ZTJSBJ", 10),   // interim-settlement marker from the request
      Stamp("XZBXRQ"),         // time written
      Int("JZLX"),             // visit type 1 or 2
      Varchar("JSDH", 50),     // settlement document number
      Int("GLZF"),             // 1 on a cancelled claim and its copy
      Stamp("ZFRQ"),           // cancellation time
  };
  t.columns.insert(t.columns.end(), more.begin(), more.end());
  t.primary_key = {"BXID"};
  t.primary_key_name = "PK_NB_BXJL";
  t.indexes = {
      {"IX_NB_BXJL_DJLSH", {"DJLSH"}},
      {"IX_NB_BXJL_PERSON", {"ZHND", "ICKH", "GRBH"}},
      // The person's year sums of the computation name the person, not the
      // card: without it each reads every claim of the year.
      {"IX_NB_BXJL_GRBH", {"GRBH", "ZHND"}},
      {"IX_NB_BXJL_DZ", {"JGMC", "BXRQ"}},
  };
  return t;
}

TableDef NbBxjl2() {
  TableDef t("NB_BXJL2");
  t.columns = {
      NotNull(Dec0("BXID")),
      NotNull(Dec0("FPXH")),    // invoice sequence; 1
      Stamp("FPRQ"),            // invoice date
      Varchar("JGLB", 50),      // institution class
      Varchar("JGMC", 50),      // hospital number
      Varchar("JGDJ", 50),      // institution grade
      Varchar("YLHM", 20),      // invoice number
      Dec0("JBLB"),             // disease category
      Varchar("ICD10", 20),     // diagnosis code
      Varchar("ICD10_2", 100),  // diagnosis name, as wide as the registration's
      Dec0("BRZG"),             // outcome of treatment
      // Inpatient number. Declared a whole number in older databases, but
      // the settlement copies the registration's ZYH, which is the hospital's
      // free text, and the outpatient settlement writes "": a numeric column
      // would refuse both on PostgreSQL and an empty text on SQL Server, and
      // the invoice check compares it with the request's text. Kept as text
      // like the registration's column.
      Varchar("ZYH", 50),
      Dec4("ZJE"),
      Dec4("SHJE"),
      Varchar("RYKS", 50),    // admitting department
      Varchar("CYKS", 50),    // discharging department
      Varchar("JZYS", 50),    // attending doctor
      Varchar("RYZT", 50),    // condition on admission
      Varchar("BFZ_DM", 50),  // complication code
      Varchar("BFZ", 100),    // complication name
      Varchar("SSMCDM", 50),  // operation code
      Varchar("SSMC", 100),   // operation name
      Varchar("ZZDH", 50),    // referral document number
      Varchar("ZWYY", 100),   // hospital referred to
      Varchar("ZWYYJB", 50),  // its grade
      Varchar("MZTZS", 100),
      Varchar("SYZH", 100),
  };
  t.primary_key = {"BXID", "FPXH"};
  t.primary_key_name = "PK_NB_BXJL2";
  t.indexes = {{"IX_NB_BXJL2_YLHM", {"YLHM"}}};
  return t;
}

TableDef NbBxjlQt() {
  TableDef t("NB_BXJL_QT");
  t.columns = {NotNull(Dec0("BXID")), Dec0("JECODE"), Varchar("JEMC", 100), Dec4("JE"),
               Dec0("ZCCSBH")};
  t.indexes = {{"IX_NB_BXJL_QT_BXID", {"BXID", "JECODE"}}};
  return t;
}

TableDef NbBxjlSfxm() {
  TableDef t("NB_BXJL_SFXM");
  t.columns = {NotNull(Dec0("BXID")), Varchar("SFXM", 10), Dec4("ZJE"), Dec4("SHJE"),
               Dec4("BCSHJE")};
  t.indexes = {{"IX_NB_BXJL_SFXM_BXID", {"BXID", "SFXM"}}};
  return t;
}

// Settled cost details: the columns of the uploaded details, under the claim.
TableDef NbXmmx() {
  TableDef t("NB_XMMX");
  t.columns = {
      NotNull(Dec0("BXID")), Dec0("FPXH"), NotNull(Dec0("JZXH")), Varchar("FYXH", 20),
      Varchar("FYGB", 10),   Dec0("XMLX"), Varchar("FYMC", 100),  Varchar("YPGG", 100),
      Varchar("YPJX", 50),   Dec4("XMDJ"), Money("DJXE"),         Money("ZFBL"),
      Money("XMSL"),         Money("ZJE"), Money("SHJE"),         Varchar("YYXMBH", 20),
      Stamp("JZSJ"),         Dec4("FS"),   Varchar("INAME", 100),
  };
  t.primary_key = {"BXID", "JZXH"};
  t.primary_key_name = "PK_NB_XMMX";
  return t;
}

TableDef NbYpmx() {
  TableDef t("NB_YPMX");
  t.columns = {NotNull(Dec0("BXID")), NotNull(Dec0("JZXH"))};
  t.indexes = {{"IX_NB_YPMX_BXID", {"BXID", "JZXH"}}};
  return t;
}

TableDef NbYpmx2() {
  TableDef t("NB_YPMX2");
  t.columns = {NotNull(Dec0("BXID")), Money("YPSL"), Dec4("YPDJ"), Dec4("ZFBL")};
  t.indexes = {{"IX_NB_YPMX2_BXID", {"BXID"}}};
  return t;
}

TableDef NbXmmx2() {
  TableDef t("NB_XMMX2");
  t.columns = {NotNull(Dec0("BXID")), Money("XMSL"), Dec4("XMDJ"), Dec4("ZFBL")};
  t.indexes = {{"IX_NB_XMMX2_BXID", {"BXID"}}};
  return t;
}

}  // namespace

std::vector<TableDef> ClaimTables() {
  return {NbBxjlYjs(), NbBxjlQtYjs(), NbBxjlSfxmYjs(), NbYpmxYjs(),  NbXmmxYjs(),
          NbBxjl(),    NbBxjl2(),     NbBxjlQt(),      NbBxjlSfxm(), NbXmmx(),
          NbYpmx(),    NbYpmx2(),     NbXmmx2()};
}

}  // namespace zanq::schema::detail
