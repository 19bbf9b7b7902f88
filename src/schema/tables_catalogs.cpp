// Catalogs and dictionaries: hospitals, units allowed to settle, the drug and
// service-item catalogs, charge categories, self-pay ratios, diseases and the
// hospitals' catalog mapping.

#include <vector>

#include "schema/tables.h"

namespace zanq::schema::detail {
namespace {

TableDef NbYyzd() {
  TableDef t("NB_YYZD");
  t.columns = {NotNull(Varchar("YYBH", 20)), Varchar("YYMC", 100), Varchar("JGLB", 50),
               Varchar("YYDJ", 50)};
  t.primary_key = {"YYBH"};
  t.primary_key_name = "PK_NB_YYZD";
  return t;
}

TableDef SsSydw() {
  TableDef t("SS_SYDW");
  // SSBX: whether real-time settlement is open to the unit, a flag.
  t.columns = {NotNull(Varchar("DWBH", 20)), Int("SSBX")};
  t.primary_key = {"DWBH"};
  t.primary_key_name = "PK_SS_SYDW";
  return t;
}

// Catalog codes (FYXH, YPXH) are compared with text and with numbers. They
// are text: statements bind codes as text, the plain decimal text when the
// host variable is a number, so both comparisons select the same rows.
TableDef NbYlsf() {
  TableDef t("NB_YLSF");
  t.columns = {
      NotNull(Varchar("FYXH", 20)),  // item code
      Varchar("FYMC", 100),
      Varchar("FYDW", 20),
      Varchar("PYDM", 50),
      Dec4("JG"),              // price
      Varchar("NBBH", 30),     // scheme catalog number
      Varchar("FYGB", 10),     // charge category
      Dec4("ZFBL"),            // self-pay ratio
      Money("DJXE"),           // unit price limit
      Dec4("BXBL"),            // compensation ratio
      Int("ABZJS"),            // case-group class 1, 2, 3
      Varchar("BCXMDL", 10),   // compensation item class
      Varchar("VERSION", 30),  // catalog version text
  };
  t.primary_key = {"FYXH"};
  t.primary_key_name = "PK_NB_YLSF";
  t.indexes = {{"IX_NB_YLSF_VERSION", {"VERSION"}}};
  return t;
}

TableDef NbYpml() {
  TableDef t("NB_YPML");
  t.columns = {
      NotNull(Varchar("YPXH", 20)),
      Varchar("YPMC", 100),
      Varchar("TYMC", 100),  // generic name
      Varchar("YPLX", 10),   // drug kind
      Varchar("YPDW", 20),
      Varchar("YPGG", 100),
      Varchar("YPJX", 50),  // dosage form
      Varchar("ZFPB", 10),  // self-pay marker
      Varchar("NBBH", 30),
      Varchar("PYDM", 50),
      Varchar("FYGB", 10),
      Dec4("ZFBL"),
      Varchar("BCXMDL", 10),
      Int("ABZJS"),  // 1 = counted by the case-group settlement
      Varchar("VERSION", 30),
  };
  t.primary_key = {"YPXH"};
  t.primary_key_name = "PK_NB_YPML";
  t.indexes = {{"IX_NB_YPML_VERSION", {"VERSION"}}};
  return t;
}

TableDef NbSfxm() {
  TableDef t("NB_SFXM");
  t.columns = {NotNull(Varchar("SFXM", 10)), Varchar("BCXMDL", 10)};
  t.primary_key = {"SFXM"};
  t.primary_key_name = "PK_NB_SFXM";
  return t;
}

TableDef NbBcsfxm() {
  TableDef t("NB_BCSFXM");
  t.columns = {NotNull(Varchar("SFXM", 10)), Varchar("COLUMNNAME", 10)};
  t.primary_key = {"SFXM"};
  t.primary_key_name = "PK_NB_BCSFXM";
  return t;
}

TableDef NbSfmxzfbl() {
  TableDef t("NB_SFMXZFBL");
  t.columns = {Varchar("XMXH", 30), Dec0("XMLX"),   Varchar("CSFABH", 100),
               Dec4("ZFBL"),        Dec0("XETYPE"), Money("XE"),
               Dec4("XEBL")};
  t.indexes = {{"IX_NB_SFMXZFBL_ITEM", {"XMXH", "XMLX", "CSFABH"}}};
  return t;
}

TableDef GyJbbm() {
  TableDef t("GY_JBBM");
  t.columns = {Dec0("CODE"),        Varchar("ICD10", 20), Varchar("NAME", 100),
               Varchar("PYDM", 50), Int("DMLB"),          Int("ABZJS")};
  t.indexes = {{"IX_GY_JBBM_ICD10", {"ICD10"}}, {"IX_GY_JBBM_CODE", {"CODE"}}};
  return t;
}

TableDef GyJbbmDrgs() {
  TableDef t("GY_JBBM_DRGS");
  t.columns = {Dec0("CODE"),        Varchar("ICD10", 20), Varchar("NAME", 100),
               Varchar("PYDM", 50), Varchar("JGLB", 50),  Int("MZFS"),
               Money("BCJEFD"),     Money("BZJG"),        Money("GRZFJE")};
  t.indexes = {{"IX_GY_JBBM_DRGS_CODE", {"CODE", "JGLB"}},
               {"IX_GY_JBBM_DRGS_ICD10", {"ICD10", "JGLB"}}};
  return t;
}

TableDef NbYymldata() {
  TableDef t("NB_YYMLDATA");
  ColumnDef xh = NotNull(ColumnDef{"XH", ColumnKind::kBigInt});
  xh.identity = true;  // the mapping upload inserts without XH
  t.columns = {
      xh,
      Varchar("YYBH", 20),
      Dec0("MLTYPE"),
      Varchar("ICODE", 30),
      Varchar("INAME", 80),
      Varchar("INAMETY", 100),
      Varchar("SPEC", 20),
      Dec4("PRICE"),
      Varchar("OCODE", 30),
      Dec0("SHZT"),  // 1 approved
      Stamp("SHSJ"),
      Varchar("SHR", 10),
      Stamp("SCSJ"),
  };
  t.primary_key = {"XH"};
  t.primary_key_name = "PK_NB_YYMLDATA";
  t.indexes = {{"IX_NB_YYMLDATA_ITEM", {"YYBH", "MLTYPE", "ICODE"}}};
  return t;
}

}  // namespace

std::vector<TableDef> CatalogTables() {
  return {NbYyzd(), NbSfxm(),     NbBcsfxm(), SsSydw(),     NbYlsf(),
          NbYpml(), NbSfmxzfbl(), GyJbbm(),   GyJbbmDrgs(), NbYymldata()};
}

}  // namespace zanq::schema::detail
