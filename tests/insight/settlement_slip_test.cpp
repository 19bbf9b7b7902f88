// The settlement slip and the JSON document: hostile stored texts stay text,
// amounts are printed with two places, a refund says so, the page reaches
// nothing outside itself; the JSON document is well formed and has its
// documented members.

#include "insight/settlement_slip.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "insight/claim_explanation.h"

namespace zanq {
namespace {

// Holds all five characters that HTML treats specially (<, >, ", & and ') next to multi-byte
// Chinese text. The slip test and the JSON test share it: the first expects every one of the five
// replaced by an entity, the second expects only the double quotes to gain a backslash.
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
  e.total = Decimal::Parse("2106.4").value();
  e.self_paid = Decimal::Parse("241.9").value();
  e.compensable = Decimal::Parse("1864.5").value();
  e.deductible = Decimal(300);
  e.scheme_paid = Decimal::Parse("1095.15").value();
  e.paid = e.scheme_paid;
  // 2106.40 - 1095.15 = 1011.25, the figure that both the slip test and the JSON test look for.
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
  insight::ClaimExplanation e = HostileClaim();
  // The note of the cap row that cut the compensation is a stored text.
  e.recomputed.done = true;
  e.recomputed.chosen.scheme = "302";
  e.recomputed.chosen.before_caps = Decimal(1200);
  e.recomputed.chosen.compensation = e.scheme_paid;
  // 1200.00 - 1095.15 = 104.85 is cut, so the cap line asserted below has to show the amount
  // before the cap and the amount after it.
  e.recomputed.chosen.cap_cut = Decimal(1200) - e.scheme_paid;
  e.recomputed.chosen.caps.push_back(
      {"upper cap", e.scheme_paid, "<img onerror=alert(3)>封顶&", Decimal(1200), e.scheme_paid});
  const std::string html = insight::SettlementSlipHtml(e);
  // This also pins the order of escaping: if & were replaced after <, the text would read &amp;lt;
  // and the search would fail.
  EXPECT_NE(html.find("王&lt;b&gt;&quot;磊&quot;&lt;/b&gt; &amp; &#39;x&#39; &lt;script&gt;"),
            std::string::npos);
  EXPECT_NE(html.find("县&lt;医院&gt;&amp;"), std::string::npos);
  EXPECT_NE(html.find("&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;img"), std::string::npos);
  EXPECT_NE(html.find("封顶线（&lt;img onerror=alert(3)&gt;封顶&amp;）：1200.00 元限为 1095.15 元"),
            std::string::npos);
  // The first three fragments would be stored markup that came through raw; the others would make
  // the page load or link to something outside. The search covers the whole page, so the slip's
  // own template may not use them either. The word onerror= is not in the list because it rightly
  // survives as harmless text inside the escaped notes.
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
  // The claim is not refunded here, so the notice that the next test expects must be missing.
  EXPECT_EQ(html.find("已退费"), std::string::npos);
}

// Covers both sides of a refund: first the settlement that was cancelled, then the negative slip
// that cancels it. Each names the other through counterpart_bxid.
TEST(SettlementSlipTest, ARefundSaysSoPlainly) {
  insight::ClaimExplanation e = HostileClaim();
  e.refunded = true;
  e.counterpart_bxid = 42;
  std::string html = insight::SettlementSlipHtml(e);
  EXPECT_NE(html.find("<p class=\"refund\">已退费：本结算已作废（冲销单号 42）"),
            std::string::npos);

  // refunded stays true from above, so this also shows that the wording for the cancelling slip is
  // used when both flags are set.
  e.is_negated_copy = true;
  e.counterpart_bxid = 41;
  html = insight::SettlementSlipHtml(e);
  EXPECT_NE(html.find("<p class=\"refund\">退费冲销单：冲销结算单号 41"), std::string::npos);
}

TEST(SettlementSlipTest, SpecialCareAndAssistanceHaveTheirOwnLines) {
  insight::ClaimExplanation e = HostileClaim();
  e.assistance = Decimal(120);
  e.assistance_base = Decimal(240);
  // 1095.15 + 300 + 120 = 1515.15, which leaves the patient 591.25. The special care amount is set
  // on no field of the claim itself: it is found only in this sum and in the recomputation below.
  e.paid = e.scheme_paid + Decimal(300) + e.assistance;  // special care 300
  e.patient_pays = e.total - e.paid;
  insight::Recomputation& r = e.recomputed;
  r.done = true;
  r.special_care.done = true;
  r.special_care.chosen.scheme = "801";
  insight::BandLine band;
  band.position = 1;
  band.bounds = "0 - 500";
  band.amount = Decimal(500);
  band.ratio = Decimal::Parse("0.5").value();
  band.paid = Decimal(250);
  r.special_care.chosen.bands.push_back(band);
  // 303.85 less the 3.85 cut gives the 300.00 paid. The single band pays 250.00 and is not meant
  // to add up to this figure; the slip prints the values it is given.
  r.special_care.chosen.before_caps = Decimal::Parse("303.85").value();
  r.special_care.chosen.compensation = Decimal(300);
  r.special_care.chosen.cap_cut = Decimal::Parse("3.85").value();
  const std::string html = insight::SettlementSlipHtml(e);
  for (const char* shown : {"<tr><th>优抚补偿</th><td class=\"amt\">300.00</td></tr>",
                            "<tr><th>医疗救助</th><td class=\"amt\">120.00</td></tr>",
                            "<li>优抚 0 - 500 元段：500.00 × 0.5 = 250.00 元</li>",
                            "<li>优抚 封顶线：303.85 元限为 300.00 元</li>",
                            "<li>医疗救助：可救助金额 240.00 元，救助 120.00 元</li>"}) {
    EXPECT_NE(html.find(shown), std::string::npos) << shown;
  }
}

// A strict reader of JSON text: true when `text` is one JSON value;
// collects the names of every object's members by the object's path
// ("" the document, "recomputed.bands[]" each band).
class JsonReader {
 public:
  using Members = std::map<std::string, std::vector<std::string>>;
  // Keeps a reference, so the text must outlive the reader. The position is never set back, so one
  // reader serves for one document.
  explicit JsonReader(const std::string& text) : s_(text) {}
  // After a false result `members` may be partly filled and should not be used.
  bool Document(Members& members) {
    members_ = &members;
    Space();
    if (!Value("", 0)) return false;
    Space();
    // Anything left after the value, such as a second value or a stray bracket, makes the document
    // invalid.
    return i_ == s_.size();
  }

