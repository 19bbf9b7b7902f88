// Accounts and cards: personal and family accounts, their dictionaries, IC
// cards and the family deposit payments. The central administration owns
// them; the component updates only the account totals and writes deposits.

#include <vector>

#include "schema/tables.h"

namespace zanq::schema::detail {
namespace {

TableDef NbGrzh() {
  TableDef t("NB_GRZH");
  t.columns = {
      NotNull(Varchar("ICKH", 20)),  // family IC card number
      NotNull(Varchar("GRBH", 20)),  // person number
      NotNull(Int("ZHND")),          // account year
      Varchar("XM", 20),
      Varchar("XB", 1),
      Stamp("CSRQ"),
      Varchar("SFZH", 18),
      Varchar("ZY", 3),
      Varchar("LXDH", 20),
      Int("HJLX"),          // household registration type
      Dec0("ZHLX"),         // account type
      Int("ZHZT"),          // account status; 1 normal
      Varchar("DQZT", 10),  // current state; "1" normal
      Stamp("SXRQ"),        // participation effective from
      Dec0("CHRQ"),         // participation date as a number (yyyymmdd)
      Money("LXZH"),        // balance of the person's own account
      Money("MZFYZE"),
      Money("MLMZFYZE"),
      Money("MZBXJE"),
      Int("MZZLCS"),  // number of outpatient settlements
      Money("MZMZBCJE"),
      Money("ZYFYZE"),
      Money("MLZYFYZE"),
      Money("ZYBXJE"),
      Int("ZYZLCS"),  // number of inpatient settlements
      Money("MZZYBCJE"),
      Int("LJZYTS"),       // accumulated inpatient days
      Varchar("HSX", 10),  // household attribute (contribution standard)
  };
  t.primary_key = {"ZHND", "ICKH", "GRBH"};
  t.primary_key_name = "PK_NB_GRZH";
  // The person's row of a year by GRBH; with ICKH in it, the card of the
  // person is read from the index alone (without it SQLite reads the card
  // from the primary key instead, going through every person of the year).
  t.indexes = {{"IX_NB_GRZH_GRBH", {"GRBH", "ZHND", "ICKH"}}, {"IX_NB_GRZH_ICKH", {"ICKH"}}};
  return t;
}

TableDef NbJtzh() {
  TableDef t("NB_JTZH");
  t.columns = {
      NotNull(Varchar("ICKH", 20)),
      NotNull(Dec0("ZHND")),
      Varchar("JTDH", 20),   // family telephone
      Varchar("JTDZ", 100),  // family address
      Varchar("SZQX", 20),   // county
      Varchar("SZXZ", 20),   // township code (NB_DZZD)
      Varchar("SZC", 20),    // village code (NB_DZZD)
      Money("JTZHYE"),       // family account balance
      Int("ZHZT"),
      Money("MZFYZE"),
      Money("MLMZFYZE"),
      Money("MZBXJE"),
      Money("ZYFYZE"),
      Money("MLZYFYZE"),
      Money("ZYBXJE"),
      Int("LJZYCS"),
      Money("QTFYZE"),
      Money("QTBXJE"),
  };
  t.primary_key = {"ZHND", "ICKH"};
  t.primary_key_name = "PK_NB_JTZH";
  return t;
}

TableDef NbDzzd() {
  TableDef t("NB_DZZD");
  t.columns = {NotNull(Varchar("DZDM", 20)), Varchar("DMMC", 40)};
  t.primary_key = {"DZDM"};
  t.primary_key_name = "PK_NB_DZZD";
  return t;
}

TableDef NbHjlxdz() {
  TableDef t("NB_HJLXDZ");
  t.columns = {NotNull(Int("HJLX")), Int("ZHLX")};
  t.primary_key = {"HJLX"};
  t.primary_key_name = "PK_NB_HJLXDZ";
  return t;
}

TableDef NbIck() {
  TableDef t("NB_ICK");
  t.columns = {
      NotNull(Varchar("ICKH", 20)),  // card number
      Int("ICKXH"),                  // card sequence
      // Validity marker, 2 = valid. Some statements compare it with the
      // number 2, others with the text '2'. It is a number: SQL Server,
      // SQLite and PostgreSQL all read a quoted literal beside a numeric
      // column as that number, so both forms select the same rows, while a
      // text column would break the numeric form on PostgreSQL and make SQL
      // Server convert every stored value (failing on any non-digit).
      // Statements that bind it bind an integer.
      Int("YXBJ"), Varchar("JTBH", 20),  // family number
      Varchar("GRBH", 20),               // person
      Varchar("XM", 20),                 // name
      Varchar("ICKBASE1NR", 2000),       // the card's base data block
      Varchar("ICKEXTENDNR", 2000),      // the card's extension data block
  };
  t.indexes = {{"IX_NB_ICK_ICKH", {"ICKH", "ICKXH"}}, {"IX_NB_ICK_GRBH", {"GRBH"}}};
  return t;
}

TableDef NbGdczjfd() {
  TableDef t("NB_GDCZJFD");
  t.columns = {
      NotNull(Dec0("JFDJID")),  // payment id, counter "NB_GDCZJFD"
      Varchar("JTBH", 20),      // family number
      Int("JFLX"),              // payment kind; 1
      Varchar("KH", 20),        // card number
      Varchar("GRBH", 20),
      Int("ND"),  // year paid for
      Stamp("JFRQ"),
      Money("JFJE"),  // amount paid
      Money("YCZJE"),
      Money("YCZJE_ZZ"),
      Varchar("SKR", 20),   // receiver
      Varchar("JGMC", 50),  // hospital number
      Int("DJZT"),          // 1 registered, 5 cancelled
      Dec0("BXID"),
      Stamp("ZFRQ"),
  };
  t.primary_key = {"JFDJID"};
  t.primary_key_name = "PK_NB_GDCZJFD";
  t.indexes = {{"IX_NB_GDCZJFD_FAMILY", {"JTBH", "ND"}}};
  return t;
}

TableDef CsCjbzGr() {
  TableDef t("CS_CJBZ_GR");
  t.columns = {Varchar("HSX", 10), Int("ND"), Money("GRJN"), Money("BZJN"), Varchar("BZBM", 50)};
  t.indexes = {{"IX_CS_CJBZ_GR_HSX", {"HSX", "ND"}}};
  return t;
}

}  // namespace

std::vector<TableDef> AccountTables() {
  return {NbGrzh(), NbJtzh(), NbDzzd(), NbHjlxdz(), NbIck(), NbGdczjfd(), CsCjbzGr()};
}

}  // namespace zanq::schema::detail
