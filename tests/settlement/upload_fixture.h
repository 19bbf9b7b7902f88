/*
 * Builds cost upload requests as XML text, runs them through the service and reads the answer's
 * code and message. Attribute lists become item elements, these are grouped into an expenditure,
 * and UploadRequest wraps the result in the command envelope that Upload passes on. SetUp writes
 * the rows the requests refer to, so the registration numbers, card, person and year used here
 * have to agree with each other. The counting and header helpers then read the tables to see what
 * an upload left behind.
 */
#pragma once
// Shared set-up of the cost upload and re-pricing tests: registrations
// written straight into the tables (as the registration service leaves
// them: the registration row and its empty pre-settlement header), a small
// catalog, self-pay ratios under scheme "A" of policy 1, and a builder for
// the upload request.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/xml/xml_document.h"
#include "support/service_fixture.h"

namespace zanq::testing::upload {

// Attributes of one request element, written in this order.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Works in one pass over the input, so the ampersand of an entity just written is not escaped a
// second time. The apostrophe stays as it is, which is enough because Element puts values in
// double quotes.
inline std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Only attribute values are escaped. `inner` goes in as it stands and must already be well-formed;
// when it is empty the element closes itself.
inline std::string Element(const std::string& name, const Attributes& attributes,
                           const std::string& inner = "") {
  std::string out = "<" + name;
  // A key listed twice would be written twice, which is not well-formed XML. Merge keeps keys
  // unique by replacing values.
  for (const auto& [key, value] : attributes) out += " " + key + "=\"" + XmlEscape(value) + "\"";
  return inner.empty() ? out + "/>" : out + ">" + inner + "</" + name + ">";
}

inline std::string Items(const std::vector<Attributes>& lines) {
  std::string out;
  for (const Attributes& a : lines) out += Element("item", a);
  return out;
}

// <expenditure> with a YPDATA group and a FYDATA group (nullopt: left out).
inline std::string Expenditure(std::optional<std::vector<Attributes>> drugs,
                               std::optional<std::vector<Attributes>> services) {
  // An empty vector still writes its group element with nothing inside, so a test can tell an
  // empty group from one that is left out.
  std::string inner;
  if (drugs) inner += "<YPDATA>" + Items(*drugs) + "</YPDATA>";
  if (services) inner += "<FYDATA>" + Items(*services) + "</FYDATA>";
  return "<expenditure>" + inner + "</expenditure>";
}

inline std::string UploadRequest(const Attributes& fields, const std::string& expenditure) {
  return "<?xml version=\"1.0\" encoding=\"GBK\"?><Command serviceId=\"UploadFyxx_Zan\">"
         "<ExtendHeader><H name=\"msgType\">1</H></ExtendHeader><Body>" +
         Element("xmldata", fields, expenditure) + "</Body></Command>";
}

struct Answer {
  std::string code;
  std::string msg;
};

// Text that does not parse is handed back whole in msg, so a failed expectation shows it. A
// missing attribute gets a marker of its own and cannot be confused with an empty one.
inline Answer ParseAnswer(const std::string& out) {
  XmlDocument doc;
  if (!doc.LoadXml(out).ok()) return {"<not xml>", out};
  XmlNode e = doc.document_element();
  return {e.GetAttribute("code").value_or("<none>"), e.GetAttribute("msg").value_or("<none>")};
}

class UploadTest : public ServiceTest {
 protected:
  // The first two registrations belong to hospital H1 and the third to H2, so a request for the
  // third under the default hospital of Fields names another hospital's registration.
  static constexpr long kOutpatient = 1001;
  static constexpr long kInpatient = 2001;
  static constexpr long kOtherHospitals = 3001;
  static constexpr int kYear = 2009;

  void SetUp() override {
    ServiceTest::SetUp();
    // A skip or fatal failure in the base set-up ends only that function, so it has to be tested
    // here before the inserts run.
    if (IsSkipped() || HasFatalFailure()) return;
    Register(1, kOutpatient, "H1");
    Register(2, kInpatient, "H1");
    Register(1, kOtherHospitals, "H2");
    // The card, person and year are the ones Register writes into each registration.
    Exec("INSERT INTO NB_GRZH (ICKH, GRBH, ZHND) VALUES ('C1', 'G1', ?)", {kYear});
    Exec("INSERT INTO NB_YPML (YPXH, YPMC, FYGB) VALUES ('Y1', 'drug', 'XY')");
    Exec("INSERT INTO NB_YLSF (FYXH, FYMC, FYGB) VALUES ('F1', 'item', 'ZL')");
    // Policy 1 has one scheme for the year; without selection factors it
    // applies to everybody.
    Exec("INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH, CSFALJBD) VALUES (1, ?, 'A', '')",
         {kYear});
    // Drug Y1: 10 % self-paid, unit price limit 10, half of the excess.
    Ratio("Y1", 1, "A", "0.1", 1, "10", "0.5");
    // Service item F1: 20 % self-paid, line total limit 100, 60 % above.
    Ratio("F1", 2, "A", "0.2", 2, "100", "0.6");
  }

