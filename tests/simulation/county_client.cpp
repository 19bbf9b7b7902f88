#include "simulation/county_client.h"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/server_time.h"
#include "core/message_bus.h"
#include "core/n_qelm_dll.h"
#include "platform/text/datetime.h"
#include "platform/text/decimal.h"
#include "platform/xml/xml_document.h"

namespace zanq::county {
namespace {

// Catalog items every hospital of the county maps (the hospital's own code
// and name, the scheme's code and name, the unit price). The CT is above
// its unit price limit; the thymopentin is wholly self-paid.
struct Item {
  // Decides whether Upload puts the line under YPDATA or FYDATA, and whether it gets a Ypzyfs
  // attribute.
  bool drug;
  const char* icode;
  const char* iname;
  const char* ocode;
  const char* oname;
  // Kept as text so that Decimal reads it exactly and Upload can make it negative by putting a
  // minus sign in front.
  const char* price;
};
const Item kItems[] = {
    {true, "XY0012", "阿莫西林胶囊", "1001", "阿莫西林胶囊", "12.50"},
    {true, "XY0047", "氨溴索口服液", "1003", "盐酸氨溴索口服溶液", "18.60"},
    {true, "ZY0005", "板蓝根颗粒", "1201", "板蓝根颗粒", "9.80"},
    {true, "Y10231", "头孢曲松钠(罗氏芬)", "1101", "注射用头孢曲松钠", "8.50"},
    {true, "Y10002", "0.9%氯化钠注射液", "1102", "氯化钠注射液", "2.80"},
    {true, "Y20467", "胸腺五肽注射液", "1104", "注射用胸腺五肽", "45.00"},
    {false, "ZL001", "诊查费", "3001", "一般诊疗费", "10.00"},
    {false, "ZL014", "静脉输液", "3002", "静脉输液", "8.00"},
    {false, "HY003", "血常规", "3003", "血常规检查", "15.00"},
    {false, "F0101", "床位费", "3004", "床位费(三人间)", "25.00"},
    {false, "S3310", "阑尾切除术", "3006", "阑尾切除术", "680.00"},
    {false, "J2103", "CT平扫(腹部)", "3008", "腹部CT平扫", "260.00"},
};

struct Diagnosis {
  const char* icd10;
  const char* name;
};
const Diagnosis kDiagnoses[] = {
    {"J20.9", "急性支气管炎"}, {"J18.9", "肺炎"},      {"K35.9", "急性阑尾炎"},
    {"I10", "原发性高血压"},   {"E11.9", "2型糖尿病"},
};

using Attributes = std::vector<std::pair<std::string, std::string>>;

// A registration of this hospital as the database holds it now.
struct Registration {
  std::string djlsh, grbh, ickh;
  int jzlx = 1;
  int djzt = 0;
  int unsettled_lines = 0;
  Decimal unsettled_total;
  bool presettled = false;
  bool group = false;  // the stay's last pre-settlement was a case-group one
  std::string zyh;
};

struct Claim {
  std::string bxid, invoice, djlsh, ickh, grbh;
  int bxlx = 1;
  bool group = false;  // written by the case-group settlement
};

// A family deposit registered and not cancelled.
struct Deposit {
  std::string jfdjid, grbh, bxid;
};

// The disease the county settles by case group (GY_JBBM_DRGS).
constexpr char kGroupDisease[] = "K35.9";

class Client {
 public:
  Client(const ClientPlan& plan, const County& county,
         const std::function<std::unique_ptr<Transaction>()>& connect)
      : plan_(plan), county_(county), connect_(connect) {
    journal_ = ::open(plan.journal.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    Reconnect();
  }
  ~Client() {
    if (journal_ >= 0) ::close(journal_);
  }

  // Returns 2 when the journal or the database connection is missing, and 0 once the requests have
  // been sent, whatever their answers were. The server's date is read once, before the first Send,
  // because the request builders use today_. end_seq itself is not sent.
  int Run() {
    if (journal_ < 0 || !reader_ || !reader_->connected()) return 2;
    today_ = gf_server_date(*reader_).Date();
    for (int seq = plan_.first_seq; seq < plan_.end_seq; ++seq) Send(seq);
    return 0;
  }

 private:
  // Returns a value from 0 to n - 1. For n of 1 or less it returns 0 and takes nothing from the
  // generator, so the later draws of a request depend on how many candidates there were.
  int Draw(int n) { return n <= 1 ? 0 : static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
  // Draw(100) gives 0 to 99, so 0 percent never happens and 100 percent always does.
  bool Percent(int p) { return Draw(100) < p; }

  // Tabs and line breaks inside a value become spaces, since they separate fields and lines when
  // the auditor reads the file. The first field must not be empty, or the tab after it would be
  // missing and the other fields would shift.
  void Journal(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& f : fields) {
      if (!line.empty()) line += '\t';
      for (char c : f) line += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    }
    line += '\n';
    // One write per line: a process that dies leaves whole lines behind.
    (void)!::write(journal_, line.data(), line.size());
  }

  // --- What the database holds ------------------------------------------

  // The reading session, opened again (a few tries) when it is gone: a
  // dropped connection is the network's fault, not a service's.
  void Reconnect() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (reader_) reader_->Disconnect();
      reader_ = connect_();
      if (reader_ && reader_->connected()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  Result<RowSet> Read(const std::string& sql, const std::vector<Value>& params) {
    Result<RowSet> rows = reader_->Query(sql, params);
    if (rows.ok()) return rows;
    Reconnect();
    return reader_ && reader_->connected() ? reader_->Query(sql, params) : rows;
  }

  // The registrations of this hospital (`own`) or of the others; only the
  // one numbered `only` when it is given.
  std::vector<Registration> Registrations(bool own, const std::string& only = "") {
    std::vector<Registration> out;
    std::vector<Value> params;
    params.emplace_back(plan_.hospital.yybh);
    params.emplace_back(county_.year);
    if (!only.empty()) params.emplace_back(only);
    for (int jzlx : {1, 2}) {
      const std::string info = jzlx == 1 ? "NB_MZZLINFO" : "NB_ZYZLINFO";
      const std::string lines = jzlx == 1 ? "NB_MZZLXMMX" : "NB_ZYZLXMMX";
      const std::string zyh = jzlx == 1 ? "''" : "r.ZYH";
      Result<RowSet> rows = Read(
          "SELECT r.DJLSH, r.GRBH, r.ICKH, r.DJZT, " + zyh + ", (SELECT count(*) FROM " + lines +
              " l WHERE l.DJLSH = r.DJLSH AND coalesce(l.BXID, 0) = 0),"
              " (SELECT coalesce(sum(l.ZJE), 0) FROM " +
              lines +
              " l WHERE l.DJLSH = r.DJLSH AND coalesce(l.BXID, 0) = 0),"
              " (SELECT count(*) FROM NB_BXJL_YJS h WHERE h.DJLSH = r.DJLSH AND"
              " h.GXFY IS NOT NULL), (SELECT count(*) FROM NB_BXJL_YJS h WHERE h.DJLSH = r.DJLSH"
              " AND h.TBCLB = 9) FROM " +
              info + " r WHERE " + (own ? "r.JGMC = ?" : "r.JGMC <> ?") + " AND r.ZHND = ?" +
              (only.empty() ? "" : " AND r.DJLSH = ?"),
          params);
      if (!rows.ok()) continue;
      for (const std::vector<Value>& row : rows->rows) {
        Registration r;
        r.djlsh = row[0].as_text();
        r.grbh = row[1].as_text();
        r.ickh = row[2].as_text();
        r.jzlx = jzlx;
        r.djzt = static_cast<int>(row[3].as_integer().value_or(-1));
        r.zyh = row[4].as_text();
        r.unsettled_lines = static_cast<int>(row[5].as_integer().value_or(0));
        r.unsettled_total = row[6].as_decimal().value_or(Decimal());
        r.presettled = row[7].as_integer().value_or(0) > 0;
        r.group = jzlx == 2 && row[8].as_integer().value_or(0) > 0;
        out.push_back(std::move(r));
      }
    }
    return out;
  }

  std::vector<Claim> LiveClaims(bool own) {
    std::vector<Claim> out;
    Result<RowSet> rows =
        Read(std::string(
                 "SELECT a.BXID, b.YLHM, a.DJLSH, a.ICKH, a.BXLX, a.GRBH, a.TBCLB FROM NB_BXJL a "
                 "JOIN NB_BXJL2 b ON "
                 "b.BXID = a.BXID WHERE ") +
                 (own ? "b.JGMC = ?" : "b.JGMC <> ?") +
                 " AND a.BXZT = 4 AND coalesce(a.GLZF, 0) = 0 AND a.ZHND = ?",
             {plan_.hospital.yybh, county_.year});
    if (!rows.ok()) return out;
    for (const std::vector<Value>& row : rows->rows) {
      out.push_back({row[0].as_text(), row[1].as_text(), row[2].as_text(), row[3].as_text(),
                     row[5].as_text(), static_cast<int>(row[4].as_integer().value_or(0)),
                     row[6].as_integer().value_or(0) == 9});
    }
    return out;
  }

  // The registered deposits of this hospital (`own`) or of the others.
  std::vector<Deposit> Deposits(bool own) {
    std::vector<Deposit> out;
    Result<RowSet> rows =
        Read(std::string("SELECT JFDJID, GRBH, BXID FROM NB_GDCZJFD WHERE DJZT = 1 AND ") +
                 (own ? "JGMC = ?" : "JGMC <> ?"),
             {plan_.hospital.yybh});
    if (!rows.ok()) return out;
    for (const std::vector<Value>& row : rows->rows) {
      out.push_back({row[0].as_text(), row[1].as_text(), row[2].as_text()});
    }
    return out;
  }

  template <typename T, typename Pred>
  std::optional<T> Pick(const std::vector<T>& all, Pred pred) {
    // The pointers refer to elements of all, which may be a temporary of the caller; the chosen
    // element is therefore returned as a copy.
    std::vector<const T*> fit;
    for (const T& t : all) {
      if (pred(t)) fit.push_back(&t);
    }
    if (fit.empty()) return std::nullopt;
    return *fit[Draw(static_cast<int>(fit.size()))];
  }

  // --- Request texts ------------------------------------------------------

  static std::string Command(const std::string& command, const Attributes& attributes,
                             const std::function<void(XmlDocument&, XmlNode&)>& children = {}) {
    // The xmldata element is built first, with its attributes in the given order and then its
    // children, and is placed in the message envelope as text. The children callback draws random
    // values in Upload, so it must run once per request for a replay to match.
    XmlDocument doc;
    XmlNode body = doc.CreateElement("xmldata");
    for (const auto& [key, value] : attributes) body.SetAttribute(key, value);
    if (children) children(doc, body);
    CommandMessage message;
    message.set_service_id(command);
    message.set_cmd_type("Request");
    message.SetExtendHeader("msgType", 1);
    message.SetMessage(body.xml());
    return message.ToString();
  }

  std::string Year() const { return std::to_string(county_.year); }
  std::string Operator() const { return "czy" + std::to_string(plan_.index); }

  // Outpatient visits are dated today. An inpatient day lies 1 to 8 days back and is moved to 1
  // January if it falls outside the county's year: on 3 January, 5 days back would be 29 December.
  // Each inpatient call draws again, so a caller that needs one day in two places must keep it, as
  // PreSettle does.
  DateTime AdmissionDay(int jzlx) {
    if (jzlx == 1) return today_;
    DateTime day = today_.AddDays(-(1 + Draw(8)));
    if (day.year() != county_.year) day = DateTime::FromDate(county_.year, 1, 1).value_or(today_);
    return day;
  }

  std::string Register(int jzlx, const std::string& ryrq) {
    // Needs a county with at least one person, because Draw(0) also returns index 0.
    const CountyPerson& p = county_.persons[Draw(static_cast<int>(county_.persons.size()))];
    const Diagnosis& d = kDiagnoses[Draw(std::size(kDiagnoses))];
    Attributes a = {{"operator", Operator()}, {"ICD10", d.icd10}, {"jbmc", d.name},
                    {"cardid", p.ickh},       {"grbh", p.grbh},   {"yybh", plan_.hospital.yybh},
                    {"Year", Year()},         {"ryrq", ryrq},     {"ryks", "内科"},
                    {"jzys", "医生"},         {"ryzt", "一般"}};
    if (jzlx == 2) {
      a.push_back({"drgs", "0"});
      // The number is drawn from about a billion values, so two admissions of one client are very
      // unlikely to share it.
      a.push_back(
          {"zyh", "ZY" + std::to_string(plan_.index) + "-" + std::to_string(Draw(1 << 30))});
    } else {
      a.push_back({"zwyy", ""});
      a.push_back({"zwyyjb", ""});
    }
    return Command(jzlx == 2 ? "Zydj_Zan" : "Mzdj_Zan", a);
  }

  // An upload of 1 to 4 lines; `bad` replaces one value by one that no line
  // can have.
  std::string Upload(const Registration& r, const std::string& yybh, int bad = 0) {
    // n and the charge date are drawn before Command calls the lambda, so the draws happen in a
    // fixed order and the lines share one date.
    const int n = 1 + Draw(4);
    const std::string billdate = AdmissionDay(r.jzlx).ToDateString();
    return Command("UploadFyxx_Zan",
                   {{"djid", r.djlsh},
                    {"yybh", yybh},
                    {"operator", Operator()},
                    {"czlx", "1"},
                    {"jzlx", std::to_string(r.jzlx)}},
                   [&](XmlDocument& doc, XmlNode& body) {
                     XmlNode exp = body.AppendChild(doc.CreateElement("expenditure"));
                     XmlNode drugs = exp.AppendChild(doc.CreateElement("YPDATA"));
                     XmlNode items = exp.AppendChild(doc.CreateElement("FYDATA"));
                     for (int i = 0; i < n; ++i) {
                       const Item& it = kItems[Draw(std::size(kItems))];
                       std::string amount = std::to_string(1 + Draw(5));
                       std::string price = it.price;
                       // Only the first line is spoiled; the others stay ordinary, so the upload
                       // as a whole has to be refused because of one line.
                       if (i == 0 && bad == 1) amount = "2000000000";
                       if (i == 0 && bad == 2) price = "-" + price;
                       // Computed after the value was replaced, so a spoiled line still adds up: 3
                       // at -12.50 gives -37.50. A refusal then has to come from the value itself
                       // and not from a total that does not match.
                       Decimal total = (Decimal::Parse(amount).value_or(Decimal()) *
                                        Decimal::Parse(price).value_or(Decimal()))
                                           .Round(2);
                       XmlNode e = doc.CreateElement("item");
                       const Attributes attributes = {{"oCode", it.ocode},
                                                      {"oName", it.oname},
                                                      {"amount", amount},
                                                      {"price", price},
                                                      {"totalPrices", total.ToString(2)},
                                                      {"icode", it.icode},
                                                      {"iname", it.iname},
                                                      {"billdate", billdate},
                                                      {"spec", ""},
                                                      {"Ypjx", ""},
                                                      {"unit", ""},
                                                      {"lsh", "CF" + r.djlsh},
                                                      {"kfys", "D01"}};
                       for (const auto& [k, v] : attributes) e.SetAttribute(k, v);
                       if (it.drug) e.SetAttribute("Ypzyfs", "1");
                       (it.drug ? drugs : items).AppendChild(e);
                     }
                   });
  }

  // The invoice amount is the unsettled total that Registrations read, so it fits the lines as
  // they were at that moment. sjzyts is counted from the same two dates that are sent: an
  // inpatient admitted 5 days ago gets "5", an outpatient "0". yybh is a parameter so that Hostile
  // can send an empty one.
  std::string PreSettle(const Registration& r, const std::string& yybh, bool bad = false) {
    const DateTime ryrq = AdmissionDay(r.jzlx);
    const DateTime cyrq = bad ? ryrq.AddDays(-30) : today_;
    const Diagnosis& d = kDiagnoses[Draw(std::size(kDiagnoses))];
    return Command("FybxYjs_Zan",
                   {{"operator", Operator()},
                    {"djid", r.djlsh},
                    {"ICD10", d.icd10},
                    {"jbmc", d.name},
                    {"brzg", "1"},
                    {"cardid", r.ickh},
                    {"grbh", r.grbh},
                    {"yybh", yybh},
                    {"Year", Year()},
                    {"jzlx", std::to_string(r.jzlx)},
                    {"fpje", r.unsettled_total.ToString(2)},
                    {"ryrq", ryrq.ToDateString()},
                    {"cyrq", cyrq.ToDateString()},
                    {"ssmcdm", ""},
                    {"ssmc", ""},
                    {"bfzdm", ""},
                    {"bfz", ""},
                    {"ryks", "内科"},
                    {"cyks", r.jzlx == 2 ? "内科" : ""},
                    {"jzys", "医生"},
                    {"zzdh", ""},
                    {"zwyy", ""},
                    {"zwyyjb", ""},
                    {"MZTZS", ""},
                    {"SYZH", ""},
                    {"sjzyts", r.jzlx == 2 ? std::to_string(ryrq.DaysUntil(cyrq)) : "0"}});
  }

  // The invoice is passed in so that Hostile can reuse one that is already on a claim. Only an
  // inpatient settlement carries the inpatient number.
  std::string Settle(const Registration& r, const std::string& yybh, const std::string& invoice) {
    Attributes a = {{"operator", Operator()},
                    {"fprq", today_.ToDateString()},
                    {"fphm", invoice},
                    {"djid", r.djlsh},
                    {"jzlx", std::to_string(r.jzlx)},
                    {"yybh", yybh},
                    {"ztjsbj", "0"},
                    {"Year", Year()}};
    if (r.jzlx == 2) a.push_back({"zyh", r.zyh});
    return Command("FybxJs_Zan", a);
  }

  std::string Refund(const Claim& c, const std::string& yybh) {
    return Command("ReSaveFybx_Zan", {{"operator", Operator()},
                                      {"invoiceId", c.invoice},
                                      {"bxid", c.bxid},
                                      {"cardid", c.ickh},
                                      {"Year", Year()},
                                      {"yybh", yybh}});
  }

  // The case-group twins, called as members of the service object.
  std::string GroupPreSettle(const Registration& r, const std::string& yybh) {
    const DateTime ryrq = AdmissionDay(r.jzlx);
    return Command("FybxYjs_Drgs", {{"operator", Operator()},
                                    {"djid", r.djlsh},
                                    {"ICD10", kGroupDisease},
                                    {"jbmc", "急性阑尾炎"},
                                    {"brzg", "1"},
                                    {"cardid", r.ickh},
                                    {"grbh", r.grbh},
                                    {"yybh", yybh},
                                    {"Year", Year()},
                                    {"fpje", r.unsettled_total.ToString(2)},
                                    {"ryrq", ryrq.ToDateString()},
                                    {"cyrq", today_.ToDateString()},
                                    {"ryks", "外科"},
                                    {"cyks", "外科"},
                                    {"jzys", "医生"},
                                    {"mzfs", "0"},
                                    {"sjzyts", std::to_string(ryrq.DaysUntil(today_))}});
  }

  std::string GroupSettle(const Registration& r, const std::string& yybh,
                          const std::string& invoice) {
    return Command("FybxJs_Drgs", {{"operator", Operator()},
                                   {"djid", r.djlsh},
                                   {"yybh", yybh},
                                   {"fprq", today_.ToDateString() + " 10:00:00"},
                                   {"fphm", invoice},
                                   {"zyh", r.zyh}});
  }

  std::string GroupRefund(const Claim& c, const std::string& yybh) {
    return Command("ReSaveFybx_Drgs", {{"operator", Operator()},
                                       {"invoiceId", c.invoice},
                                       {"bxid", c.bxid},
                                       {"cardid", c.ickh},
                                       {"yybh", yybh}});
  }

  // A deposit kept from claim `c` for the family's next year.
  std::string DepositOf(const Claim& c, const std::string& yybh, const std::string& czje) {
    return Command("Gdczdj_Zan", {{"operator", Operator()},
                                  {"cardid", c.ickh},
                                  {"grbh", c.grbh},
                                  {"yybh", yybh},
                                  {"Year", std::to_string(county_.year + 1)},
                                  {"czlx", "1"},
                                  {"czje", czje},
                                  {"bxid", c.bxid},
                                  {"jzrq", today_.ToDateString()}});
  }

  std::string DepositCancel(const Deposit& d, const std::string& yybh) {
    return Command("Gdczdj_Zan", {{"operator", Operator()},
                                  {"cardid", ""},
                                  {"grbh", d.grbh},
                                  {"yybh", yybh},
                                  {"Year", std::to_string(county_.year + 1)},
                                  {"czlx", "2"},
                                  {"bxid", d.bxid},
                                  {"jfdjid", d.jfdjid}});
  }

  std::string Cancel(const Registration& r, const std::string& yybh) {
    return Command("CancleZydj_Zan", {{"djid", r.djlsh}, {"yybh", yybh}, {"operator", Operator()}});
  }

  // Joins the last three characters of the hospital number, the sequence number and a draw below
  // 1000, for example FP007-42-318. The sequence number keeps the invoices of different requests
  // of one client apart. The hospital number must have at least three characters.
  std::string NewInvoice(int seq) {
    return "FP" + plan_.hospital.yybh.substr(plan_.hospital.yybh.size() - 3) + "-" +
           std::to_string(seq) + "-" + std::to_string(Draw(1000));
  }

  // --- One request ----------------------------------------------------------

  struct Request {
    std::string command, djid, bxid, tag, text;
    std::string detail = "";  // "key=value;..." the auditor needs beyond the ids
  };

  // The same range of DJZT that the auditor's header check treats as open.
  static bool Open(const Registration& r) { return r.djzt >= 0 && r.djzt <= 2; }

  // The outpatient lifecycle, one step per request: settle what is
  // pre-settled, pre-settle what has lines, upload to what has none, else
  // register a new visit. The client follows the one visit it registered
  // last, as a hospital's system follows the patient in front of it, so
  // what it reads to choose the next step does not grow with the run.
  Request Lifecycle(int seq) {
    const std::string& me = plan_.hospital.yybh;
    std::vector<Registration> regs;
    if (!lifecycle_djid_.empty()) regs = Registrations(true, lifecycle_djid_);
    auto open_visit = [](const Registration& x) { return Open(x) && x.jzlx == 1; };
    for (const Registration& r : regs) {
      if (open_visit(r) && r.presettled && r.unsettled_lines > 0) {
        return {"FybxJs_Zan", r.djlsh, "", "", Settle(r, me, NewInvoice(seq))};
      }
    }
    for (const Registration& r : regs) {
      if (open_visit(r) && r.unsettled_lines > 0) {
        return {"FybxYjs_Zan", r.djlsh, "", "", PreSettle(r, me)};
      }
    }
    for (const Registration& r : regs) {
      if (open_visit(r)) return {"UploadFyxx_Zan", r.djlsh, "", "", Upload(r, me)};
    }
    return {"Mzdj_Zan", "", "", "", Register(1, today_.ToDateString())};
  }

  // The case-group twins are members of the service object, not commands
  // of is_execute: they are sent only in process.
  bool Direct() const { return plan_.url.empty(); }

  static std::string Amount(int fen) {
    return (Decimal(fen) * Decimal::Parse("0.01").value_or(Decimal())).ToString(2);
  }

  Request Ordinary(int seq) {
    if (plan_.lifecycle_only) return Lifecycle(seq);
    const std::string& me = plan_.hospital.yybh;
    std::vector<Registration> regs = Registrations(true);
    const int roll = Draw(100);
    if (roll < 18) {
      if (auto r = Pick(regs, [](const Registration& x) { return Open(x); })) {
        return {"UploadFyxx_Zan", r->djlsh, "", "", Upload(*r, me)};
      }
    } else if (roll < 34) {
      if (auto r =
              Pick(regs, [](const Registration& x) { return Open(x) && x.unsettled_lines > 0; })) {
        return {"FybxYjs_Zan", r->djlsh, "", "", PreSettle(*r, me)};
      }
    } else if (roll < 40) {
      if (auto r = Pick(regs, [this](const Registration& x) {
            return Direct() && Open(x) && x.jzlx == 2 && x.unsettled_lines > 0;
          })) {
        return {"FybxYjs_Drgs", r->djlsh, "", "", GroupPreSettle(*r, me)};
      }
    } else if (roll < 58) {
      if (auto r = Pick(regs, [](const Registration& x) {
            return Open(x) && x.presettled && x.unsettled_lines > 0;
          })) {
        if (r->group && Direct()) {
          return {"FybxJs_Drgs", r->djlsh, "", "", GroupSettle(*r, me, NewInvoice(seq))};
        }
        return {"FybxJs_Zan", r->djlsh, "", "", Settle(*r, me, NewInvoice(seq))};
      }
    } else if (roll < 66) {
      if (auto c = Pick(LiveClaims(true), [](const Claim&) { return true; })) {
        // Now and then a claim goes to the other kind's cancellation.
        const bool crossed = Percent(12);
        if (Direct() && c->group != crossed) {
          return {"ReSaveFybx_Drgs", c->djlsh, c->bxid, "", GroupRefund(*c, me)};
        }
        return {"ReSaveFybx_Zan", c->djlsh, c->bxid, "", Refund(*c, me)};
      }
    } else if (roll < 69) {
      if (auto r = Pick(regs, [](const Registration& x) { return Open(x) && x.jzlx == 2; })) {
        return {"CancleZydj_Zan", r->djlsh, "", "", Cancel(*r, me)};
      }
    } else if (roll < 75) {
      // Now and then from an inpatient claim, which the scheme refuses.
      if (auto c = Pick(LiveClaims(true),
                        [this](const Claim& x) { return x.bxlx == 1 || Percent(8); })) {
        const std::string czje = Amount(1000 + Draw(60000));
        return {"Gdczdj_Zan",
                c->djlsh,
                c->bxid,
                "",
                DepositOf(*c, me, czje),
                "czlx=1;czje=" + czje + ";grbh=" + c->grbh};
      }
    } else if (roll < 78) {
      if (auto d = Pick(Deposits(true), [](const Deposit&) { return true; })) {
        return {"Gdczdj_Zan",
                "",
                d->bxid,
                "",
                DepositCancel(*d, me),
                "czlx=2;jfdjid=" + d->jfdjid + ";grbh=" + d->grbh};
      }
    }
    const int jzlx = Percent(65) ? 1 : 2;
    return {jzlx == 1 ? "Mzdj_Zan" : "Zydj_Zan", "", "", "",
            Register(jzlx, AdmissionDay(jzlx).ToDateString())};
  }

  // A request no answer may grant; nullopt when this client has nothing to
  // aim it at yet.
  std::optional<Request> Hostile(int seq) {
    const std::string& me = plan_.hospital.yybh;
    switch (Draw(10)) {
      case 6: {  // a deposit kept from another hospital's claim
        auto c = Pick(LiveClaims(false), [](const Claim& x) { return x.bxlx == 1; });
        if (!c) return std::nullopt;
        return Request{"Gdczdj_Zan",
                       c->djlsh,
                       c->bxid,
                       "foreign",
                       DepositOf(*c, me, "100.00"),
                       "czlx=1;czje=100.00;grbh=" + c->grbh};
      }
      case 7: {  // another hospital's deposit cancelled
        auto d = Pick(Deposits(false), [](const Deposit&) { return true; });
        if (!d) return std::nullopt;
        return Request{"Gdczdj_Zan",
                       "",
                       d->bxid,
                       "foreign",
                       DepositCancel(*d, me),
                       "czlx=2;jfdjid=" + d->jfdjid + ";grbh=" + d->grbh};
      }
      case 8: {  // a deposit no family can pay
        static const char* const kAmounts[] = {"-100.00", "0", "0.004", "abc", ""};
        auto c = Pick(LiveClaims(true), [](const Claim& x) { return x.bxlx == 1; });
        if (!c) return std::nullopt;
        const std::string czje = kAmounts[Draw(std::size(kAmounts))];
        return Request{"Gdczdj_Zan",
                       c->djlsh,
                       c->bxid,
                       "impossible:amount",
                       DepositOf(*c, me, czje),
                       "czlx=1;czje=" + czje + ";grbh=" + c->grbh};
      }
      case 9: {  // another hospital's stay or claim through the case-group twins
        if (!Direct()) return std::nullopt;
        if (Percent(50)) {
          auto c = Pick(LiveClaims(false), [](const Claim& x) { return x.bxlx != 1; });
          if (!c) return std::nullopt;
          return Request{"ReSaveFybx_Drgs", c->djlsh, c->bxid, "foreign", GroupRefund(*c, me)};
        }
        auto r = Pick(Registrations(false), [](const Registration& x) {
          return Open(x) && x.jzlx == 2 && x.unsettled_lines > 0;
        });
        if (!r) return std::nullopt;
        if (r->group && r->presettled) {
          return Request{"FybxJs_Drgs", r->djlsh, "", "foreign",
                         GroupSettle(*r, me, NewInvoice(seq))};
        }
        return Request{"FybxYjs_Drgs", r->djlsh, "", "foreign", GroupPreSettle(*r, me)};
      }
      case 0: {  // another hospital's registration
        auto r = Pick(Registrations(false), [](const Registration& x) { return Open(x); });
        if (!r) return std::nullopt;
        switch (Draw(4)) {
          case 0:
            return Request{"UploadFyxx_Zan", r->djlsh, "", "foreign", Upload(*r, me)};
          case 1:
            return Request{"FybxYjs_Zan", r->djlsh, "", "foreign", PreSettle(*r, me)};
          case 2:
            return Request{"FybxJs_Zan", r->djlsh, "", "foreign", Settle(*r, me, NewInvoice(seq))};
          default:
            return Request{"CancleZydj_Zan", r->djlsh, "", "foreign", Cancel(*r, me)};
        }
      }
      case 1: {  // another hospital's claim
        auto c = Pick(LiveClaims(false), [](const Claim&) { return true; });
        if (!c) return std::nullopt;
        return Request{"ReSaveFybx_Zan", c->djlsh, c->bxid, "foreign", Refund(*c, me)};
      }
      case 2: {  // an invoice of a live outpatient claim of this hospital
        // (an inpatient claim may share an invoice under another inpatient
        // number)
        std::vector<Claim> claims = LiveClaims(true);
        auto r = Pick(Registrations(true), [](const Registration& x) {
          return Open(x) && x.jzlx == 1 && x.presettled && x.unsettled_lines > 0;
        });
        auto c = Pick(claims, [](const Claim& x) { return x.bxlx == 1; });
        if (!r || !c) return std::nullopt;
        return Request{"FybxJs_Zan", r->djlsh, "", "dupinvoice", Settle(*r, me, c->invoice)};
      }
      case 3: {  // values no line or registration can have
        // (A charge date that does not read as a day is taken as the server's
        // time, as the hospitals' systems expect; it is no hostile value.)
        const int bad = Draw(3);
        if (bad == 0) {
          return Request{Percent(50) ? "Mzdj_Zan" : "Zydj_Zan", "", "", "impossible:date",
                         Register(Percent(50) ? 1 : 2, "2300-01-01")};
        }
        auto r = Pick(Registrations(true), [](const Registration& x) { return Open(x); });
        if (!r) return std::nullopt;
        static const char* const kWhat[] = {"", "impossible:quantity", "impossible:price"};
        return Request{"UploadFyxx_Zan", r->djlsh, "", kWhat[bad], Upload(*r, me, bad)};
      }
      case 4: {  // texts the component cannot read
        static const char* const kTexts[] = {"",
                                             "<Command",
                                             "\xff\xfe\x00<",
                                             "<Command><Body><xmldata djid=\"1\" djid=\"2\"/>"
                                             "</Body></Command>",
                                             "<a/><b/>",
                                             "<Command>&#0;</Command>"};
        return Request{"(unreadable)", "", "", "unreadable", kTexts[Draw(std::size(kTexts))]};
      }
      default: {  // no hospital number at all
        auto r = Pick(Registrations(true),
                      [](const Registration& x) { return Open(x) && x.unsettled_lines > 0; });
        if (!r) return std::nullopt;
        if (Percent(50))
          return Request{"FybxYjs_Zan", r->djlsh, "", "nohospital", PreSettle(*r, "")};
        return Request{"FybxJs_Zan", r->djlsh, "", "nohospital", Settle(*r, "", NewInvoice(seq))};
      }
    }
  }

  void Send(int seq) {
    // Each request draws from its own stream (seed, client, request), so a
    // client started again after a crash draws what it would have drawn.
    std::seed_seq stream{static_cast<uint32_t>(plan_.seed), static_cast<uint32_t>(plan_.seed >> 32),
                         static_cast<uint32_t>(plan_.index), static_cast<uint32_t>(seq)};
    rng_.seed(stream);
    std::optional<Request> request;
    if (Percent(plan_.hostile_percent)) request = Hostile(seq);
    if (!request) request = Ordinary(seq);

    // A fault on one statement of the request, drawn with the request.
    std::string fault;
    const int k = 1 + Draw(40);
    if (Percent(plan_.crash_percent)) {
      fault = "crash:" + std::to_string(k);
    } else if (Percent(plan_.fault_percent)) {
      fault = "fail:" + std::to_string(k);
    }
    Journal({"S", std::to_string(seq), request->command, request->djid, request->bxid, request->tag,
             fault, request->detail});
    const auto start = std::chrono::steady_clock::now();
    std::string out, transport_error;
    // A member call's answer is the answer element itself.
    const bool direct = request->command.size() > 5 &&
                        request->command.compare(request->command.size() - 5, 5, "_Drgs") == 0;
    if (plan_.url.empty()) {
      int seen = 0;
      const bool crash = fault.rfind("crash:", 0) == 0;
      if (!fault.empty()) {
        service_.sqlca().set_statement_hook([&seen, k, crash](std::string_view) -> Status {
          if (++seen != k) return Status::Ok();
          if (crash) _exit(kCrashedExitCode);
          return Status::Error("injected fault at statement " + std::to_string(k));
        });
      }
      std::string in = request->text;
      if (request->command == "FybxYjs_Drgs") {
        (void)service_.f_fyyjs_drgs(in, out);
      } else if (request->command == "FybxJs_Drgs") {
        (void)service_.f_fyjs_drgs(in, out);
      } else if (request->command == "ReSaveFybx_Drgs") {
        (void)service_.f_resavefybx_drgs(in, out);
      } else {
        (void)service_.is_execute(in, out);
      }
      service_.sqlca().set_statement_hook(nullptr);
    } else if (!Post(request->text, out, transport_error)) {
      // Sent, but no answer came back (the server went away meanwhile):
      // the outcome is not known, as after a client's crash.
      Journal({"T", std::to_string(seq), transport_error});
      return;
    }
    const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();

    std::string code, bxid, msg, sum, jfdjid;
    CommandMessage reply;
    XmlDocument answer;
    if (!transport_error.empty()) {
      // Refused by the server before any service ran (401, 403, 413, 503).
      code = transport_error;
      msg = out.substr(0, 200);
    } else if (direct ? answer.LoadXml(out).ok()
                      : reply.ParseFromString(out).ok() && reply.body_is_markup() &&
                            answer.LoadXml(reply.GetMessage()).ok()) {
      XmlNode e = answer.document_element();
      code = e.GetAttribute("code").value_or("");
      bxid = e.GetAttribute("bxid").value_or("");
      msg = e.GetAttribute("msg").value_or("");
      sum = e.GetAttribute("sum").value_or("");
      jfdjid = e.GetAttribute("jfdjid").value_or("");
      if (plan_.lifecycle_only && request->command == "Mzdj_Zan" && code == "1") {
        lifecycle_djid_ = e.GetAttribute("djid").value_or("");
      }
    } else {
      msg = "reply without an answer element: " + out.substr(0, 200);
    }
    Journal({"A", std::to_string(seq), code, bxid, msg, std::to_string(micros), sum, jfdjid});
  }

  // Through the component server. A connection that cannot be made is tried
  // again for a while (nothing was sent: the server may be restarting);
  // false when the request went out and no answer came back. An HTTP
  // refusal leaves its status in `refused` ("http-403") and its text in
  // `out`.
  bool Post(const std::string& text, std::string& out, std::string& refused) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      httplib::Client client(plan_.url);
      client.set_read_timeout(120, 0);
      client.set_tcp_nodelay(true);
      httplib::Headers headers = {{"Authorization", "Bearer " + plan_.token}};
      httplib::Result res = client.Post("/command", headers, text, "text/xml");
      if (!res && res.error() == httplib::Error::Connection) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      if (!res) {
        refused = httplib::to_string(res.error());
        return false;
      }
      out = res->body;
      if (res->status != 200) refused = "http-" + std::to_string(res->status);
      return true;
    }
    refused = "the server could not be reached";
    return false;
  }

  const ClientPlan& plan_;
  const County& county_;
  std::function<std::unique_ptr<Transaction>()> connect_;
  std::unique_ptr<Transaction> reader_;
  std::mt19937_64 rng_;
  int journal_ = -1;
  DateTime today_;
  std::string lifecycle_djid_;  // the visit the lifecycle follows ("" before the first)
  n_qelm_dll service_;
};

}  // namespace

int RunClient(const ClientPlan& plan, const County& county,
              const std::function<std::unique_ptr<Transaction>()>& connect) {
  Client client(plan, county, connect);
  return client.Run();
}

}  // namespace zanq::county
