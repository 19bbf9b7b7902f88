/*
 * Makes up a repeatable set of hospital visits and settles them, so that tests have claims to
 * simulate on. The same seed, count and date give the same plans, built from two fixed price
 * catalogs and four family members; a separate function gives one fixed county stay with a known
 * total. Plans are only data until they are run through the demo's visit steps, one after the
 * other. The policy helper changes rows of a given year in place, so that year's policy must be in
 * the database before it is called.
 */
#include "insight/simulation_year.h"

#include <algorithm>
#include <tuple>

#include "demo/demo_data.h"

namespace zanq::testing {
namespace {

// The hospitals' mapped catalog (demo data), as lines without a quantity.
demo::VisitLine Drug(const char* ocode, const char* oname, const char* icode, const char* iname,
                     const char* spec, const char* form, const char* unit, const char* price) {
  // The values are matched by position: true marks a drug, and the empty text before the price is
  // the quantity, which With fills in later.
  return {true, ocode, oname, icode, iname, spec, form, unit, "", price};
}
demo::VisitLine Item(const char* ocode, const char* oname, const char* icode, const char* iname,
                     const char* price) {
  return {false, ocode, oname, icode, iname, "", "", "", "", price};
}

const std::vector<demo::VisitLine>& TownshipCatalog() {
  // Built on the first call and then shared by reference. A draw picks a line by its index, so
  // reordering the list changes the visits a seed produces.
  static const std::vector<demo::VisitLine> lines = {
      Drug("1001", "阿莫西林胶囊", "XY0012", "阿莫西林胶囊", "0.25g*24粒", "胶囊剂", "盒", "12.50"),
      Drug("1003", "盐酸氨溴索口服溶液", "XY0047", "氨溴索口服液", "100ml:0.6g", "口服溶液剂", "瓶",
           "18.60"),
      Drug("1201", "板蓝根颗粒", "ZY0005", "板蓝根颗粒", "10g*20袋", "颗粒剂", "袋", "9.80"),
      Item("3001", "一般诊疗费", "ZL001", "诊查费", "10.00"),
      Item("3002", "静脉输液", "ZL014", "静脉输液", "8.00"),
      Item("3003", "血常规检查", "HY003", "血常规", "15.00"),
  };
  return lines;
}

// The county hospital's: the CT above its unit price limit, the
// examinations under a per-claim limit, a drug wholly self-paid.
const std::vector<demo::VisitLine>& CountyCatalog() {
  // The positions matter: GenerateVisits takes 4 and 5 as bed and nursing and 6 and 7 as surgery
  // and anaesthesia, and CountyStay names all eleven by index. New lines belong at the end.
  static const std::vector<demo::VisitLine> lines = {
      Drug("1101", "注射用头孢曲松钠", "Y10231", "头孢曲松钠(罗氏芬)", "1.0g", "注射剂", "支",
           "8.50"),
      Drug("1102", "氯化钠注射液", "Y10002", "0.9%氯化钠注射液", "0.9%:250ml", "注射剂", "袋",
           "2.80"),
      Drug("1103", "甲硝唑氯化钠注射液", "Y10119", "甲硝唑氯化钠注射液", "100ml:0.5g", "注射剂",
           "瓶", "4.60"),
      Drug("1104", "注射用胸腺五肽", "Y20467", "胸腺五肽注射液", "10mg", "注射剂", "支", "45.00"),
      Item("3004", "床位费(三人间)", "F0101", "床位费", "25.00"),
      Item("3005", "二级护理", "F0203", "二级护理", "12.00"),
      Item("3006", "阑尾切除术", "S3310", "阑尾切除术", "680.00"),
      Item("3007", "全身麻醉", "S3301", "全麻", "420.00"),
      Item("3003", "血常规检查", "H0015", "血常规", "15.00"),
      Item("3008", "腹部CT平扫", "J2103", "CT平扫(腹部)", "260.00"),
      Item("3009", "腹部B超", "J2202", "B超(腹部)", "120.00"),
  };
  return lines;
}

// Takes the line by value, so the shared catalog entry keeps its empty quantity.
demo::VisitLine With(demo::VisitLine line, int quantity) {
  line.amount = std::to_string(quantity);
  return line;
}

// splitmix64: the same draws on every platform and library.
class Draws {
 public:
  explicit Draws(uint64_t seed) : state_(seed) {}
  // A whole number from 0 to n - 1.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t Next() {
    // The state moves on by a fixed step and wraps around at 64 bits, which is well defined for
    // unsigned numbers. The lines below mix only a copy of it.
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  uint64_t state_;
};

struct Person {
  const char* grbh;
  const char* name;
};
// GenerateVisits draws from 0 to 3 to choose one, so the number there must follow the length of
// this list. CountyStay uses the second.
const Person kPersons[] = {{demo::kFather, "王建国"},
                           {demo::kMother, "李秀兰"},
                           {demo::kSon, "王磊"},
                           {demo::kDaughter, "王静"}};

// Fills what depends only on the kind of visit, the hospital and the person. 1 is an outpatient
// visit and any other value an inpatient stay. The dates, the visit number and the lines are left
// to the caller.
demo::VisitPlan BasePlan(int jzlx, const char* yybh, const Person& person) {
  demo::VisitPlan plan;
  plan.jzlx = jzlx;
  plan.yybh = yybh;
  plan.grbh = person.grbh;
  plan.person = person.name;
  plan.operator_name = "周小燕";
  plan.jzys = "刘长青";
  plan.ryzt = "一般";
  if (jzlx == 1) {
    plan.icd10 = "J20.9";
    plan.jbmc = "急性支气管炎";
    plan.ryks = "内科";
  } else {
    plan.icd10 = "K35.9";
    plan.jbmc = "急性阑尾炎";
    plan.ryks = "普外科";
    plan.cyks = "普外科";
    plan.ssmcdm = "47.09";
    plan.ssmc = "阑尾切除术";
  }
  // Appears in the error text of SettleVisits, where it tells which visit failed.
  plan.title = std::string(jzlx == 1 ? "outpatient visit of " : "inpatient stay of ") +
               person.name + " at " + yybh;
  return plan;
}

}  // namespace

// Adds three factors that read the person's yearly account, and on request makes the caps and
// bands use them. An empty cap leaves that policy's caps as they are. Nothing is committed or
// rolled back here, so after an error the caller has to deal with the statements already executed.
Status AddYearPolicy(Transaction& session, int year, const std::string& outpatient_year_cap,
                     const std::string& inpatient_year_cap, bool carry_bands) {
  // The @ names are not bound here: they stay in the stored query text as placeholders. Only the
  // column name is put in, from the fixed list below.
  auto account_factor = [](const char* column) {
    return std::string("SELECT ") + column + " FROM NB_GRZH WHERE GRBH = '@grbh' AND ZHND = @zhnd";
  };
  struct Statement {
    std::string sql;
    std::vector<Value> params;
  };
  std::vector<Statement> statements;
  for (const auto& [code, column, policy] :
       {std::tuple{"MZLJBX", "MZBXJE", 2}, {"ZYLJBX", "ZYBXJE", 3}, {"ZYLJKB", "MLZYFYZE", 3}}) {
    statements.push_back(
        {"INSERT INTO NB_BCFAXGYSB (XGYS, YSLX, XGYS_QZSQL1, XGYS_QZSQL2, XSKZ)"
         " VALUES (?, 2, ?, ?, 0)",
         {std::string(code), account_factor(column), account_factor(column)}});
    statements.push_back({"INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (?, ?)",
                          {Value(policy), std::string(code)}});
  }
  if (!outpatient_year_cap.empty()) {
    // What is left of the yearly cap limits the amount. With a cap of 500 and 420 already paid, a
    // base of 200 gives min(200, max(0, 80)) = 80; with 600 already paid, the inner max keeps the
    // result at 0 instead of -100.
    statements.push_back({"UPDATE CS_BCXE SET JSGS = ? WHERE ZHND = ? AND ZCCSBH = 2",
                          {"min(@base, max(0, " + outpatient_year_cap + " - @MZLJBX))", year}});
  }
  if (!inpatient_year_cap.empty()) {
    statements.push_back({"UPDATE CS_BCXE SET JSGS = ? WHERE ZHND = ? AND ZCCSBH = 3",
                          {"min(@base, max(0, " + inpatient_year_cap + " - @ZYLJBX))", year}});
  }
  if (carry_bands) {
    statements.push_back(
        {"UPDATE CS_BCQFX_FDLJ SET LJQFX = 1 WHERE ZHND = ? AND ZCCSBH = 3 AND CSFABH = '301'",
         {year}});
    // The formula names the factor ZYLJKB, which the loop above registers for policy 3 in every
    // case.
    statements.push_back(
        {"UPDATE CS_BCQFX_FDLJ SET FDLJBL = 1, BCFWJELJGS = '@ZYLJKB'"
         " WHERE ZHND = ? AND ZCCSBH = 3 AND CSFABH = '302'",
         {year}});
  }
  for (const Statement& s : statements) {
    session.Execute(s.sql, s.params);
    // Stops at the first failure and returns the statement's text with the database's message.
    if (session.SQLCode != 0) return Status::Error(s.sql + ": " + session.SQLErrText);
  }
  return Status::Ok();
}

// With the catalog's prices the lines come to 2106.40: 374.40 for drugs, 222.00 for bed and
// nursing, 1100.00 for surgery and anaesthesia, and 410.00 for examinations. Admission and
// discharge both fall on `day`.
demo::VisitPlan CountyStay(const DateTime& day, const std::string& zyh) {
  demo::VisitPlan plan = BasePlan(2, demo::kCountyHospital, kPersons[1]);
  plan.ryrq = day;
  plan.cyrq = day;
  plan.zyh = zyh;
  const std::vector<demo::VisitLine>& c = CountyCatalog();
  // The demo's appendectomy: 14, 20, 14, 3 drugs; 6 days; surgery and
  // anaesthesia; two blood counts, the CT and the ultrasound.
  plan.lines = {With(c[0], 14), With(c[1], 20), With(c[2], 14), With(c[3], 3),
                With(c[4], 6),  With(c[5], 6),  With(c[6], 1),  With(c[7], 1),
                With(c[8], 2),  With(c[9], 1),  With(c[10], 1)};
  return plan;
}

// The order of the draws is part of the result: adding, removing or moving one changes everything
// that follows for the same seed, and with it the claims the tests see.
std::vector<demo::VisitPlan> GenerateVisits(uint64_t seed, int count, const DateTime& today) {
  Draws draw(seed);
  const DateTime first = DateTime::FromDate(today.year(), 1, 1).value_or(today);
  std::vector<demo::VisitPlan> visits;
  for (int n = 0; n < count; ++n) {
    const Person& person = kPersons[draw.Below(4)];
    const bool county = draw.Below(2) == 1;
    // Three of the five possible values give an outpatient visit, two an inpatient stay.
    const int jzlx = draw.Below(5) < 3 ? 1 : 2;
    demo::VisitPlan plan =
        BasePlan(jzlx, county ? demo::kCountyHospital : demo::kTownshipClinic, person);
    // A stay of up to a week, within the year and not after today.
    const int64_t room = first.DaysUntil(today);
    // On 3 January there is room for 2 days, so a draw of 5 is shortened to 2 and the stay does
    // not reach into the previous year. An outpatient visit takes no draw here and has 0 days.
    const int64_t days = jzlx == 2 ? std::min<int64_t>(room, draw.Below(7)) : 0;
    plan.cyrq = today;
    plan.ryrq = today.AddDays(-days);
    // Seed 7 gives G7-0, G7-1 and so on. Seeds that are equal modulo 1000 produce the same
    // numbers, so they should not be settled in one database.
    plan.zyh = "G" + std::to_string(seed % 1000) + "-" + std::to_string(n);
    const std::vector<demo::VisitLine>& catalog = county ? CountyCatalog() : TownshipCatalog();
    if (jzlx == 2 && county) {
      // Bed and nursing by the day, sometimes the surgery, some drugs and
      // examinations.
      plan.lines.push_back(With(catalog[4], static_cast<int>(days) + 1));
      plan.lines.push_back(With(catalog[5], static_cast<int>(days) + 1));
      if (draw.Below(2) == 0) {
        plan.lines.push_back(With(catalog[6], 1));
        plan.lines.push_back(With(catalog[7], 1));
      }
    }
    // Lines drawn from the catalog: each at most once, a few units each;
    // an inpatient stay takes more of them and more units.
    const int wanted = 2 + draw.Below(jzlx == 2 ? 5 : 3);
    std::vector<bool> taken(catalog.size(), false);
    for (int k = 0; k < wanted; ++k) {
      const size_t i = static_cast<size_t>(draw.Below(static_cast<int>(catalog.size())));
      // A repeated line, or one of the bed, nursing and surgery lines handled above, uses up its
      // attempt without a new draw, so a plan can get fewer lines than wanted.
      if (taken[i] || (county && jzlx == 2 && i >= 4 && i <= 7)) continue;
      taken[i] = true;
      plan.lines.push_back(With(catalog[i], 1 + draw.Below(jzlx == 2 ? 12 : 4)));
    }
    if (plan.lines.empty()) plan.lines.push_back(With(catalog[0], 1));
    visits.push_back(std::move(plan));
  }
  return visits;
}

// Settles the visits in the order given and returns at the first failed step, leaving the earlier
// visits settled.
Status SettleVisits(n_qelm_dll& service, Transaction& reader,
                    const std::vector<demo::VisitPlan>& visits) {
  int n = 0;
  for (const demo::VisitPlan& plan : visits) {
    ++n;
    demo::DemoVisit visit = demo::RunVisit(service, reader, plan, /*refund=*/false);
    if (visit.ok()) continue;
    for (const demo::DemoStep& step : visit.steps) {
      if (!step.ok) {
        // Visits are counted from 1 here, while the numbers made by GenerateVisits count from 0:
        // visit 1 is the one ending in -0.
        return Status::Error("visit " + std::to_string(n) + " (" + plan.title + "), " + step.title +
                             ": " + step.problem);
      }
    }
  }
  return Status::Ok();
}

}  // namespace zanq::testing
