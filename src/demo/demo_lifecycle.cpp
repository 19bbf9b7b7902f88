/*
 * Plays an outpatient visit and an inpatient stay against a service object. A step builds a
 * command message, sends it through is_execute, reads the answer and fills a DemoStep with figures
 * and, on failure, a problem text; database rows are read back through a separate session argument
 * to check or illustrate the result. VisitRun carries the state between steps: registration yields
 * the serial that the later steps build on, and settlement leaves the claim id, the invoice number
 * and the earlier account totals for the refund. The steps therefore run in a fixed order, and
 * after a failure the rest are listed but not sent.
 */
#include "demo/demo_lifecycle.h"

#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "common/server_time.h"
#include "core/message_bus.h"
#include "demo/demo_data.h"
#include "platform/text/datetime.h"
#include "platform/text/decimal.h"
#include "platform/xml/xml_document.h"

namespace zanq::demo {
namespace {

// 王磊 sees the township clinic for acute bronchitis: three drugs, a
// consultation, an infusion and a blood count.
const std::vector<VisitLine> kOutpatientLines = {
    {true, "1001", "阿莫西林胶囊", "XY0012", "阿莫西林胶囊", "0.25g*24粒", "胶囊剂", "盒", "2",
     "12.50"},
    {true, "1003", "盐酸氨溴索口服溶液", "XY0047", "氨溴索口服液", "100ml:0.6g", "口服溶液剂", "瓶",
     "1", "18.60"},
    {true, "1201", "板蓝根颗粒", "ZY0005", "板蓝根颗粒", "10g*20袋", "颗粒剂", "袋", "1", "9.80"},
    {false, "3001", "一般诊疗费", "ZL001", "诊查费", "", "", "", "1", "10.00"},
    {false, "3002", "静脉输液", "ZL014", "静脉输液", "", "", "", "3", "8.00"},
    {false, "3003", "血常规检查", "HY003", "血常规", "", "", "", "1", "15.00"},
};

// 李秀兰 stays six days at the county hospital for an appendectomy; the
// CT is above its unit price limit, the examinations above their per-claim
// limit, and one drug is wholly self-paid.
const std::vector<VisitLine> kInpatientLines = {
    {true, "1101", "注射用头孢曲松钠", "Y10231", "头孢曲松钠(罗氏芬)", "1.0g", "注射剂", "支", "14",
     "8.50"},
    {true, "1102", "氯化钠注射液", "Y10002", "0.9%氯化钠注射液", "0.9%:250ml", "注射剂", "袋", "20",
     "2.80"},
    {true, "1103", "甲硝唑氯化钠注射液", "Y10119", "甲硝唑氯化钠注射液", "100ml:0.5g", "注射剂",
     "瓶", "14", "4.60"},
    {true, "1104", "注射用胸腺五肽", "Y20467", "胸腺五肽注射液", "10mg", "注射剂", "支", "3",
     "45.00"},
    {false, "3004", "床位费(三人间)", "F0101", "床位费", "", "", "", "6", "25.00"},
    {false, "3005", "二级护理", "F0203", "二级护理", "", "", "", "6", "12.00"},
    {false, "3006", "阑尾切除术", "S3310", "阑尾切除术", "", "", "", "1", "680.00"},
    {false, "3007", "全身麻醉", "S3301", "全麻", "", "", "", "1", "420.00"},
    {false, "3003", "血常规检查", "H0015", "血常规", "", "", "", "2", "15.00"},
    {false, "3008", "腹部CT平扫", "J2103", "CT平扫(腹部)", "", "", "", "1", "260.00"},
    {false, "3009", "腹部B超", "J2202", "B超(腹部)", "", "", "", "1", "120.00"},
};

// Text that does not parse counts as 0, so a mistyped figure in the line tables changes the plan's
// total instead of stopping the run.
Decimal Dec(std::string_view text) { return Decimal::Parse(text).value_or(Decimal()); }

// Rounds per line, before anything is summed, because Upload sends this very figure as the line's
// totalPrices. Three infusions at 8.00 give 24.00.
Decimal LineTotal(const VisitLine& line) { return (Dec(line.amount) * Dec(line.price)).Round(2); }

// The sum Upload expects in the claim header and PreSettle sends as fpje. The outpatient lines
// give 25.00 + 18.60 + 9.80 + 10.00 + 24.00 + 15.00 = 102.40; the inpatient lines give 2106.40.
Decimal PlanTotal(const VisitPlan& plan) {
  Decimal total;
  for (const VisitLine& line : plan.lines) total += LineTotal(line);
  return total;
}

// Keeps a missing amount apart from a real 0.00 in the report.
std::string Money(const std::optional<Decimal>& d) { return d ? d->ToString(2) : "NULL"; }

// --- Reading rows back --------------------------------------------------

std::vector<Value> FirstRow(Transaction& reader, std::string_view sql,
                            const std::vector<Value>& params) {
  // A failed query and a result without rows look the same to the caller, an empty vector, so
  // callers test empty() before they index. The values stand in the order of the SELECT list.
  Result<RowSet> rows = reader.Query(sql, params);
  if (!rows.ok() || rows->rows.empty()) return {};
  return rows->rows.front();
}

// The account totals a claim changes, person and family, keyed by
// "table.column". NULL totals read as 0 (the services add to them that way);
// the person's own balance LXZH keeps NULL, since a NULL there is news.
struct Totals {
  std::map<std::string, Decimal> values;
  // Kept outside `values`, so CompareTotals does not check it: a refund leaves this balance
  // reduced, and a comparison with the state before settlement would fail on it.
  std::optional<Decimal> lxzh;
};

// ReadTotals builds its SELECT from this list and reads the values back by position, so a column
// added here is fetched and compared without further change. A column that settlement raises also
// needs its entry in ClaimAdditions, or the comparison expects it to stay the same.
const char* const kPersonTotals[] = {"MZFYZE",   "MLMZFYZE", "MZBXJE",   "MZZLCS",
                                     "MZMZBCJE", "ZYFYZE",   "MLZYFYZE", "ZYBXJE",
                                     "ZYZLCS",   "MZZYBCJE", "LJZYTS"};
const char* const kFamilyTotals[] = {"MZFYZE", "MLMZFYZE", "MZBXJE", "ZYFYZE", "MLZYFYZE",
                                     "ZYBXJE", "LJZYCS",   "QTFYZE", "QTBXJE"};

Totals ReadTotals(Transaction& reader, const std::string& grbh, int year) {
  Totals t;
  // LXZH comes first in the SELECT, which is why the person's total number i is read from position
  // i + 1 below. The family query has no such extra column and uses i itself.
  std::string person_columns = "LXZH";
  for (const char* c : kPersonTotals) person_columns += std::string(", ") + c;
  std::vector<Value> person = FirstRow(
      reader, "SELECT " + person_columns + " FROM NB_GRZH WHERE ZHND = ? AND ICKH = ? AND GRBH = ?",
      {year, kFamilyCard, grbh});
  // When the account row is not found, its keys stay absent from the map instead of being set to
  // 0.
  if (!person.empty()) {
    t.lxzh = person[0].as_decimal();
    for (size_t i = 0; i < std::size(kPersonTotals); ++i) {
      t.values[std::string("NB_GRZH.") + kPersonTotals[i]] =
          person[i + 1].as_decimal().value_or(Decimal());
    }
  }
  std::string family_columns;
  for (const char* c : kFamilyTotals) {
    family_columns += (family_columns.empty() ? "" : ", ") + std::string(c);
  }
  std::vector<Value> family =
      FirstRow(reader, "SELECT " + family_columns + " FROM NB_JTZH WHERE ZHND = ? AND ICKH = ?",
               {year, kFamilyCard});
  if (!family.empty()) {
    for (size_t i = 0; i < std::size(kFamilyTotals); ++i) {
      t.values[std::string("NB_JTZH.") + kFamilyTotals[i]] =
          family[i].as_decimal().value_or(Decimal());
    }
  }
  return t;
}

// The totals a settled claim adds (f_updatezhfy), from its NB_BXJL row.
std::map<std::string, Decimal> ClaimAdditions(Transaction& reader, int64_t bxid, int jzlx) {
  // Takes the amounts from the stored claim, not from the plan, so the later comparison tests
  // whether the accounts moved by what the claim recorded.
  std::vector<Value> c =
      FirstRow(reader, "SELECT ZJJE, XZSHJE, BXJE, YQJJ, SJZYTS FROM NB_BXJL WHERE BXID = ?",
               {static_cast<long long>(bxid)});
  std::map<std::string, Decimal> add;
  // Without a claim row there is nothing to add, and the comparison then expects unchanged totals.
  if (c.empty()) return add;
  auto dec = [&](size_t i) { return c[i].as_decimal().value_or(Decimal()); };
  // The prefix picks the column family: jzlx 1 leads to NB_GRZH.MZFYZE, NB_GRZH.MLMZFYZE and
  // NB_GRZH.MZBXJE, and another value to the ZY columns. The same three columns exist for the
  // family under NB_JTZH.
  const std::string prefix = jzlx == 1 ? "MZ" : "ZY";
  for (const char* table : {"NB_GRZH.", "NB_JTZH."}) {
    add[table + prefix + "FYZE"] = dec(0);
    // The std::string around "ML" is needed: `table` is a character pointer, and two pointers
    // cannot be added.
    add[table + std::string("ML") + prefix + "FYZE"] = dec(1);
    add[table + prefix + "BXJE"] = dec(2);
  }
  if (jzlx == 1) {
    add["NB_GRZH.MZZLCS"] = Decimal(1);
    add["NB_GRZH.MZMZBCJE"] = dec(3);
  } else {
    // An inpatient claim counts once for the person (ZYZLCS) and once for the family (LJZYCS), and
    // its days go to LJZYTS. The outpatient branch raises a count for the person alone.
    add["NB_GRZH.ZYZLCS"] = Decimal(1);
    add["NB_GRZH.MZZYBCJE"] = dec(3);
    add["NB_GRZH.LJZYTS"] = dec(4);
    add["NB_JTZH.LJZYCS"] = Decimal(1);
  }
  return add;
}

// Empty when `now` equals `base` plus `add` column by column; otherwise the
// columns that differ.
std::string CompareTotals(const Totals& base, const std::map<std::string, Decimal>& add,
                          const Totals& now) {
  std::string diff;
  // Walks the columns of `base`, so an addition for a column that ReadTotals does not fetch has no
  // effect.
  for (const auto& [column, value] : base.values) {
    Decimal expected = value;
    // A column without an addition must not have moved. With a base of 50 and an addition of
    // 102.40 the expected total is 152.40; with no addition it stays 50.
    if (auto it = add.find(column); it != add.end()) expected += it->second;
    auto it = now.values.find(column);
    Decimal actual = it == now.values.end() ? Decimal() : it->second;
    if (actual != expected) {
      diff += (diff.empty() ? "" : ", ") + column + " is " + actual.ToString() + ", expected " +
              expected.ToString();
    }
  }
  return diff;
}

void AddTotalsFigures(DemoStep& step, const Totals& t, int jzlx, bool after_refund) {
  auto get = [&](const std::string& key) {
    // Looks up with find because `t` is const and operator[] would have to insert; an absent total
    // is shown as 0.
    auto it = t.values.find(key);
    return it == t.values.end() ? Decimal() : it->second;
  };
  // Completes the column names below: "ZY" reads NB_GRZH.ZYFYZE, NB_GRZH.ZYBXJE and
  // NB_GRZH.ZYZLCS. A new suffix works only if both prefixed names are in the lists ReadTotals
  // uses.
  const std::string p = jzlx == 1 ? "MZ" : "ZY";
  const std::string kind = jzlx == 1 ? "outpatient" : "inpatient";
  step.figures.push_back({"person's " + kind + " cost / compensation / claims",
                          get("NB_GRZH." + p + "FYZE").ToString(2) + " / " +
                              get("NB_GRZH." + p + "BXJE").ToString(2) + " / " +
                              get("NB_GRZH." + p + "ZLCS").ToString()});
  step.figures.push_back({"family's " + kind + " cost / compensation",
                          get("NB_JTZH." + p + "FYZE").ToString(2) + " / " +
                              get("NB_JTZH." + p + "BXJE").ToString(2)});
  // Settlement takes the account deduction off LXZH; a refund does not give
  // it back.
  step.figures.push_back({after_refund ? "person's own account balance (LXZH, not given back)"
                                       : "person's own account balance (LXZH)",
                          Money(t.lxzh)});
}

// --- Requests -------------------------------------------------------------

using Attributes = std::vector<std::pair<std::string, std::string>>;

XmlNode Element(XmlDocument& doc, std::string_view name, const Attributes& attributes) {
  // The new element is not yet part of the document tree; the caller appends it to a parent or
  // serializes it on its own.
  XmlNode e = doc.CreateElement(name);
  for (const auto& [key, value] : attributes) e.SetAttribute(key, value);
  return e;
}

std::string CommandText(const std::string& command, const XmlNode& body) {
  CommandMessage message;
  message.set_service_id(command);
  message.set_cmd_type("Request");
  message.SetExtendHeader("msgType", 1);
  // The body is turned into text here, so an element tree must be complete before it is passed in;
  // children appended later would be missing from the request.
  message.SetMessage(body.xml());
  return message.ToString();
}

// Sends the request through is_execute and reads the answer element back
// into the step. Returns the answer element (null when there is none).
XmlNode Send(n_qelm_dll& service, DemoStep& step, XmlDocument& answer) {
  // Set before the call, so a step whose reply turns out to be unusable still counts as sent,
  // unlike one skipped after an earlier failure.
  step.ran = true;
  // Hands over a copy, so that step.request keeps the text as it was sent whatever the call does
  // to its argument.
  std::string in = step.request;
  std::string out;
  (void)service.is_execute(in, out);
  step.reply = out;
  CommandMessage reply;
  if (!reply.ParseFromString(out).ok()) {
    step.problem = "the reply is not a command message";
    return XmlNode();
  }
  const std::string& body = reply.GetMessage();
  // An empty body is tested before the markup check, so that a missing answer gets its own problem
  // text instead of "unexpected answer".
  if (body.empty()) {
    step.problem = "no answer: the service of " + step.command + " is not part of this build";
    return XmlNode();
  }
  // The order matters: the body is loaded only when it is markup, and the root's name is read only
  // after a successful load. `answer` belongs to the caller because the returned element is used
  // after this function ends.
  if (!reply.body_is_markup() || !answer.LoadXml(body).ok() ||
      answer.document_element().node_name() != "xmldata") {
    step.problem = "unexpected answer: " + body;
    return XmlNode();
  }
  XmlNode element = answer.document_element();
  step.code = element.GetAttribute("code").value_or("");
  step.msg = element.GetAttribute("msg").value_or("");
  // A refused request still returns its element, so callers must test step.code as well as
  // is_null(). The problem text set here then explains the failure, and they just return false.
  if (step.code != "1") step.problem = "answered code " + step.code + ": " + step.msg;
  return element;
}

class VisitRun {
 public:
  // Owns its plan but only refers to the service and the reader, which must both outlive the run.
  // One object serves one visit, since the serial, claim id and totals of its steps stay in the
  // members.
  VisitRun(n_qelm_dll& service, Transaction& reader, VisitPlan plan, int year, bool refund)
      : service_(service), reader_(reader), plan_(std::move(plan)), year_(year), refund_(refund) {}

