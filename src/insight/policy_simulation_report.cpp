// The report of a policy what-if in text, CSV or self-contained HTML.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "insight/policy_simulation.h"

namespace zanq::insight {
namespace {

// Running totals for one row of a report table. Sections fills it claim by claim, and the three
// formats only read it. The difference and the share are worked out on demand from the sums, so
// they describe the row as a whole and are not averages of the claims' own percentages.
struct Group {
  long claims = 0;
  Decimal charges, before, after;
  // Positive when the simulated policy pays more than was paid.
  Decimal difference() const { return after - before; }
  // The difference as a percentage of what was paid before.
  std::string share() const {
    // A row with nothing paid before has no base to divide by: it shows "0.00%" when nothing is
    // paid after either, and "-" when the simulation pays something.
    if (before.IsZero()) return difference().IsZero() ? "0.00%" : "-";
    // With 200.00 before and 230.00 after: 30.00 * 100 / 200.00 gives "15.00%". A fall in payout
    // gives a negative percentage.
    return ((difference() * Decimal(100)) / before).ToString(2) + "%";
  }
};

// One table of the report. The title is what a reader of the text and HTML reports sees. The key
// is the fixed name that goes into the CSV section column, and HtmlReport also tests it to decide
// on a chart, so a changed key affects both.
struct Section {
  std::string title, key;
  std::vector<std::pair<std::string, Group>> rows;
};

// Type 4 has its own label; a value other than 1 or 4 is shown as inpatient. The label is also the
// grouping key in Sections, so types with the same label share one row.
std::string ClaimType(int bxlx) {
  if (bxlx == 1) return "门诊";
  return bxlx == 4 ? "病种" : "住院";
}

// Builds the three tables in one pass over the reported claims. A claim goes into exactly one
// hospital row and one type row, so those two tables add up to the same totals. It goes into one
// category row for each category it has, so the claim counts there can add up to more than the
// number of claims.
std::vector<Section> Sections(const SimulationResult& result) {
  std::map<std::string, Group> hospitals, types, categories;
  for (const ClaimOutcome& c : result.claims) {
    if (!c.reported) continue;
    // Looking a key up with [] creates its empty group on first use, and the pointers stay valid
    // because a std::map does not move its elements.
    for (Group* g : {&hospitals[c.hospital], &types[ClaimType(c.bxlx)]}) {
      ++g->claims;
      g->charges += c.charges;
      g->before += c.paid_before;
      g->after += c.paid_after;
    }
    // The union of the names on both sides: a category that only the stored claim or only the new
    // computation has still gets its row, and one found on both sides counts the claim once.
    std::set<std::string> names;
    for (const auto& [name, a] : c.before) names.insert(name);
    for (const auto& [name, a] : c.after) names.insert(name);
    for (const std::string& name : names) {
      Group& g = categories[name];
      ++g.claims;
      auto b = c.before.find(name);
      auto a = c.after.find(name);
      // Stands in for the side that lacks the category, so that the sums below need no special
      // case.
      const CategoryAmounts none;
      const CategoryAmounts& before = b != c.before.end() ? b->second : none;
      const CategoryAmounts& after = a != c.after.end() ? a->second : none;
      // The charges are taken from one side, never added from both, which would double them. The
      // stored figure serves when the new side has none, as when the category is missing there.
      g.charges += after.charges.IsZero() ? before.charges : after.charges;
      g.before += before.paid;
      g.after += after.paid;
    }
  }
  // Copies in map order, so rows come out sorted by the bytes of their name and the same result
  // gives the same report.
  auto rows = [](const std::map<std::string, Group>& m) {
    return std::vector<std::pair<std::string, Group>>(m.begin(), m.end());
  };
  return {{"按医疗机构", "hospital", rows(hospitals)},
          {"按补偿类型", "claim_type", rows(types)},
          {"按收费项目", "charge_category", rows(categories)}};
}

// A run without change statements is a reproduction test: the heading, the title of the claim list
// and its length all depend on this.
bool NoChange(const SimulationOptions& options) { return options.changes.empty(); }

// The ten claims that change most; with no change, every claim that does
// not reproduce its stored amount.
std::vector<const ClaimOutcome*> MostChanged(const SimulationResult& result,
                                             const SimulationOptions& options) {
  // The pointers lead into result.claims, so they are good only while the result lives and its
  // vector is not changed. Failed and NotReplayed return the same kind of pointers.
  std::vector<const ClaimOutcome*> claims;
  // The full claim count as limit means no cut-off. Claims without a difference still stay out,
  // because MostChangedClaims leaves them out.
  const size_t limit = NoChange(options) ? result.claims.size() : kMostChanged;
  for (size_t i : MostChangedClaims(result, limit)) claims.push_back(&result.claims[i]);
  return claims;
}

std::vector<const ClaimOutcome*> NotReplayed(const SimulationResult& result) {
  std::vector<const ClaimOutcome*> claims;
  for (const ClaimOutcome& c : result.claims) {
    if (c.reported && !c.not_replayed.empty()) claims.push_back(&c);
  }
  return claims;
}

// The reason lines of a claim, each indented under it.
std::string Indented(const std::string& why) {
  // "a\nb" becomes two lines, each starting with four spaces. The closing line break is added
  // here, so the text should not end with one of its own.
  std::string out = "    ";
  for (char ch : why) {
    out += ch;
    if (ch == '\n') out += "    ";
  }
  return out + "\n";
}

std::vector<const ClaimOutcome*> Failed(const SimulationResult& result) {
  std::vector<const ClaimOutcome*> claims;
  for (const ClaimOutcome& c : result.claims) {
    if (c.reported && !c.failure.empty()) claims.push_back(&c);
  }
  return claims;
}

std::string Csv(std::string s) {
  // A field without a comma, quote or line break is written as it is. Otherwise it is wrapped in
  // quotes and inner quotes are doubled: a"b,c becomes "a""b,c". A reason of several lines thus
  // remains one field.
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Works on one character at a time, so the ampersand of an entity just written is not escaped
// again. The double quote is covered because BarChart puts a title inside an attribute.
std::string Html(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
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

std::string Pad(const std::string& s, size_t width) {
  // Width in columns: a Chinese character takes two.
  size_t columns = 0;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte of a UTF-8 character gives its length; setw would count bytes and misalign
    // Chinese text. "笔数" is 6 bytes but 4 columns, so Pad to 8 adds 4 spaces.
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    columns += len >= 3 ? 2 : 1;
    i += len;
  }
  // Text that fills or exceeds its column still gets one space, so that it does not run into the
  // next one.
  return columns >= width ? s + " " : s + std::string(width - columns, ' ');
}

// Shared by the text and HTML reports; the CSV has no heading. It counts reported claims only,
// although the replay covers others too.
std::string Heading(const SimulationResult& result, const SimulationOptions& options) {
  long reported = 0;
  for (const ClaimOutcome& c : result.claims) reported += c.reported ? 1 : 0;
  std::string h = std::to_string(options.year) + "年度 已结算未退费补偿记录 " +
                  std::to_string(reported) + " 笔";
  if (!options.hospital.empty()) h += ", 医疗机构 " + options.hospital;
  if (options.policy) h += ", 政策 " + std::to_string(*options.policy);
  h += NoChange(options) ? ", 无政策变更 (复现检验)"
                         : ", 政策变更语句 " + std::to_string(options.changes.size()) + " 条";
  if (result.interrupted) h += ", 已中断 (只含已计算的记录)";
  return h;
}

// The claim list is always printed, with a line saying so when it is empty, while the sections for
// failed and not replayed claims appear only when they have entries.
std::string Text(const SimulationResult& result, const SimulationOptions& options) {
  std::ostringstream out;
  out << Heading(result, options) << "\n";
  for (const Section& s : Sections(result)) {
    out << "\n" << s.title << "\n";
    out << Pad("", 24) << Pad("笔数", 8) << Pad("总费用", 14) << Pad("原补偿", 14)
        << Pad("模拟补偿", 14) << Pad("差额", 14) << "比例\n";
    for (const auto& [name, g] : s.rows) {
      out << Pad(name.empty() ? "-" : name, 24) << Pad(std::to_string(g.claims), 8)
          << Pad(g.charges.ToString(2), 14) << Pad(g.before.ToString(2), 14)
          << Pad(g.after.ToString(2), 14) << Pad(g.difference().ToString(2), 14) << g.share()
          << "\n";
    }
  }
  const std::vector<const ClaimOutcome*> most = MostChanged(result, options);
  out << "\n" << (NoChange(options) ? "未能复现的补偿记录" : "变化最大的补偿记录") << "\n";
  if (most.empty()) out << "(无)\n";
  for (const ClaimOutcome* c : most) {
    out << "BXID " << c->bxid << " 登记流水号 " << c->djlsh << " " << c->hospital << " "
        << ClaimType(c->bxlx) << " 原补偿 " << c->paid_before.ToString(2) << " 模拟补偿 "
        << c->paid_after.ToString(2) << " 差额 " << c->difference().ToString(2) << "\n";
    if (!c->why.empty()) out << Indented(c->why);
  }
  const std::vector<const ClaimOutcome*> failed = Failed(result);
  if (!failed.empty()) {
    out << "\n计算失败的补偿记录 (按原补偿计入)\n";
    for (const ClaimOutcome* c : failed) {
      out << "BXID " << c->bxid << " 登记流水号 " << c->djlsh << ": " << c->failure << "\n";
    }
  }
  const std::vector<const ClaimOutcome*> kept = NotReplayed(result);
  if (!kept.empty()) {
    out << "\n未重算的补偿记录 (按原补偿计入)\n";
    for (const ClaimOutcome* c : kept) {
      out << "BXID " << c->bxid << " 登记流水号 " << c->djlsh << " " << c->hospital << " 补偿 "
          << c->paid_before.ToString(2) << ": " << c->not_replayed << "\n";
    }
  }
  return out.str();
}

std::string CsvReport(const SimulationResult& result, const SimulationOptions& options) {
  std::ostringstream out;
  // Nine columns for each kind of row; the first one tells summary rows from claim rows. A row
  // written below must keep the same number of commas.
  out << "section,name,claims,total_charges,paid_before,paid_after,difference,share,note\n";
  for (const Section& s : Sections(result)) {
    for (const auto& [name, g] : s.rows) {
      // The trailing comma leaves the note empty. An empty name stays empty here, where the other
      // formats show "-".
      out << s.key << "," << Csv(name) << "," << g.claims << "," << g.charges.ToString(2) << ","
          << g.before.ToString(2) << "," << g.after.ToString(2) << "," << g.difference().ToString(2)
          << "," << g.share() << ",\n";
    }
  }
  for (const ClaimOutcome* c : MostChanged(result, options)) {
    // The name column holds the BXID and the claim count is 1. The two commas in a row leave the
    // share empty, so that the reason lands in the note column.
    out << "claim," << c->bxid << ",1," << c->charges.ToString(2) << ","
        << c->paid_before.ToString(2) << "," << c->paid_after.ToString(2) << ","
        << c->difference().ToString(2) << ",," << Csv(c->why) << "\n";
  }
  for (const ClaimOutcome* c : Failed(result)) {
    // There is no new amount to show, so the stored payout is written as both before and after,
    // with a difference of 0.00. The rows for claims not replayed do the same.
    out << "failed," << c->bxid << ",1," << c->charges.ToString(2) << ","
        << c->paid_before.ToString(2) << "," << c->paid_before.ToString(2) << ",0.00,,"
        << Csv(c->failure) << "\n";
  }
  for (const ClaimOutcome* c : NotReplayed(result)) {
    out << "not_replayed," << c->bxid << ",1," << c->charges.ToString(2) << ","
        << c->paid_before.ToString(2) << "," << c->paid_before.ToString(2) << ",0.00,,"
        << Csv(c->not_replayed) << "\n";
  }
  return out.str();
}

// A horizontal bar per row: the difference, to the left when negative.
std::string BarChart(const Section& s) {
  Decimal largest;
  // The scale is the largest difference in either direction, so the longest bar just fills its
  // half and bars can be compared within one chart, but not between charts.
  for (const auto& [name, g] : s.rows) largest = std::max(largest, g.difference().Abs());
  // Names take the first 200 units, the bars 220 on each side of the zero line at x = 420, and the
  // amounts start at x = 650 in a drawing 760 wide.
  const int row_height = 22, label = 200, half = 220;
  std::ostringstream svg;
  const int height = row_height * static_cast<int>(s.rows.size()) + 10;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << (label + 2 * half + 120)
      << "\" height=\"" << height << "\" role=\"img\" aria-label=\"" << Html(s.title) << "\">";
  svg << "<line x1=\"" << label + half << "\" y1=\"0\" x2=\"" << label + half << "\" y2=\""
      << height << "\" stroke=\"#888\"/>";
  int y = 5;
  for (const auto& [name, g] : s.rows) {
    // When no row has a difference the bars get width 0 instead of a division by zero. Doubles
    // serve only for drawing; the printed amount comes from the decimal.
    const double ratio = largest.IsZero() ? 0.0 : g.difference().ToDouble() / largest.ToDouble();
    // The cast cuts towards zero, so adding half with the sign of the ratio rounds to the nearest
    // unit. With a largest difference of 400 and a row of -150: -0.375 * 220 = -82.5, less 0.5
    // gives -83.
    const int width = static_cast<int>(ratio * half + (ratio < 0 ? -0.5 : 0.5));
    // An SVG rectangle cannot have a negative width, so a negative bar starts further left and is
    // drawn with its absolute width: -83 starts at 337 and ends on the line at 420.
    const int x = width < 0 ? label + half + width : label + half;
    svg << "<text x=\"0\" y=\"" << y + 15 << "\" font-size=\"13\">"
        << Html(name.empty() ? "-" : name) << "</text>";
    svg << "<rect x=\"" << x << "\" y=\"" << y + 2 << "\" width=\"" << std::abs(width)
        << "\" height=\"16\" fill=\"" << (width < 0 ? "#c0392b" : "#2e86c1") << "\"/>";
    svg << "<text x=\"" << label + 2 * half + 10 << "\" y=\"" << y + 15 << "\" font-size=\"13\">"
        << g.difference().ToString(2) << "</text>";
    y += row_height;
  }
  svg << "</svg>";
  return svg.str();
}

std::string HtmlReport(const SimulationResult& result, const SimulationOptions& options) {
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
      << "<title>补偿政策模拟 " << options.year << "</title><style>"
      << "body{font-family:sans-serif;margin:2em}table{border-collapse:collapse;margin:1em 0}"
      << "td,th{border:1px solid #ccc;padding:4px 8px}td.n{text-align:right}</style></head><body>\n"
      << "<h1>补偿政策模拟</h1><p>" << Html(Heading(result, options)) << "</p>\n";
  for (const Section& s : Sections(result)) {
    out << "<h2>" << Html(s.title) << "</h2><table><tr><th></th><th>笔数</th><th>总费用</th>"
        << "<th>原补偿</th><th>模拟补偿</th><th>差额</th><th>比例</th></tr>\n";
    for (const auto& [name, g] : s.rows) {
      out << "<tr><td>" << Html(name.empty() ? "-" : name) << "</td><td class=\"n\">" << g.claims
          << "</td><td class=\"n\">" << g.charges.ToString(2) << "</td><td class=\"n\">"
          << g.before.ToString(2) << "</td><td class=\"n\">" << g.after.ToString(2)
          << "</td><td class=\"n\">" << g.difference().ToString(2) << "</td><td class=\"n\">"
          << g.share() << "</td></tr>\n";
    }
    out << "</table>\n";
    // The claim type table goes without a chart.
    if (s.key != "claim_type") out << BarChart(s) << "\n";
  }
  out << "<h2>" << (NoChange(options) ? "未能复现的补偿记录" : "变化最大的补偿记录")
      << "</h2><table><tr><th>BXID</th><th>登记流水号</th><th>医疗机构</th><th>类型</th>"
      << "<th>原补偿</th><th>模拟补偿</th><th>差额</th><th>原因</th></tr>\n";
  for (const ClaimOutcome* c : MostChanged(result, options)) {
    out << "<tr><td>" << c->bxid << "</td><td>" << Html(c->djlsh) << "</td><td>"
        << Html(c->hospital) << "</td><td>" << ClaimType(c->bxlx) << "</td><td class=\"n\">"
        << c->paid_before.ToString(2) << "</td><td class=\"n\">" << c->paid_after.ToString(2)
        << "</td><td class=\"n\">" << c->difference().ToString(2) << "</td><td>";
    // Escaping comes before the line breaks are turned into tags; the other way round the tags
    // themselves would be escaped and shown as text.
    std::string why = Html(c->why);
    for (size_t at = why.find('\n'); at != std::string::npos; at = why.find('\n', at)) {
      why.replace(at, 1, "<br>");
    }
    out << why << "</td></tr>\n";
  }
  out << "</table>\n";
  const std::vector<const ClaimOutcome*> failed = Failed(result);
  if (!failed.empty()) {
    out << "<h2>计算失败的补偿记录</h2><ul>\n";
    for (const ClaimOutcome* c : failed) {
      out << "<li>BXID " << c->bxid << ": " << Html(c->failure) << "</li>\n";
    }
    out << "</ul>\n";
  }
  const std::vector<const ClaimOutcome*> kept = NotReplayed(result);
  if (!kept.empty()) {
    out << "<h2>未重算的补偿记录 (按原补偿计入)</h2><ul>\n";
    for (const ClaimOutcome* c : kept) {
      out << "<li>BXID " << c->bxid << " " << Html(c->hospital) << " " << c->paid_before.ToString(2)
          << ": " << Html(c->not_replayed) << "</li>\n";
    }
    out << "</ul>\n";
  }
  out << "</body></html>\n";
  return out.str();
}

}  // namespace

// A format other than "csv" or "html" gives the text report, with no error for an unknown name.
std::string FormatReport(const SimulationResult& result, const SimulationOptions& options,
                         const std::string& format) {
  if (format == "csv") return CsvReport(result, options);
  if (format == "html") return HtmlReport(result, options);
  return Text(result, options);
}

}  // namespace zanq::insight
