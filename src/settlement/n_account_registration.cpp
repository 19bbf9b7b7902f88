// n_account: writing an admission or an outpatient visit with its empty
// pre-settlement header.

#include <optional>

#include "common/identity.h"
#include "common/server_time.h"
#include "common/unit_of_work.h"
#include "settlement/n_account.h"
#include "settlement/registration_fields.h"

namespace zanq {
namespace {

// The registration data read before the unit of work: the institution's
// class and grade, the disease category. A failed lookup leaves class and
// grade NULL and the category 0.
struct Lookups {
  std::optional<std::string> jglb, yydj;
  int64_t jblb = 0;
};

// Neither select's status is checked, so an unknown hospital code or disease code does not stop
// Register. It writes the row with what was found.
Lookups ReadLookups(Transaction& session, const std::string& yybh, const std::string& icd10) {
  Lookups l;
  session.SelectInto("SELECT JGLB, YYDJ FROM NB_YYZD WHERE YYBH = ?", {yybh}, {&l.jglb, &l.yydj});
  // Read as an optional so that a missing row and a NULL DMLB both end as category 0.
  std::optional<int64_t> dmlb;
  session.SelectInto("SELECT DMLB FROM GY_JBBM WHERE ICD10 = ?", {icd10}, {&dmlb});
  l.jblb = dmlb.value_or(0);
  return l;
}

// What differs between the two kinds of registration.
struct Kind {
  // Chooses the INSERT statement in Register. The table name below does not, as it only serves the
  // width check.
  bool admission;
  const char* table;
  const char* date_column;  // CCRYRQ or FPRQ
  const char* jzlx;         // "2" admission, "1" visit
  int bxlx;                 // claim type of the header
  const char* success;
  // Prefix of every failure message; Register appends the database's error text or the too-long
  // message to it.
  const char* failure;
  long failed;  // the result of a failed registration
};

// Both constants are filled by position, so a new field in Kind needs its value at the same place
// in each.
constexpr Kind kAdmission{true,           "NB_ZYZLINFO",        "CCRYRQ", "2", 2,
                          "住院登记成功", "住院登记失败,出错:", 0};
constexpr Kind kVisit{false,          "NB_MZZLINFO",        "FPRQ", "1", 1,
                      "门诊登记成功", "门诊登记失败,出错:", -1};

// of_zydj and of_mzdj fill this by position. Most fields are strings, so reordering them here
// would still compile but put values into the wrong columns.
struct Registration {
  std::string operator_name, icd10, jbmc, ryks, jzys, cardid, jtbh, grbh, yybh;
  int year = 0;
  DateTime date;
  std::string ryzt;
  // Admission only.
  int drgs = 0;
  std::string zyh;
  // Visit only.
  std::string zwyy, zwyyjb;
};

// Runs in a fixed order: lookups, serial, width checks, then one unit of work with the
// registration row and its header. Each failure returns kind.failed with the reason in as_out, and
// the serial is returned only after the commit.
long Register(Transaction& session, const Kind& kind, const Registration& r, std::string& as_out) {
  Lookups l = ReadLookups(session, r.yybh, r.icd10);

  // Admissions and visits draw from the same counter, so their serials do not collide in
  // NB_BXJL_YJS, where both kinds keep their header under DJLSH. The counter commits, so it has to
  // be drawn before the unit of work opens. A registration that fails later leaves a gap: if 1001
  // is refused, the next one does not reuse 1001.
  const long serial = gf_get_max(session, "NB_ZYZLINFO", 1);
  if (serial <= 0) {
    // No serial could be drawn: nothing is written under a made-up number.
    as_out = std::string(kind.failure) + session.SQLErrText;
    return kind.failed;
  }
  const std::string djlsh = std::to_string(serial);
  // Read once, so the registration's DJRQ and the header's CZRQ and DJRQ carry the same time.
  const DateTime now = gf_server_date(session);

  // Values wider than their columns are refused as the servers refuse them,
  // on every database alike.
  const std::string empty;
  // One list serves both kinds, because the fields that belong to the other kind are left empty by
  // the caller. The pointers refer into r, which outlives the checks. Keep the pairs in step with
  // the INSERTs: JGMC takes the hospital code and ICD10_2 the disease name.
  std::vector<std::pair<std::string_view, const std::string*>> texts = {
      {"ICKH", &r.jtbh},    {"GRBH", &r.grbh},   {"DJR", &r.operator_name}, {"KH", &r.cardid},
      {"JGMC", &r.yybh},    {"ICD10", &r.icd10}, {"ICD10_2", &r.jbmc},      {"RYKS", &r.ryks},
      {"JZYS", &r.jzys},    {"RYZT", &r.ryzt},   {"ZYH", &r.zyh},           {"ZWYY", &r.zwyy},
      {"ZWYYJB", &r.zwyyjb}};
  std::optional<std::string> too_long = FindTooLongText(kind.table, texts);
  // The header has its own column widths, so a text that fits the registration table is checked
  // again here, before either row is written.
  if (!too_long) {
    too_long = FindTooLongText("NB_BXJL_YJS", {{"ICKH", &r.jtbh},
                                               {"GRBH", &r.grbh},
                                               {"CZY", &r.operator_name},
                                               {"DJR", &r.operator_name},
                                               {"KH", &r.cardid},
                                               {"BXD", &r.yybh}});
  }
  if (too_long) {
    as_out = std::string(kind.failure) + *too_long;
    return kind.failed;
  }

  if (gf_begin_transaction(session) != 1) {
    as_out = std::string(kind.failure) + session.SQLErrText;
    return kind.failed;
  }
  if (kind.admission) {
    session.Execute(
        "INSERT INTO NB_ZYZLINFO (DJLSH, ICKH, GRBH, ZHND, DJR, DJRQ, KH, JZLX, CCRYRQ, JGLB,"
        " JGMC, JGDJ, ICD10, ICD10_2, JBLB, RYKS, JZYS, RYZT, DRGS, ZYH, DJZT)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
        {djlsh,     r.jtbh, r.grbh,        r.year, r.operator_name, now,     r.cardid,
         kind.jzlx, r.date, Value(l.jglb), r.yybh, Value(l.yydj),   r.icd10, r.jbmc,
         l.jblb,    r.ryks, r.jzys,        r.ryzt, r.drgs,          r.zyh});
  } else {
    // ZZDH is bound to the empty text because Registration has no field for it.
    session.Execute(
        "INSERT INTO NB_MZZLINFO (DJLSH, ICKH, GRBH, ZHND, DJR, DJRQ, KH, JZLX, FPRQ, JGLB,"
        " JGMC, JGDJ, ICD10, ICD10_2, JBLB, RYKS, JZYS, RYZT, ZZDH, ZWYY, ZWYYJB, DJZT)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
        {djlsh,     r.jtbh, r.grbh,        r.year, r.operator_name, now,     r.cardid,
         kind.jzlx, r.date, Value(l.jglb), r.yybh, Value(l.yydj),   r.icd10, r.jbmc,
         l.jblb,    r.ryks, r.jzys,        r.ryzt, empty,           r.zwyy,  r.zwyyjb});
  }
  // Skipped when the first insert failed, so the SQLCode tested below belongs to the last
  // statement that ran and covers both inserts.
  if (session.SQLCode == 0) {
    // The charge columns start at 0, while ZJJE and ZFJE are not set here; of_fymx writes them
    // with the first upload.
    session.Execute(
        "INSERT INTO NB_BXJL_YJS (DJLSH, ZHND, ICKH, GRBH, BXLX, CZY, DJR, CZRQ, DJRQ, KH, BXD,"
        " ZYCWF, ZYHLF, XYF, ZYF, ZYHYF, ZLF, ZYSSF, JCF, ZYQTF, KBC_YF, KBC_YLF)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
        {djlsh, r.year, r.jtbh, r.grbh, kind.bxlx, r.operator_name, r.operator_name, now, now,
         r.cardid, r.yybh});
  }
  if (session.SQLCode != 0) {
    // The error text is copied before the rollback, which may overwrite it on the session.
    as_out = std::string(kind.failure) + session.SQLErrText;
    gf_rollback_transaction(session);
    return kind.failed;
  }
  if (gf_commit_transaction(session) != 1) {
    // A registration the database did not keep is no registration.
    as_out = std::string(kind.failure) + session.SQLErrText;
    gf_rollback_transaction(session);
    return kind.failed;
  }
  as_out = kind.success;
  return serial;
}

}  // namespace

long n_account::of_zydj(const std::string& as_operator, const std::string& as_icd10,
                        const std::string& as_jbmc, const std::string& as_ryks,
                        const std::string& as_jzys, const std::string& as_cardid,
                        const std::string& as_jtbh, const std::string& as_grbh,
                        const std::string& as_yybh, int ai_year, const DateTime& adt_ryrq,
                        const std::string& as_ryzt, int ai_drgs, const std::string& as_zyh,
                        std::string& as_out) {
  // The two empty values at the end are zwyy and zwyyjb, which only a visit has.
  Registration r{as_operator, as_icd10, as_jbmc,  as_ryks, as_jzys, as_cardid, as_jtbh, as_grbh,
                 as_yybh,     ai_year,  adt_ryrq, as_ryzt, ai_drgs, as_zyh,    {},      {}};
  return Register(sqlca(), kAdmission, r, as_out);
}

long n_account::of_mzdj(const std::string& as_operator, const std::string& as_icd10,
                        const std::string& as_jbmc, const std::string& as_ryks,
                        const std::string& as_jzys, const std::string& as_cardid,
                        const std::string& as_jtbh, const std::string& as_grbh,
                        const std::string& as_yybh, int ai_year, const DateTime& adt_ryrq,
                        const std::string& as_zwyy, const std::string& as_zwyyjb,
                        const std::string& as_ryzt, std::string& as_out) {
  // The 0 and the empty value stand in the places of drgs and zyh, which only an admission has.
  Registration r{as_operator, as_icd10, as_jbmc,  as_ryks, as_jzys, as_cardid, as_jtbh, as_grbh,
                 as_yybh,     ai_year,  adt_ryrq, as_ryzt, 0,       {},        as_zwyy, as_zwyyjb};
  return Register(sqlca(), kVisit, r, as_out);
}

}  // namespace zanq