  // The claim id of the settlement ("" before it).
  const std::string& bxid() const { return bxid_; }

  DemoVisit Run() {
    DemoVisit visit;
    visit.title = plan_.title;
    const bool inpatient = plan_.jzlx == 2;
    struct Stage {
      const char* title;
      const char* command;
      bool (VisitRun::*run)(DemoStep&);
    };
    // The array order is the order of the requests and must stay so: Upload needs the serial from
    // Register, and Refund needs the invoice number, claim id and earlier totals from Settle.
    const Stage stages[] = {
        {inpatient ? "Admission (住院登记)" : "Visit registration (门诊登记)",
         inpatient ? "Zydj_Zan" : "Mzdj_Zan", &VisitRun::Register},
        {"Cost upload (费用上传)", "UploadFyxx_Zan", &VisitRun::Upload},
        {"Pre-settlement (预结算)", "FybxYjs_Zan", &VisitRun::PreSettle},
        {"Settlement (结算)", "FybxJs_Zan", &VisitRun::Settle},
        {"Refund (退费)", "ReSaveFybx_Zan", &VisitRun::Refund},
    };
    bool going = true;
    for (const Stage& stage : stages) {
      // Leaves the refund out of the visit altogether, so a run without it can still be ok; a
      // skipped step in the list would make it fail.
      if (!refund_ && stage.run == &VisitRun::Refund) continue;
      DemoStep step;
      step.title = stage.title;
      step.command = stage.command;
      if (going) {
        step.ok = (this->*stage.run)(step);
        // Gives a failed step a reason when neither Send nor the stage itself has set one.
        if (!step.ok && step.problem.empty()) step.problem = "not as expected";
        going = step.ok;
      } else {
        // Later steps still appear in the report, with their title and command, so a reader sees
        // how far the visit got.
        step.problem = "not sent: an earlier step failed";
      }
      visit.steps.push_back(std::move(step));
    }
    return visit;
  }

