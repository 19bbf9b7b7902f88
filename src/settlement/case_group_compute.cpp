// f_calabzjs_drgs: the case-group computation of one inpatient stay.
//
// The stay is settled against the standard price of its disease group at
// the hospital's institution class. From the stay's unsettled cost lines it
// splits off the items the group does not cover (self-paid services and
// drugs, the patient's part of items compensated by ratio); what is left is
// the group cost g0. The fund pays what the case-group policy gives for the
// standard price; the patient pays the group cost (at most the price) less
// what the policy gives for it, plus the uncovered items, capped by the
// complication group's patient-share amount. The hospital gains (or loses)
// the difference between what it receives and the stay's cost.
//
// Both policy computations are hypothetical: they price amounts that are
// not the stay's costs, so they write no special-amount lines (the stay's
// lines are the breakdown that of_updatebxjl_drgs writes afterwards).

#include <cstdint>
#include <optional>
#include <string>

#include "core/n_qelm_dll.h"
#include "engine/compensation.h"
#include "engine/presettlement_compute.h"
#include "platform/db/dialect.h"
#include "schema/records.h"
#include "settlement/case_group.h"

namespace zanq {
namespace {

// The stay's unsettled lines by case-group class. Services are read through
// the service catalog and drugs through the drug catalog, each line only
// through its own.
constexpr char kLineSums[] =
    "SELECT "
    "coalesce(sum(CASE WHEN l.XMLX = 2 AND s.ABZJS = 1 THEN coalesce(l.SHJE, 0) ELSE 0 END), 0), "
    "coalesce(sum(CASE WHEN l.XMLX = 2 AND s.ABZJS = 1 THEN coalesce(l.ZJE, 0) ELSE 0 END), 0), "
    "coalesce(sum(CASE WHEN l.XMLX = 2 AND s.ABZJS = 2 THEN coalesce(l.ZJE, 0) ELSE 0 END), 0), "
    "coalesce(sum(CASE WHEN l.XMLX = 2 AND s.ABZJS = 3 THEN coalesce(l.SHJE, 0) ELSE 0 END), 0), "
    "coalesce(sum(CASE WHEN l.XMLX = 2 AND s.ABZJS = 3 THEN coalesce(l.ZJE, 0) ELSE 0 END), 0), "
    "coalesce(sum(CASE WHEN l.XMLX = 1 AND d.ABZJS = 1 THEN coalesce(l.ZJE, 0) ELSE 0 END), 0) "
    "FROM NB_ZYZLXMMX l "
    "LEFT JOIN NB_YLSF s ON l.XMLX = 2 AND s.FYXH = l.FYXH "
    "LEFT JOIN NB_YPML d ON l.XMLX = 1 AND d.YPXH = l.FYXH "
    "WHERE l.DJLSH = ? AND (l.BXID IS NULL OR l.BXID = 0)";

// Amounts in the explanation carry two places, whatever scale the
// database returned them with.
std::string Money(const Decimal& d) { return d.ToString(2); }

}  // namespace

namespace case_group {

GroupRow ReadGroup(Transaction& s, long code, const std::string& jglb, long mzfs) {
  GroupRow row;
  if (mzfs == 0) {
    s.SelectInto(s.dialect().LimitRows("SELECT BZJG, GRZFJE FROM GY_JBBM_DRGS "
                                       "WHERE CODE = ? AND JGLB = ? ORDER BY MZFS, ICD10",
                                       1),
                 {code, jglb}, {&row.price, &row.cap});
  } else {
    s.SelectInto(s.dialect().LimitRows(
                     "SELECT BZJG, GRZFJE FROM GY_JBBM_DRGS "
                     "WHERE (CODE = ? OR ICD10 IN (SELECT ICD10 FROM GY_JBBM WHERE CODE = ?)) "
                     "AND JGLB = ? AND MZFS = ? ORDER BY CODE, ICD10",
                     1),
                 {code, code, jglb, mzfs}, {&row.price, &row.cap});
  }
  return row;
}

int GroupOfDisease(Transaction& session, const std::string& as_jbbm) {
  std::string code = as_jbbm;
  while (!code.empty() && (code.back() == ' ' || code.back() == '\t')) code.pop_back();
  size_t first = code.find_first_not_of(" \t");
  if (first == std::string::npos) return 0;
  code = code.substr(first);
  std::optional<int64_t> group;
  session.SelectInto(session.dialect().LimitRows(
                         "SELECT CODE FROM GY_JBBM WHERE ICD10 = ? AND ABZJS = 1 ORDER BY CODE", 1),
                     {code}, {&group});
  if (session.SQLCode != 0 || !group) return 0;
  // The code is a 16-bit integer at the automation boundary; one beyond
  // the range of int is no code this method can give.
  if (*group < INT32_MIN || *group > INT32_MAX) return 0;
  return static_cast<int>(*group);
}

}  // namespace case_group

long n_qelm_dll::f_calabzjs_drgs(const std::string& as_djlsh, long al_jbbm, long al_jbbm2,
                                 int /*ai_nd*/, long /*al_zhlx*/, const std::string& as_jglb,
                                 long al_mzfs, std::string& as_out,
                                 s_hospital_fyjs& as_hospital_fyjs) {
  Transaction& s = sqlca();
  s_hospital_fyjs& record = as_hospital_fyjs;
  // Step 1. The assistance switch is not read here: the computations below
  // read it as they need it, and reading it here would seed it.
  const Decimal fyze = record.fyze;
  const Decimal compensable = fyze - record.ztje;
  record.jslb = 2;

  // Step 2.
  Decimal s1, z1, self_paid_services, s2, z2, self_paid_drugs;
  {
    std::optional<Decimal> v[6];
    s.SelectInto(kLineSums, {as_djlsh}, {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]});
    if (s.SQLCode != 0) {
      as_out = "统计费用明细失败:" + s.SQLErrText;
      return -1;
    }
    s1 = v[0].value_or(Decimal());
    z1 = v[1].value_or(Decimal());
    self_paid_services = v[2].value_or(Decimal());
    s2 = v[3].value_or(Decimal());
    z2 = v[4].value_or(Decimal());
    self_paid_drugs = v[5].value_or(Decimal());
  }
  const Decimal zf = self_paid_services + self_paid_drugs;
  const Decimal ratio_patient_share = z2 - s2;

