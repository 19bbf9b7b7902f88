#pragma once
// The demo database: a small but complete set of the rows the central
// administration keeps (hospitals, a family with its card and accounts,
// drug and service catalogs, the compensation policies and the system
// parameters), enough to run an outpatient visit and an inpatient stay
// through registration, cost upload, pre-settlement, settlement and refund.
//
// The data describes one county of the scheme for one account year:
//
//   清河县人民医院 (county hospital, institution class "2") and
//   清河县城关镇卫生院 (township clinic, class "1"), both open to real-time
//   settlement;
//   the family of 王建国 (four persons) with one family card (one card per
//   household, "KZMS" 2), family and personal accounts of the year;
//   policy 1: self-pay ratios of every catalog item, a unit-price limit on
//   the abdominal CT and a per-claim limit on examination charges;
//   policy 2 (outpatient): a scheme per institution class with its ratio
//   band and a cap per visit (and a deductible at the county hospital);
//   policy 3 (inpatient): a scheme per institution class with deductible,
//   ratio bands and a cap.
//
// The scheme that applies is chosen by the institution class of the
// registration (factors MZJGLB / ZYJGLB); the account type (factor ZHLX)
// is evaluated and traced but does not select.

#include <string>

#include "platform/db/transaction.h"
#include "platform/status.h"

namespace zanq::demo {

inline constexpr char kCountyHospital[] = "130534001";  // 清河县人民医院
inline constexpr char kTownshipClinic[] = "130534101";  // 清河县城关镇卫生院

// The family card number (also the family number, NB_JTZH.ICKH) and the
// four persons of the family.
inline constexpr char kFamilyCard[] = "13053410020031";
inline constexpr char kFather[] = "1305341002003101";    // 王建国
inline constexpr char kMother[] = "1305341002003102";    // 李秀兰
inline constexpr char kSon[] = "1305341002003103";       // 王磊
inline constexpr char kDaughter[] = "1305341002003104";  // 王静

// Inserts the demo rows for account year `year` (GY_XTCS "ZXND" = year),
// in one unit of work on `session`, every value bound. Returns the number
// of rows inserted; on the first failing insert the unit is rolled back and
// the error names the table and the database's text.
// REQUIRES: `session` connected to a database with the schema and without
// demo rows yet (a fresh database).
Result<int> SeedDemoData(Transaction& session, int year);

// True when the database already holds the demo data (its county hospital).
bool HasDemoData(Transaction& session);

}  // namespace zanq::demo