 private:
  std::string Year() const { return std::to_string(year_); }
  std::string Jzlx() const { return std::to_string(plan_.jzlx); }

  bool Register(DemoStep& step) {
    XmlDocument doc;
    Attributes a = {{"operator", plan_.operator_name},
                    {"ICD10", plan_.icd10},
                    {"jbmc", plan_.jbmc},
                    {"cardid", kFamilyCard},
                    {"grbh", plan_.grbh},
                    {"yybh", plan_.yybh},
                    {"Year", Year()},
                    {"ryrq", plan_.ryrq.ToDateString()},
                    {"ryks", plan_.ryks},
                    {"jzys", plan_.jzys},
                    {"ryzt", plan_.ryzt}};
    // The two kinds of registration share the attributes above and differ here: an admission
    // carries the hospital number zyh and drgs, a visit sends zwyy and zwyyjb empty.
    if (plan_.jzlx == 2) {
      a.push_back({"drgs", "0"});
      a.push_back({"zyh", plan_.zyh});
    } else {
      a.push_back({"zwyy", ""});
      a.push_back({"zwyyjb", ""});
    }
    step.request = CommandText(step.command, Element(doc, "xmldata", a));
    XmlDocument answer;
    XmlNode e = Send(service_, step, answer);
    if (e.is_null() || step.code != "1") return false;
    djid_ = e.GetAttribute("djid").value_or("");
    step.figures.push_back({"patient", plan_.person + " (" + plan_.grbh + ")"});
    step.figures.push_back({"registration serial (djid)", djid_});
    // Stops here when the serial is empty or not a number, because the following requests, the row
    // lookups and the invoice number are built on it.
    if (djid_.empty() || !Decimal::Parse(djid_)) {
      step.problem = "the answer carries no registration serial";
      return false;
    }
    return true;
  }

