// The settlement slip and the JSON document: hostile stored texts stay text,
// amounts are printed with two places, a refund says so, the page reaches
// nothing outside itself; the JSON document is well formed and has its
// documented members.

#include "insight/settlement_slip.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "insight/claim_explanation.h"

namespace zanq {
namespace {

// Claims are built in memory here, so both writers are tested without a database. HostileClaim
// supplies one claim whose texts carry markup and quotes, and each test takes its own copy and
// changes it as needed. SettlementSlipHtml is checked by searching the page for texts that must or
// must not occur. ExplanationJson is first parsed by the small JsonReader, which proves the
// structure, and then searched for single members. The same name must come out with entities in
// the page but with its angle brackets untouched in the JSON.
constexpr char kHostile[] = "王<b>\"磊\"</b> & 'x' <script>alert(1)</script>";

insight::ClaimExplanation HostileClaim() {
  insight::ClaimExplanation e;
  e.settled = true;
  e.bxid = 41;
  e.djlsh = "77";
  e.bxlx = 2;
  e.patient_name = kHostile;
  e.hospital_name = "县<医院>&";
  e.hospital = "\"130534001\"";
  e.diagnosis_name = "</td></tr></table><img onerror=alert(2)>";
  // The amounts fit together: 2106.40 - 241.90 = 1864.50 compensable, (1864.50 - 300) x 0.7 =
  // 1095.15 paid, and 2106.40 - 1095.15 = 1011.25 left to the patient. Change one and the figures
  // expected in the tests below change with it.
  e.total = Decimal::Parse("2106.4").value();
  e.self_paid = Decimal::Parse("241.9").value();
  e.compensable = Decimal::Parse("1864.5").value();
  e.deductible = Decimal(300);
  e.scheme_paid = Decimal::Parse("1095.15").value();
  e.paid = e.scheme_paid;
  e.patient_pays = e.total - e.paid;
  insight::CategoryLine c;
  c.code = "<01>";
  c.total = e.total;
  c.eligible = e.compensable;
  c.compensable = e.compensable;
  e.categories.push_back(c);
  e.lines.push_back({1, "0 - 5000 \"&<", e.scheme_paid, 3});
  return e;
}

TEST(SettlementSlipTest, StoredTextsAreEscapedAndThePageStaysOnItsOwn) {
  const insight::ClaimExplanation e = HostileClaim();
  const std::string html = insight::SettlementSlipHtml(e);
  // Each character is escaped exactly once: a second pass over the ampersands would turn &lt; into
  // &amp;lt; and miss this text.
  EXPECT_NE(html.find("王&lt;b&gt;&quot;磊&quot;&lt;/b&gt; &amp; &#39;x&#39; &lt;script&gt;"),
            std::string::npos);
  EXPECT_NE(html.find("县&lt;医院&gt;&amp;"), std::string::npos);
  EXPECT_NE(html.find("&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;img"), std::string::npos);
  // Words such as alert may remain as visible text; what must not occur is an opening tag or a
  // reference that loads something.
  for (const char* absent :
       {"<script", "<img", "<b>", "http://", "https://", "src=", "url(", "@import", "<link"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(html.find(absent), std::string::npos);
  }
  // Right-aligned amounts with two places.
  EXPECT_NE(html.find("<td class=\"amt\">2106.40</td>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"amt\">1011.25</td>"), std::string::npos);
  EXPECT_NE(html.find("@media print"), std::string::npos);
  EXPECT_NE(html.find("@page{size:A5"), std::string::npos);
  EXPECT_NE(html.find("Noto Sans CJK SC"), std::string::npos);
  // The counterpart of the refund test: a slip that printed the notice on every claim would pass
  // there but fail here.
  EXPECT_EQ(html.find("已退费"), std::string::npos);
}

TEST(SettlementSlipTest, ARefundSaysSoPlainly) {
  insight::ClaimExplanation e = HostileClaim();
  e.refunded = true;
  e.counterpart_bxid = 42;
  std::string html = insight::SettlementSlipHtml(e);
  EXPECT_NE(html.find("<p class=\"refund\">已退费：本结算已作废（冲销单号 42）"),
            std::string::npos);

  // refunded is still true from the first half, so the wording for the copy has to appear with
  // both flags set.
  e.is_negated_copy = true;
  e.counterpart_bxid = 41;
  html = insight::SettlementSlipHtml(e);
  EXPECT_NE(html.find("<p class=\"refund\">退费冲销单：冲销结算单号 41"), std::string::npos);
}

// A strict reader of JSON text: true when `text` is one JSON value;
// collects the names of the top-level object's members.
class JsonReader {
 public:
  // Only a reference is kept, so the text has to outlive the reader; a temporary string would
  // leave it dangling.
  explicit JsonReader(const std::string& text) : s_(text) {}
  bool Document(std::vector<std::string>& top) {
    top_ = &top;
    Space();
    if (!Value(0)) return false;
    Space();
    // Anything but white space after the value makes the document invalid.
    return i_ == s_.size();
  }

 private:
  void Space() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // White space is skipped even when the character does not match, but the mismatching character
  // itself stays unread, so a caller can try another one.
  bool Eat(char c) {
    Space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool String(std::string* out) {
    if (!Eat('"')) return false;
    std::string v;
    while (i_ < s_.size() && s_[i_] != '"') {
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      // JSON forbids raw control characters inside a string, so a line break written without
      // escaping fails the parse here.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i_ >= s_.size() || std::string("\"\\/bfnrtu").find(s_[i_]) == std::string::npos)
          return false;
        // Adding 4 moves from the u to the last of its four digits, and the shared ++i_ below
        // steps past it. If the text ends too early, the test after the loop refuses it. Escaped
        // characters are not added to v.
        if (s_[i_] == 'u') i_ += 4;
      } else {
        v += static_cast<char>(c);
      }
      ++i_;
    }
    if (i_ >= s_.size()) return false;
    ++i_;
    if (out) *out = v;
    return true;
  }
  bool Value(int depth) {
    Space();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') {
      ++i_;
      if (Eat('}')) return true;
      do {
        std::string name;
        Space();
        if (!String(&name) || !Eat(':') || !Value(depth + 1)) return false;
        // Only members of the outermost object are collected, in the order they are written;
        // nested objects are read with a greater depth.
        if (depth == 0) top_->push_back(name);
      } while (Eat(','));
      // A comma always demands another member, so a trailing comma before the brace is refused.
      return Eat('}');
    }
    if (c == '[') {
      ++i_;
      if (Eat(']')) return true;
      do {
        if (!Value(depth + 1)) return false;
      } while (Eat(','));
      return Eat(']');
    }
    if (c == '"') return String(nullptr);
    for (const char* word : {"true", "false", "null"}) {
      // Only the leading characters are compared; in trueX the X stays unread and the caller
      // refuses it.
      if (s_.compare(i_, std::string(word).size(), word) == 0) {
        i_ += std::string(word).size();
        return true;
      }
    }
    const size_t start = i_;
    if (s_[i_] == '-') ++i_;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    // A lone minus sign fails because the last character read is no digit. Only whole numbers are
    // accepted: 2106.40 without quotes would stop at the point and fail in the caller, so amounts
    // have to be strings.
    return i_ > start && std::isdigit(static_cast<unsigned char>(s_[i_ - 1]));
  }

  const std::string& s_;
  size_t i_ = 0;
  std::vector<std::string>* top_ = nullptr;
};

TEST(ExplanationJsonTest, HasTheDocumentedShapeAndEscapesTexts) {
  insight::ClaimExplanation e = HostileClaim();
  e.patient_name += "\n\t\x01";
  e.recomputed.done = true;
  e.recomputed.scheme = "302";
  e.recomputed.schemes.push_back({"302", "\"best\"", e.scheme_paid, true});
  e.recomputed.schemes.push_back({"303", "other", Decimal(900), false});
  insight::BandLine band;
  band.position = 1;
  band.bounds = "0 - 5000";
  // 1564.50 is the compensable 1864.50 less the deductible of 300; at 0.7 it gives the 1095.15
  // used as the paid amount.
  band.amount = Decimal::Parse("1564.5").value();
  band.ratio = Decimal::Parse("0.7").value();
  band.paid = e.scheme_paid;
  band.recomputed = e.scheme_paid;
  band.stored = true;
  e.recomputed.bands.push_back(band);
  e.recomputed.agrees = true;

  const std::string json = insight::ExplanationJson(e);
  std::vector<std::string> top;
  ASSERT_TRUE(JsonReader(json).Document(top)) << json;
  const std::vector<std::string> documented = {"claim",     "refund",  "patient",   "hospital",
                                               "dates",     "invoice", "diagnosis", "categories",
                                               "items_cut", "amounts", "lines",     "recomputed"};
  // Comparing the vectors checks the order as well as the names, so a member added, dropped or
  // moved fails here.
  EXPECT_EQ(top, documented);
  EXPECT_NE(
      json.find("\"name\": \"王<b>\\\"磊\\\"</b> & 'x' <script>alert(1)</script>\\n\\t\\u0001\""),
      std::string::npos)
      << json;
  // Amounts are strings with two places; the ratio as stored.
  EXPECT_NE(json.find("\"total\": \"2106.40\""), std::string::npos);
  EXPECT_NE(json.find("\"patient_pays\": \"1011.25\""), std::string::npos);
  EXPECT_NE(json.find("{\"scheme\": \"303\", \"name\": \"other\", \"compensation\": \"900.00\", "
                      "\"chosen\": false}"),
            std::string::npos);
  EXPECT_NE(json.find("\"ratio\": \"0.7\""), std::string::npos);
  EXPECT_NE(json.find("\"agrees\": true"), std::string::npos);
}

}  // namespace
}  // namespace zanq