  // A registration of kind jzlx (1 outpatient) of hospital `hospital`, with
  // its empty pre-settlement header.
  void Register(int jzlx, long djlsh, const std::string& hospital) {
    // Any kind other than 1 goes to the inpatient table.
    const char* table = jzlx == 1 ? "NB_MZZLINFO" : "NB_ZYZLINFO";
    Exec(std::string("INSERT INTO ") + table +
             " (DJLSH, ICKH, GRBH, ZHND, JZLX, JGMC, JGLB, JBLB, DJZT) "
             "VALUES (?, 'C1', 'G1', ?, ?, ?, '1', 0, 0)",
         {std::to_string(djlsh), kYear, std::to_string(jzlx), hospital});
    // The header takes jzlx as its BXLX; Header later finds the row by this number and kind.
    Exec(
        "INSERT INTO NB_BXJL_YJS (DJLSH, BXLX, ICKH, GRBH, ZHND, ZJJE, ZFJE, KBC_YF, KBC_YLF) "
        "VALUES (?, ?, 'C1', 'G1', ?, 0, 0, 0, 0)",
        {std::to_string(djlsh), jzlx, kYear});
  }

  // The three numbers come as text, which keeps 0.1 from passing through a binary double. They
  // must be valid decimals because each parse result is dereferenced directly.
  void Ratio(const char* item, int kind, const char* scheme, const char* zfbl, int xetype,
             const char* xe, const char* xebl) {
    Exec(
        "INSERT INTO NB_SFMXZFBL (XMXH, XMLX, CSFABH, ZFBL, XETYPE, XE, XEBL) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {item, kind, scheme, *Decimal::Parse(zfbl), xetype, *Decimal::Parse(xe),
         *Decimal::Parse(xebl)});
  }

  static Attributes Fields(long djid, int jzlx, int czlx = 1, const std::string& yybh = "H1") {
    return {{"djid", std::to_string(djid)},
            {"yybh", yybh},
            {"operator", "op"},
            {"czlx", std::to_string(czlx)},
            {"jzlx", std::to_string(jzlx)}};
  }

  // A drug line of Y1; `extra` replaces or adds attributes.
  static Attributes Drug(const std::string& amount, const std::string& price,
                         const std::string& total, Attributes extra = {}) {
    // The total is not worked out from amount and price, so a test can send a line whose figures
    // do not agree.
    Attributes a = {{"oCode", "Y1"},
                    {"oName", "阿莫西林"},
                    {"amount", amount},
                    {"price", price},
                    {"totalPrices", total},
                    {"icode", "H-Y1"},
                    {"billdate", "2009-03-04 10:20:30"},
                    {"spec", "0.25g"},
                    {"Ypjx", "片剂"},
                    {"unit", "盒"},
                    {"lsh", "CF1"},
                    {"Ypzyfs", "2"},
                    {"kfys", "D01"},
                    {"iname", "阿莫西林胶囊"}};
    return Merge(std::move(a), extra);
  }
  static Attributes Service(const std::string& amount, const std::string& price,
                            const std::string& total, Attributes extra = {}) {
    Attributes a = {
        {"oCode", "F1"},        {"oName", "检查"},  {"amount", amount},         {"price", price},
        {"totalPrices", total}, {"icode", "H-F1"},  {"billdate", "2009-03-05"}, {"lsh", "CF2"},
        {"kfys", "D02"},        {"iname", "血常规"}};
    return Merge(std::move(a), extra);
  }
  // Replacing in place keeps the attribute order, and unknown keys are appended. An extra entry
  // can change or empty an attribute but cannot remove it.
  static Attributes Merge(Attributes a, const Attributes& extra) {
    for (const auto& [key, value] : extra) {
      bool replaced = false;
      for (auto& kv : a) {
        if (kv.first == key) {
          kv.second = value;
          replaced = true;
        }
      }
      if (!replaced) a.emplace_back(key, value);
    }
    return a;
  }

  // as_out is a copy, so a test may pass in old text and see whether the service replaces it. The
  // return value is expected to be 1 on each call; tests tell outcomes apart by code and message.
  Answer Upload(const Attributes& fields, const std::string& expenditure, std::string as_out = "") {
    std::string in = UploadRequest(fields, expenditure);
    EXPECT_EQ(service().f_uploadfyxx(in, as_out), 1);
    return ParseAnswer(as_out);
  }

  // -1 marks a count that could not be read, so it is not mistaken for zero lines. The table name
  // is spliced in because SQL parameters can stand only for values.
  long LineCount(const char* table, long djlsh) {
    return static_cast<long>(
        Scalar(std::string("SELECT COUNT(*) FROM ") + table + " WHERE DJLSH = ?",
               {std::to_string(djlsh)})
            .as_integer()
            .value_or(-1));
  }

  // A header column as text ("24.00" style numbers normalised: "24").
  std::string Header(const char* column, long djlsh, int bxlx) {
    // A value that is not a decimal comes back as its plain text.
    Value v =
        Scalar(std::string("SELECT ") + column + " FROM NB_BXJL_YJS WHERE DJLSH = ? AND BXLX = ?",
               {std::to_string(djlsh), bxlx});
    std::optional<Decimal> d = v.as_decimal();
    return d ? d->Normalized().ToString() : v.as_text();
  }
};

}  // namespace zanq::testing::upload