  bool Upload(DemoStep& step) {
    XmlDocument doc;
    XmlNode body = Element(doc, "xmldata",
                           {{"djid", djid_},
                            {"yybh", plan_.yybh},
                            {"operator", plan_.operator_name},
                            {"czlx", "1"},
                            {"jzlx", Jzlx()}});
    // AppendChild returns the node now in the tree, so the nesting is xmldata, expenditure, then
    // YPDATA for drugs and FYDATA for the other lines. Both groups are created even if one stays
    // empty.
    XmlNode expenditure = body.AppendChild(doc.CreateElement("expenditure"));
    XmlNode drugs = expenditure.AppendChild(doc.CreateElement("YPDATA"));
    XmlNode items = expenditure.AppendChild(doc.CreateElement("FYDATA"));
    int n = 0;
    for (const VisitLine& line : plan_.lines) {
      // lsh joins the serial with a group suffix, so the lines of a visit fall under two numbers:
      // with serial 57, drugs get CF5701 and the rest CF5702. The bill date is the first day of
      // the visit for all lines.
      Attributes a = {{"oCode", line.ocode},
                      {"oName", line.oname},
                      {"amount", line.amount},
                      {"price", line.price},
                      {"totalPrices", LineTotal(line).ToString(2)},
                      {"icode", line.icode},
                      {"billdate", plan_.ryrq.ToDateString()},
                      {"spec", line.spec},
                      {"Ypjx", line.form},
                      {"unit", line.unit},
                      {"lsh", "CF" + djid_ + (line.drug ? "01" : "02")},
                      {"kfys", "D017"},
                      {"iname", line.iname}};
      if (line.drug) a.push_back({"Ypzyfs", "1"});
      (line.drug ? drugs : items).AppendChild(Element(doc, "item", a));
      ++n;
    }
    step.request = CommandText(step.command, body);
    XmlDocument answer;
    if (Send(service_, step, answer).is_null() || step.code != "1") return false;

    // An answer of code 1 is not taken as proof: the claim header is read back and its total
    // compared with the plan.
    std::vector<Value> header =
        FirstRow(reader_, "SELECT ZJJE, ZFJE FROM NB_BXJL_YJS WHERE DJLSH = ? AND BXLX = ?",
                 {djid_, plan_.jzlx});
    std::optional<Decimal> zjje = header.empty() ? std::nullopt : header[0].as_decimal();
    std::optional<Decimal> zfje = header.empty() ? std::nullopt : header[1].as_decimal();
    step.figures.push_back({"lines uploaded", std::to_string(n)});
    step.figures.push_back({"total", Money(zjje)});
    step.figures.push_back({"self-paid", Money(zfje)});
    step.figures.push_back(
        {"compensable", zjje && zfje ? (*zjje - *zfje).ToString(2) : std::string("NULL")});
    // An absent row or a NULL total compares unequal to the plan's total, so both end in this
    // failure and the text shows NULL.
    if (zjje != PlanTotal(plan_)) {
      step.problem = "the claim header's total is " + Money(zjje) + ", the lines sum to " +
                     PlanTotal(plan_).ToString(2);
      return false;
    }
    return true;
  }

