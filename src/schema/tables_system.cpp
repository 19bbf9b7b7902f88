// System tables: parameters, identifier counters, time windows, the
// operation log, the stored login and the request log of zudu_zez.

#include <vector>

#include "schema/tables.h"

namespace zanq::schema::detail {
namespace {

TableDef GyXtcs() {
  TableDef t("GY_XTCS");
  t.columns = {
      NotNull(Int("XTSB")),          // system number; 100
      NotNull(Varchar("CSMC", 50)),  // parameter key, upper case
      // Values, defaults and descriptions: the longest seeded description
      // (the log option's) is some eighty characters; room to spare.
      Varchar("CSZ", 1000),
      Varchar("BZ", 1000),
      Varchar("MRZ", 1000),
      Varchar("MEM", 1000),
  };
  t.primary_key = {"XTSB", "CSMC"};
  t.primary_key_name = "PK_GY_XTCS";
  return t;
}

// One row per counter. Two clients creating the same counter at once both
// insert; the key makes the second fail, which gf_get_max reports.
TableDef GyIdentity() {
  TableDef t("GY_IDENTITY");
  t.columns = {NotNull(Varchar("TNAME", 50)), Dec0("VALUE"), Default(Dec0("ORIGIN_VALUE"), "1"),
               Default(Dec0("INC_VALUE"), "1")};
  t.primary_key = {"TNAME"};
  t.primary_key_name = "PK_GY_IDENTITY";
  return t;
}

TableDef CsJcsj() {
  TableDef t("CS_JCSJ");
  t.columns = {NotNull(Int("ND")), NotNull(Int("SJSB")), Varchar("SJNR", 50),
               Stamp("QSSJ"),      Stamp("JZSJ"),        Varchar("BZ", 200)};
  t.primary_key = {"ND", "SJSB"};
  t.primary_key_name = "PK_CS_JCSJ";
  return t;
}

// The key refuses a NULL message number (a system without rows yet) and the
// second of two writers that computed the same number; a writer draws again
// while the number it tried is taken. MKMC holds the kind names the
// component writes, the longest of them ("恢复初始状态日志") 16 bytes in GBK,
// as SQL Server counts a varchar's width.
TableDef SsLog() {
  TableDef t("SS_LOG");
  t.columns = {NotNull(Int("XTSB")), NotNull(Int("XXBH")), Stamp("JLSJ"),
               Varchar("YHBH", 50),  Varchar("MKMC", 20),  Varchar("JLWB", 1000)};
  t.primary_key = {"XTSB", "XXBH"};
  t.primary_key_name = "PK_SS_LOG";
  return t;
}

// Exactly the layout the connection code creates when the table is missing,
// so a database made here and one made by the connection look alike.
TableDef SsLogin() {
  TableDef t("SS_LOGIN");
  t.columns = {NotNull(Varchar("USERID", 20)), Varchar("USERPASSWORD", 50)};
  t.primary_key = {"USERID"};
  t.primary_key_name = "PK_SS_LOGIN";
  t.nonclustered = true;
  return t;
}

TableDef LogBake() {
  TableDef t("LOG_BAKE");
  t.columns = {Varchar("SERVERID", 50),  // command name
               Stamp("JYSJ"),            // server time
               LongText("JYB")};         // the complete request text
  t.in_log_database = true;
  return t;
}

}  // namespace

std::vector<TableDef> SystemTables() {
  return {GyXtcs(), GyIdentity(), CsJcsj(), SsLog(), SsLogin(), LogBake()};
}

}  // namespace zanq::schema::detail