  // Step 3.
  const Decimal g0 = fyze - z1 - zf - ratio_patient_share;
  record.sum19 = g0;
  Decimal g = g0;

  // Step 4. Without a price for the group and class there is nothing to
  // settle against: the stay is not settled as a case group.
  case_group::GroupRow group = case_group::ReadGroup(s, al_jbbm, as_jglb, al_mzfs);
  if (s.SQLCode == -1) {
    as_out = "读取单病种核定价格失败:" + s.SQLErrText;
    return -1;
  }
  if (s.SQLCode != 0 || !group.price) {
    as_out = "单病种结算疾病库中编号为" + std::to_string(al_jbbm) + "的疾病没有机构类别为" +
             as_jglb + "的病种核定价格";
    return -1;
  }
  const Decimal price = *group.price;
  Decimal cap;
  if (al_jbbm2 != 0) {
    case_group::GroupRow complication = case_group::ReadGroup(s, al_jbbm2, as_jglb, al_mzfs);
    if (s.SQLCode == -1) {
      as_out = "读取单病种核定价格失败:" + s.SQLErrText;
      return -1;
    }
    if (s.SQLCode == 0) cap = complication.cap.value_or(Decimal());
  }

  // Step 5.
  record.sum18 = price;

  // Steps 6 and 7: what the policy gives for the price and for the group
  // cost, on a copy of the record.
  s_hospital_fyjs copy = record;
  {
    SpecialAmountLinesWithheld hypothetical;
    if (gf_fyyjs(s, price, price, DateTime::Now().Date(), case_group::kPolicy, 2, copy) != 1) {
      as_out = copy.as_out;
      return -1;
    }
    const Decimal f = copy.xzjj;
    record.sum20 = f;
    if (g >= price) {
      g = price;
    } else if (gf_fyyjs(s, g, g, DateTime::Now().Date(), case_group::kPolicy, 2, copy) != 1) {
      as_out = copy.as_out;
      return -1;
    }
  }
  const Decimal f = record.sum20;
  record.sum21 = g - copy.xzjj;

  // Step 8.
  Decimal p = record.sum21 + zf + ratio_patient_share;
  if (cap.Sign() > 0 && cap < p) p = cap;

  // Step 9.
  const Decimal h = f + p - fyze;
  record.sum22 = h;
  record.sum23 = z1;
  record.sum25 = s1;
  record.sum24 = z1 - s1;
  record.sum26 = zf;
  record.sum27 = zf;
  record.fyze = fyze;
  record.xzshje = g;
  record.bzjg = price;
  record.bz = "合作医疗基金支付:" + Money(f);

  // Step 10.
  const Decimal a = copy.yqjj;
  if (a.Sign() > 0) record.bz += ",医疗救助支付：" + Money(a);
  record.bz += ",病人个人支付:" + Money(p - a) + ",医院盈利：" + Money(h) + ";" + "病种单价：" +
               Money(price) + ",列入按病种核算部分金额:" + g0.ToString(2);

  // Step 11.
  record.bxje = f + a;
  record.xzjj = f;
  record.yqjj = a;
  record.sum12 = a;
  record.yqshje = Decimal();
  record.zfje = zf;
  record.zfdje = Decimal();
  record.tczh = f;
  record.jtzh = Decimal();
  record.sum04 = compensable;
  record.sum05 = Decimal();
  record.fdbj = false;
  record.sum18 = price;
  return 1;
}

}  // namespace zanq