  bool PreSettle(DemoStep& step) {
    XmlDocument doc;
    const bool inpatient = plan_.jzlx == 2;
    // A stay from the 14th to the 20th counts 6 days. An outpatient plan sends 0 without regard to
    // this figure.
    const int64_t days = plan_.ryrq.DaysUntil(plan_.cyrq);
    step.request =
        CommandText(step.command, Element(doc, "xmldata",
                                          {{"operator", plan_.operator_name},
                                           {"djid", djid_},
                                           {"ICD10", plan_.icd10},
                                           {"jbmc", plan_.jbmc},
                                           {"brzg", "1"},
                                           {"cardid", kFamilyCard},
                                           {"grbh", plan_.grbh},
                                           {"yybh", plan_.yybh},
                                           {"Year", Year()},
                                           {"jzlx", Jzlx()},
                                           {"fpje", PlanTotal(plan_).ToString(2)},
                                           {"ryrq", plan_.ryrq.ToDateString()},
                                           {"cyrq", plan_.cyrq.ToDateString()},
                                           {"ssmcdm", plan_.ssmcdm},
                                           {"ssmc", plan_.ssmc},
                                           {"bfzdm", ""},
                                           {"bfz", ""},
                                           {"ryks", plan_.ryks},
                                           {"cyks", plan_.cyks},
                                           {"jzys", plan_.jzys},
                                           {"zzdh", ""},
                                           {"zwyy", ""},
                                           {"zwyyjb", ""},
                                           {"MZTZS", ""},
                                           {"SYZH", ""},
                                           {"sjzyts", std::to_string(inpatient ? days : 0)}}));
    XmlDocument answer;
    XmlNode e = Send(service_, step, answer);
    if (e.is_null() || step.code != "1") return false;

    // The answer lists its results as name and value pairs; they are collected by name so that
    // their order does not matter.
    std::map<std::string, std::string> items;
    XmlNode result = e.child_element("result");
    for (const XmlNode& item : result.SelectNodes("item")) {
      items[item.GetAttribute("name").value_or("")] = item.GetAttribute("value").value_or("");
    }
    std::vector<Value> header = FirstRow(
        reader_,
        "SELECT ZJJE, ZFJE, ZFDJE, BXJE, YDFDX FROM NB_BXJL_YJS WHERE DJLSH = ? AND BXLX = ?",
        {djid_, plan_.jzlx});
    // Without a header row the amounts come back empty and are shown as NULL, so the figures can
    // be listed without a separate check.
    auto dec = [&](size_t i) {
      return header.empty() ? std::optional<Decimal>() : header[i].as_decimal();
    };
    step.figures.push_back({"total", Money(dec(0))});
    step.figures.push_back(
        {"compensable", dec(0) && dec(1) ? (*dec(0) - *dec(1)).ToString(2) : std::string("NULL")});
    step.figures.push_back({"deductible", Money(dec(2))});
    step.figures.push_back({"paid by the scheme", items[inpatient ? "SUM02" : "SUM01"]});
    step.figures.push_back(
        {"capped", header.empty() ? "" : (header[4].as_text() == "1" ? "yes" : "no")});
    step.figures.push_back({"explanation", items["bz"]});
    if (result.is_null() || items.count(inpatient ? "SUM02" : "SUM01") == 0) {
      step.problem = "the answer carries no result items";
      return false;
    }
    return true;
  }

