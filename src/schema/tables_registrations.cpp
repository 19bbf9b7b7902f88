// Registrations (inpatient NB_ZYZLINFO, outpatient NB_MZZLINFO) and the cost
// details the hospitals upload under them.

#include <vector>

#include "schema/tables.h"

namespace zanq::schema::detail {
namespace {

// Both registrations share their layout; the inpatient one fills the
// admission columns, the outpatient one FPRQ.
TableDef Registration(std::string_view name, std::string_view pk_name,
                      std::string_view person_index) {
  TableDef t(name);
  t.columns = {
      // Serial from the counter "NB_ZYZLINFO". The inpatient registration's
      // host variable is a number, the outpatient one's a text; both bind the
      // plain decimal text (see DJLSH in the claim tables).
      NotNull(Varchar("DJLSH", 18)),
      Varchar("ICKH", 20),  // family IC card number
      Varchar("GRBH", 20),  // person number
      Int("ZHND"),          // account year
      Varchar("KH", 18),    // card number presented
      Varchar("JZLX", 1),   // "1" outpatient, "2" inpatient
      Varchar("DJR", 12),   // person who registered
      Stamp("DJRQ"),
      Stamp("FPRQ"),            // outpatient: visit date
      Stamp("CCRYRQ"),          // inpatient: admission
      Stamp("WCCYRQ"),          // inpatient: discharge
      Varchar("JGLB", 50),      // institution class (NB_YYZD)
      Varchar("JGMC", 50),      // hospital number
      Varchar("JGDJ", 50),      // institution grade
      Varchar("ICD10", 20),     // diagnosis code
      Varchar("ICD10_2", 100),  // diagnosis name from the request
      Int("JBLB"),              // disease category (DMLB of GY_JBBM)
      Varchar("RYKS", 50),
      Varchar("CYKS", 50),
      Varchar("JZYS", 50),
      Varchar("RYZT", 50),
      Varchar("ZYH", 50),  // hospital's inpatient number, free text
      Int("DRGS"),         // case-group marker
      Int("BRZG"),         // outcome of treatment
      Varchar("SSMCDM", 50),
      Varchar("SSMC", 100),
      Varchar("BFZ_DM", 50),
      Varchar("BFZ", 100),
      Varchar("ZZDH", 50),
      Varchar("ZWYY", 100),
      Varchar("ZWYYJB", 50),
      Varchar("MZTZS", 100),
      Varchar("SYZH", 100),
      Int("DJZT"),            // 0 registered ... 4 cancelled
      Varchar("DJMS", 1000),  // reason text of a refused review
      Int("SDSHBZ"),          // manual-review marker
  };
  t.primary_key = {"DJLSH"};
  t.primary_key_name = pk_name;
  // The open-admission check: person and year with DJZT in (0, 1, 2).
  t.indexes = {{person_index, {"GRBH", "ICKH", "ZHND"}}};
  return t;
}

// Uploaded cost details, one row per charge line; JZXH numbers the lines of
// a registration. A line is unsettled while BXID is NULL or 0.
TableDef CostDetails(std::string_view name, std::string_view pk_name, std::string_view bxid_index) {
  TableDef t(name);
  t.columns = {
      NotNull(Varchar("DJLSH", 18)), Varchar("CFLSH", 18),  // prescription serial from the hospital
      NotNull(Dec0("JZXH")),                                // line number within the registration
      // Scheme catalog code after mapping; compared with NB_YLSF.FYXH and
      // NB_YPML.YPXH as text (codes are bound as their text).
      Varchar("FYXH", 20),
      Dec0("XMLX"),           // 1 drug, 2 service item
      Varchar("FYGB", 10),    // charge category
      Varchar("FYMC", 100),   // item name
      Varchar("YPGG", 100),   // strength and package size
      Varchar("YPJX", 50),    // dosage form
      Dec4("XMDJ"),           // unit price
      Money("DJXE"),          // unit price limit; 0 = none
      Money("ZFBL"),          // self-pay ratio
      Money("XMSL"),          // quantity
      Money("ZJE"),           // line total
      Money("SHJE"),          // eligible amount
      Varchar("YYXMBH", 20),  // hospital's own item code
      Varchar("INAME", 100),  // hospital's own item name
      Stamp("JZSJ"),          // charge time
      Dec4("FS"),             // number of doses
      Varchar("YSDM", 20),    // doctor code (inpatient)
      Stamp("SCSJ"),          // upload time
      Dec0("BXID"),           // claim id once settled
  };
  t.primary_key = {"DJLSH", "JZXH"};
  t.primary_key_name = pk_name;
  t.indexes = {{bxid_index, {"BXID"}}};
  return t;
}

}  // namespace

std::vector<TableDef> RegistrationTables() {
  return {
      Registration("NB_ZYZLINFO", "PK_NB_ZYZLINFO", "IX_NB_ZYZLINFO_PERSON"),
      Registration("NB_MZZLINFO", "PK_NB_MZZLINFO", "IX_NB_MZZLINFO_PERSON"),
      CostDetails("NB_ZYZLXMMX", "PK_NB_ZYZLXMMX", "IX_NB_ZYZLXMMX_BXID"),
      CostDetails("NB_MZZLXMMX", "PK_NB_MZZLXMMX", "IX_NB_MZZLXMMX_BXID"),
  };
}

}  // namespace zanq::schema::detail