 private:
  // The cast matters because bytes of UTF-8 text can be negative as plain char, which std::isspace
  // does not accept.
  void Space() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // On a mismatch the spaces are consumed but the character stays, so a caller can try one token
  // after another, as with a comma and then a closing bracket.
  bool Eat(char c) {
    Space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Reads one quoted string. Escape sequences are checked but not copied to `out`, which is used
  // only for member names; `out` may be null when the text itself is not wanted.
  bool String(std::string* out) {
    if (!Eat('"')) return false;
    std::string v;
    while (i_ < s_.size() && s_[i_] != '"') {
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      // JSON wants control characters escaped. This makes the raw newline, tab and \x01 in
      // FullClaim a real test of the writer.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i_ >= s_.size() || std::string("\"\\/bfnrtu").find(s_[i_]) == std::string::npos)
          return false;
        // Moves from the u to the last of its four digits, and the ++i_ below passes that one. If
        // the text ends too early, the position lies beyond the end and the check after the loop
        // returns false.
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
  // Chooses by the first character and calls itself for nested values. `path` is where the value
  // stands in the document, and `depth` bounds the recursion.
  bool Value(const std::string& path, int depth) {
    Space();
    if (i_ >= s_.size() || depth > 16) return false;
    const char c = s_[i_];
    if (c == '{') {
      ++i_;
      // The reference stays valid while nested values add their own paths, because std::map does
      // not move its elements. Taking it also records an empty object, with no names.
      std::vector<std::string>& names = (*members_)[path];
      const bool first = names.empty();  // array elements: the first one's names
      if (Eat('}')) return true;
      do {
        std::string name;
        Space();
        // A name is required after every comma, so {"a": 1,} is refused.
        if (!String(&name) || !Eat(':')) return false;
        if (first) names.push_back(name);
        // The member bands of recomputed gets the path "recomputed.bands", and the array branch
        // adds "[]" for its elements.
        if (!Value(path.empty() ? name : path + "." + name, depth + 1)) return false;
      } while (Eat(','));
      return Eat('}');
    }
    if (c == '[') {
      ++i_;
      if (Eat(']')) return true;
      do {
        if (!Value(path + "[]", depth + 1)) return false;
      } while (Eat(','));
      return Eat(']');
    }
    if (c == '"') return String(nullptr);
    for (const char* word : {"true", "false", "null"}) {
      // Only the start is compared: for "truex" the x is left over, and the caller fails on it.
      if (s_.compare(i_, std::string(word).size(), word) == 0) {
        i_ += std::string(word).size();
        return true;
      }
    }
    const size_t start = i_;
    if (s_[i_] == '-') ++i_;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    // Accepts whole numbers only. At 1.5 reading stops before the point and the caller then fails,
    // so an amount written as a bare decimal breaks the test. A lone minus sign fails because the
    // last character read is not a digit.
    return i_ > start && std::isdigit(static_cast<unsigned char>(s_[i_ - 1]));
  }

  const std::string& s_;
  size_t i_ = 0;
  // The caller's map, set by Document before Value writes to it.
  Members* members_ = nullptr;
};

// The words in backquotes of a table cell.
std::vector<std::string> Quoted(const std::string& cell) {
  std::vector<std::string> words;
  for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
    const size_t close = cell.find('`', open + 1);
    // A backquote without a partner ends the scan, and the words found so far are kept.
    if (close == std::string::npos) break;
    words.push_back(cell.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return words;
}

// The members docs/explain.md gives the JSON document: each row of its
// table names one or more paths and, in backquotes, their members in order;
// the document's own members are the rows' first paths without a dot.
JsonReader::Members DocumentedMembers() {
  const char* source = std::getenv("ZANQ_SOURCE_DIR");
  // Without the variable the path is relative to the working directory. A file that cannot be
  // opened gives an empty map, which the test reports as not found.
  std::ifstream in(std::string(source != nullptr ? source : ".") + "/docs/explain.md");
  JsonReader::Members documented;
  bool in_table = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "| member | content |") in_table = true;
    // Takes only rows whose first cell starts with a backquote, which passes over the header and
    // the separator row. A blank line ends the table.
    if (!in_table || line.rfind("| `", 0) != 0) {
      if (in_table && line.empty()) in_table = false;
      continue;
    }
    // A row starts with "| ", without a space before the bar, so the first " | " is the divider
    // between the two columns.
    const size_t split = line.find(" | ");
    const std::vector<std::string> paths = Quoted(line.substr(0, split));
    const std::vector<std::string> names = Quoted(line.substr(split));
    for (const std::string& path : paths) {
      // A row without quoted names describes a plain value, which has no members to compare.
      if (!names.empty()) documented[path] = names;
    }
    if (paths[0].find('.') == std::string::npos) {
      std::string top = paths[0];
      // A row for `categories[]` documents the member named categories, so the brackets are
      // dropped.
      if (top.size() > 2 && top.substr(top.size() - 2) == "[]") top.resize(top.size() - 2);
      documented[""].push_back(top);
    }
  }
  return documented;
}

// A claim that fills every array of the document with one element.
insight::ClaimExplanation FullClaim() {
  insight::ClaimExplanation e = HostileClaim();
  e.patient_name += "\n\t\x01";
  e.cost_lines.push_back({"<药>", "01", Decimal(135), Decimal(1), Decimal(), Decimal(1),
                          Decimal(135), Decimal(), "wholly self-paid"});
  insight::Recomputation& r = e.recomputed;
  r.done = true;
  r.factors.push_back({"ZYJGLB", "2", "2", true});
  r.chosen.scheme = "302";
  r.schemes.push_back({"302", "\"best\"", e.scheme_paid, true});
  r.schemes.push_back({"303", "other", Decimal(900), false});
  insight::BandLine band;
  band.position = 1;
  band.bounds = "0 - 5000";
  band.amount = Decimal::Parse("1564.5").value();
  band.ratio = Decimal::Parse("0.7").value();
  band.paid = e.scheme_paid;
  band.recomputed = e.scheme_paid;
  band.stored = true;
  r.chosen.bands.push_back(band);
  r.chosen.caps.push_back({"upper cap", Decimal(900), "封顶\"", Decimal(1000), Decimal(900)});
  // Both get the main scheme's content, so their arrays are filled too and every documented path
  // below them is visited.
  for (insight::AddedCompensation* added : {&r.special_care, &r.assistance}) {
    added->factors = r.factors;
    added->schemes = r.schemes;
    added->chosen = r.chosen;
  }
  // Set for assistance only, so the special care part has to write its stored_base as null, as
  // asserted below.
  r.assistance.base_stored = true;
  r.agrees = true;
  return e;
}

TEST(ExplanationJsonTest, HasTheDocumentedShapeAndEscapesTexts) {
  const insight::ClaimExplanation e = FullClaim();
  const std::string json = insight::ExplanationJson(e);
  JsonReader::Members members;
  ASSERT_TRUE(JsonReader(json).Document(members)) << json;
  const JsonReader::Members documented = DocumentedMembers();
  ASSERT_FALSE(documented.empty()) << "docs/explain.md not found";
  for (const auto& [path, names] : members) {
    SCOPED_TRACE("member " + path);
    const auto doc = documented.find(path);
    ASSERT_NE(doc, documented.end()) << "not documented";
    // Compares vectors, so the order of the members must match the documentation as well as their
    // names.
    EXPECT_EQ(names, doc->second);
  }
  // The opposite direction: a documented path that the writer never produced. It depends on
  // FullClaim leaving no array empty.
  for (const auto& [path, names] : documented) {
    EXPECT_TRUE(members.count(path)) << path << " is documented but not written";
  }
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
  EXPECT_NE(json.find("\"stored_base\": null"), std::string::npos) << "special care stores none";
  EXPECT_NE(json.find("\"agrees\": true"), std::string::npos);
}

}  // namespace
}  // namespace zanq