  bool Settle(DemoStep& step) {
    // Must be read before the request is sent: it is the base for the comparison below and again
    // for the one in Refund.
    before_ = ReadTotals(reader_, plan_.grbh, year_);
    XmlDocument doc;
    const std::string prefix = plan_.jzlx == 2 ? "ZY" : "MZ";
    // Prefix, last day and serial make up the invoice number: an outpatient visit with serial 57
    // on 15 March 2025 gets MZ2025031557. It is kept because the refund must name the same
    // invoice.
    fphm_ = prefix + plan_.cyrq.Format("yyyymmdd") + djid_;
    Attributes a = {{"operator", plan_.operator_name},
                    {"fprq", plan_.cyrq.ToDateString()},
                    {"fphm", fphm_},
                    {"djid", djid_},
                    {"jzlx", Jzlx()},
                    {"yybh", plan_.yybh},
                    {"ztjsbj", "0"},
                    {"Year", Year()}};
    if (plan_.jzlx == 2) a.push_back({"zyh", plan_.zyh});
    step.request = CommandText(step.command, Element(doc, "xmldata", a));
    XmlDocument answer;
    XmlNode e = Send(service_, step, answer);
    if (e.is_null() || step.code != "1") return false;
    std::optional<Decimal> bxid = Decimal::Parse(e.GetAttribute("bxid").value_or(""));
    // Stored before the checks below, so RunVisit can hand out the id even when a later check
    // fails this step.
    bxid_ = bxid ? bxid->ToString() : "";
    step.figures.push_back({"claim id (bxid)", bxid_});
    step.figures.push_back({"invoice number", fphm_});
    if (!bxid || *bxid <= Decimal(0)) {
      step.problem = "the answer carries no claim id";
      return false;
    }
    // Goes through Value to turn the decimal into the integer that the queries on BXID bind.
    const long long id = Value(*bxid).as_integer().value_or(0);
    std::vector<Value> claim =
        FirstRow(reader_, "SELECT ZJJE, BXJE, KJZHJE, BXZT FROM NB_BXJL WHERE BXID = ?", {id});
    if (claim.empty()) {
      step.problem = "no NB_BXJL row for claim " + bxid_;
      return false;
    }
    step.figures.push_back({"claim total / compensation",
                            Money(claim[0].as_decimal()) + " / " + Money(claim[1].as_decimal())});
    const std::optional<Decimal> deduction = claim[2].as_decimal();
    step.figures.push_back(
        {"deducted from the person's account", deduction ? deduction->ToString(2) : "none"});
    // Totals are read and listed before the status is judged, so the report shows them for a
    // settlement that fails the check as well.
    Totals after = ReadTotals(reader_, plan_.grbh, year_);
    AddTotalsFigures(step, after, plan_.jzlx, false);
    if (claim[3].as_integer() != 4) {
      step.problem = "claim " + bxid_ + " has status " + claim[3].as_text() + ", not 4";
      return false;
    }
    // The totals must have moved by exactly what the claim row says, with the other compared
    // columns unchanged.
    std::string diff = CompareTotals(before_, ClaimAdditions(reader_, id, plan_.jzlx), after);
    if (!diff.empty()) {
      step.problem = "account totals after settlement: " + diff;
      return false;
    }
    return true;
  }

  bool Refund(DemoStep& step) {
    XmlDocument doc;
    step.request = CommandText(step.command, Element(doc, "xmldata",
                                                     {{"operator", plan_.operator_name},
                                                      {"invoiceId", fphm_},
                                                      {"bxid", bxid_},
                                                      {"cardid", kFamilyCard},
                                                      {"Year", Year()},
                                                      {"yybh", plan_.yybh}}));
    XmlDocument answer;
    if (Send(service_, step, answer).is_null() || step.code != "1") return false;

    // The claim and its negated copy: both marked, amounts summing to zero.
    std::vector<Value> claims =
        FirstRow(reader_,
                 "SELECT COUNT(*), SUM(CASE WHEN GLZF = 1 THEN 1 ELSE 0 END), SUM(ZJJE), SUM(BXJE),"
                 " MAX(BXID) FROM NB_BXJL WHERE DJLSH = ?",
                 {djid_});
    std::vector<Value> details = FirstRow(reader_,
                                          "SELECT COALESCE(SUM(ZJE), 0) FROM NB_XMMX WHERE BXID IN"
                                          " (SELECT BXID FROM NB_BXJL WHERE DJLSH = ?)",
                                          {djid_});
    // The table name is chosen from two fixed ones and joined into the text, since a table name
    // cannot be a bound parameter; the serial is bound.
    const char* registrations = plan_.jzlx == 2 ? "NB_ZYZLINFO" : "NB_MZZLINFO";
    std::vector<Value> registration = FirstRow(
        reader_, std::string("SELECT DJZT FROM ") + registrations + " WHERE DJLSH = ?", {djid_});
    Totals after = ReadTotals(reader_, plan_.grbh, year_);
    // An aggregate without GROUP BY returns one row even when no claim matches, so an empty result
    // here means that the query failed. A missing claim shows up below as a count of 0.
    if (claims.empty()) {
      step.problem = "the claims of registration " + djid_ + " cannot be read";
      return false;
    }
    step.figures.push_back({"negated claim id", claims[4].as_text()});
    step.figures.push_back({"claim + negated copy: total / compensation",
                            Money(claims[2].as_decimal()) + " / " + Money(claims[3].as_decimal())});
    AddTotalsFigures(step, after, plan_.jzlx, true);

    std::string problem;
    // Keeps the first failed check only, so the order of the calls decides which problem is
    // reported. All checks are evaluated, which is why one that indexes a row tests for an empty
    // row first.
    auto expect = [&](bool held, const std::string& what) {
      if (!held && problem.empty()) problem = what;
    };
    expect(claims[0].as_integer() == 2, "registration " + djid_ + " has " + claims[0].as_text() +
                                            " settled claims, expected the claim and its copy");
    expect(claims[1].as_integer() == 2, "the claim and its copy are not both marked GLZF 1");
    expect(claims[2].as_decimal() == Decimal(0), "the claim totals do not sum to zero");
    expect(claims[3].as_decimal() == Decimal(0), "the compensations do not sum to zero");
    // COALESCE makes the sum 0 when there are no detail rows, so this check passes for a claim
    // without such lines; an empty `details` means a failed query.
    expect(!details.empty() && details[0].as_decimal() == Decimal(0),
           "the settled cost details do not sum to zero");
    expect(!registration.empty() && registration[0].as_integer() == 4,
           "the registration is not in the cancelled state 4");
    // With no additions the totals must equal those from before the settlement, claim counts
    // included: an MZZLCS of 3 that settlement raised to 4 must be 3 again.
    std::string diff = CompareTotals(before_, {}, after);
    expect(diff.empty(), "account totals after the refund: " + diff);
    step.problem = problem;
    return problem.empty();
  }

  n_qelm_dll& service_;
  Transaction& reader_;
  VisitPlan plan_;
  int year_;
  bool refund_;
  std::string djid_, bxid_, fphm_;
  Totals before_;
};

}  // namespace

bool DemoVisit::ok() const {
  for (const DemoStep& s : steps) {
    if (!s.ok) return false;
  }
  // A visit without steps is not ok, so an empty result cannot pass as a success.
  return !steps.empty();
}

bool DemoReport::ok() const {
  for (const DemoVisit& v : visits) {
    if (!v.ok()) return false;
  }
  // Likewise, a report without visits counts as failed.
  return !visits.empty();
}

DemoVisit RunVisit(n_qelm_dll& service, Transaction& reader, const VisitPlan& plan, bool refund,
                   std::string* bxid) {
  // The account year comes from the server's date, not from the plan, so a plan dated in another
  // year would still be run against the current one.
  VisitRun run(service, reader, plan, gf_server_date(reader).year(), refund);
  DemoVisit visit = run.Run();
  // Filled whether or not the visit succeeded; it stays "" when no claim id was obtained. Callers
  // that do not need it pass nullptr.
  if (bxid != nullptr) *bxid = run.bxid();
  return visit;
}

DemoReport RunDemoLifecycle(n_qelm_dll& service, Transaction& reader, bool refund) {
  // The clock is read once for both plans, so their dates and the account year agree even if
  // midnight passes during the run.
  const DateTime today = gf_server_date(reader).Date();
  const int year = today.year();

  VisitPlan outpatient;
  outpatient.title = "Outpatient visit: 王磊 at 清河县城关镇卫生院, 急性支气管炎";
  outpatient.jzlx = 1;
  outpatient.yybh = kTownshipClinic;
  outpatient.grbh = kSon;
  outpatient.person = "王磊";
  outpatient.operator_name = "周小燕";
  outpatient.icd10 = "J20.9";
  outpatient.jbmc = "急性支气管炎";
  outpatient.ryks = "内科";
  outpatient.jzys = "刘长青";
  outpatient.ryzt = "一般";
  outpatient.ryrq = today;
  // First and last day are the same, as suits a visit without a stay.
  outpatient.cyrq = today;
  outpatient.lines = kOutpatientLines;

  // Six days in hospital, ending today; in the first days of January the
  // stay starts on 1 January (the participation takes effect then).
  VisitPlan inpatient;
  inpatient.title = "Inpatient stay: 李秀兰 at 清河县人民医院, 急性阑尾炎";
  inpatient.jzlx = 2;
  inpatient.yybh = kCountyHospital;
  inpatient.grbh = kMother;
  inpatient.person = "李秀兰";
  inpatient.operator_name = "孙立新";
  inpatient.icd10 = "K35.9";
  inpatient.jbmc = "急性阑尾炎";
  inpatient.ryks = "普外科";
  inpatient.cyks = "普外科";
  inpatient.jzys = "陈志刚";
  inpatient.ryzt = "急";
  inpatient.ssmcdm = "47.09";
  inpatient.ssmc = "阑尾切除术";
  inpatient.ryrq = today.AddDays(-6);
  // On 3 January 2025 the start would be 28 December 2024, outside the account year, so it becomes
  // 1 January 2025.
  if (inpatient.ryrq.year() != year) {
    inpatient.ryrq = DateTime::FromDate(year, 1, 1).value_or(today);
  }
  // Counted from the start, not set to today, so the stay lasts six days even when the start was
  // moved, matching the six days of bed and nursing in the lines.
  inpatient.cyrq = inpatient.ryrq.AddDays(6);
  // On 20 March 2025 this gives 2025032007. The ending is fixed, so runs on the same day share the
  // number.
  inpatient.zyh = std::to_string(year) + today.Format("mmdd") + "07";
  inpatient.lines = kInpatientLines;

  DemoReport report;
  // Both visits run even if the first fails, each with its own VisitRun, so no serial or totals
  // carry over. The plans are moved from and must not be used afterwards.
  report.visits.push_back(VisitRun(service, reader, std::move(outpatient), year, refund).Run());
  report.visits.push_back(VisitRun(service, reader, std::move(inpatient), year, refund).Run());
  return report;
}

}  // namespace zanq::demo
