/*
 * Streams a claim's figures from top to bottom into one string stream: banner, particulars, cost
 * table, list of reasons, totals. SettlementSlipHtml owns the stream and hands it to Particulars
 * and SchemeLines, which append to it, so the order of calls is the order on the page. Amounts
 * come ready in the explanation, apart from a few differences taken while printing. Labels and
 * prefixes are literals and go out as they stand, whereas the values given to Particulars pass
 * through HtmlEscape.
 */
#include "insight/settlement_slip.h"

#include <sstream>
#include <utility>
#include <vector>

namespace zanq::insight {
namespace {

std::string Money(const Decimal& d) { return d.ToString(2); }

// An unlisted code gives an empty text, so the heading still reads as a whole: code 1 yields
// 新型农村合作医疗门诊补偿结算单, code 3 yields 新型农村合作医疗补偿结算单.
const char* ClaimTypeName(int bxlx) {
  switch (bxlx) {
    case 1:
      return "门诊";
    case 2:
      return "住院";
    case 4:
      return "单病种";
    default:
      return "";
  }
}

// Goes into the style element unescaped, so it must not contain a closing style tag. Rules that
// load a font or an image would have no effect, because the page's policy admits inline styles and
// nothing else.
constexpr char kStyle[] =
    "@page{size:A5;margin:8mm}"
    "html{font-family:\"Noto Sans CJK SC\",\"Noto Sans SC\",\"WenQuanYi Zen Hei\","
    "\"WenQuanYi Micro Hei\",sans-serif;font-size:9pt;color:#000;background:#fff}"
    "body{margin:0 auto;max-width:148mm}"
    "h1{font-size:13pt;text-align:center;margin:0 0 1mm}"
    ".sub{text-align:center;margin:0 0 3mm}"
    ".refund{border:2px solid #000;font-size:13pt;font-weight:bold;text-align:center;"
    "padding:1.5mm;margin:0 0 3mm}"
    "table{width:100%;border-collapse:collapse;margin:0 0 2mm}"
    "th,td{border:1px solid #444;padding:0.5mm 1.5mm;vertical-align:top}"
    "th{text-align:left;font-weight:normal;background:#eee;width:22%}"
    ".who th{width:14%;white-space:nowrap}"
    "td.amt,th.amt{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}"
    "thead th{background:#ddd;font-weight:bold}"
    "tr.sum td,tr.sum th{font-weight:bold}"
    "ul{margin:0 0 3mm;padding-left:5mm}"
    ".foot{font-size:8pt;margin-top:2mm}"
    "@media print{body{max-width:none}.refund{-webkit-print-color-adjust:exact}"
    "@page{size:A5}}";

// The claim's particulars, two to a row.
void Particulars(std::ostringstream& o,
                 const std::vector<std::pair<const char*, std::string>>& items) {
  o << "<table class=\"who\">\n";
  // Steps by two; an odd count leaves the last item without a partner, and two empty cells then
  // keep that row at four cells like the others. With seven items the row for i = 6 is padded.
  for (size_t i = 0; i < items.size(); i += 2) {
    o << "<tr><th>" << items[i].first << "</th><td>" << HtmlEscape(items[i].second) << "</td>";
    if (i + 1 < items.size()) {
      o << "<th>" << items[i + 1].first << "</th><td>" << HtmlEscape(items[i + 1].second)
        << "</td>";
    } else {
      o << "<th></th><td></td>";
    }
    o << "</tr>\n";
  }
  o << "</table>\n";
}

// The bands, adjustments and caps of a chosen scheme, one line each.
void SchemeLines(std::ostringstream& o, const SchemeSteps& steps, const char* prefix) {
  // An empty scheme name means there is nothing to explain, so callers need not test for it. In
  // the steps below a zero amount likewise means that the step did not apply and gets no line.
  if (steps.scheme.empty()) return;
  if (!steps.raised_to.IsZero()) {
    o << "<li>" << prefix << "按标准金额 " << Money(steps.raised_to) << " 元计算</li>\n";
  }
  for (const BandLine& b : steps.bands) {
    // The ratio bypasses Money because two places would distort it: 0.655 would lose its last
    // digit and the printed product would no longer add up.
    o << "<li>" << prefix << HtmlEscape(b.bounds) << " 元段：" << Money(b.amount) << " × "
      << b.ratio.Normalized().ToString() << " = " << Money(b.paid) << " 元</li>\n";
  }
  if (!steps.adjustments.IsZero()) {
    o << "<li>" << prefix << "补偿调整 " << Money(steps.adjustments) << " 元</li>\n";
  }
  if (!steps.cap_cut.IsZero()) {
    // One line covers all caps together: the notes follow each other in brackets, then come the
    // amounts before and after. With 1200.00 cut to 1000.00 and no note it reads 封顶线：1200.00 元限为
    // 1000.00 元.
    o << "<li>" << prefix << "封顶线";
    for (const CapLine& c : steps.caps) {
      if (!c.note.empty()) o << "（" << HtmlEscape(c.note) << "）";
    }
    o << "：" << Money(steps.before_caps) << " 元限为 " << Money(steps.compensation)
      << " 元</li>\n";
  }
}

}  // namespace

// Works byte by byte, which suits UTF-8 because the bytes of a multi-byte character never equal an
// ASCII one. Escape a text once only: a second pass would turn &lt; into &amp;lt;.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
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
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string SettlementSlipHtml(const ClaimExplanation& e) {
  std::ostringstream o;
  // Empty stands for "not settled" from here on: the title then falls back to djlsh, and the
  // particulars show （未结算）.
  const std::string claim = e.settled ? std::to_string(e.bxid) : std::string();
  o << "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
    << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
       "style-src 'unsafe-inline'\">\n"
    << "<title>新农合结算单 " << HtmlEscape(claim.empty() ? e.djlsh : claim) << "</title>\n"
    << "<style>" << kStyle << "</style>\n</head>\n<body>\n";
  o << "<h1>新型农村合作医疗" << ClaimTypeName(e.bxlx) << "补偿结算单</h1>\n";
  o << "<p class=\"sub\">" << HtmlEscape(e.hospital_name) << "（" << HtmlEscape(e.hospital)
    << "）</p>\n";
  // At most one banner appears. A negated copy gets its own wording even when it is also marked
  // refunded, and the unsettled notice shows only when neither of the others applies.
  if (e.refunded && !e.is_negated_copy) {
    o << "<p class=\"refund\">已退费：本结算已作废（冲销单号 " << e.counterpart_bxid
      << "），以下金额已全部退回</p>\n";
  } else if (e.is_negated_copy) {
    o << "<p class=\"refund\">退费冲销单：冲销结算单号 " << e.counterpart_bxid << "</p>\n";
  } else if (!e.settled) {
    o << "<p class=\"refund\">预结算，尚未结算</p>\n";
  }

  std::vector<std::pair<const char*, std::string>> items = {
      {"结算单号", claim.empty() ? std::string("（未结算）") : claim},
      {"登记流水号", e.djlsh},
      {"姓名", e.patient_name},
      {"个人编号", e.person},
      {"医疗证号", e.family_card},
      {"卡号", e.card}};
  // Absent values are left out rather than shown blank, so later items move up and the pairing
  // shifts.
  if (!e.admitted.empty()) items.push_back({"入院日期", e.admitted});
  if (!e.discharged.empty()) items.push_back({"出院日期", e.discharged});
  if (!e.invoice_date.empty()) items.push_back({"就诊日期", e.invoice_date});
  if (!e.invoice.empty()) items.push_back({"发票号", e.invoice});
  Particulars(o, items);
  o << "<table class=\"who\"><tr><th>诊断</th><td>"
    << HtmlEscape(e.diagnosis_code + " " + e.diagnosis_name) << "</td></tr></table>\n";

  o << "<table>\n<thead><tr><th>费用类别</th><th class=\"amt\">总金额</th>"
       "<th class=\"amt\">自付</th><th class=\"amt\">可补偿</th></tr></thead>\n<tbody>\n";
  // The middle column is derived per category: 120.00 in total with 100.00 compensable shows
  // 20.00. The sum row below prints the claim's own totals and does not add up these lines.
  for (const CategoryLine& c : e.categories) {
    o << "<tr><th>" << HtmlEscape(c.code) << "</th><td class=\"amt\">" << Money(c.total)
      << "</td><td class=\"amt\">" << Money(c.total - c.compensable) << "</td><td class=\"amt\">"
      << Money(c.compensable) << "</td></tr>\n";
  }
  o << "<tr class=\"sum\"><th>合计</th><td class=\"amt\">" << Money(e.total)
    << "</td><td class=\"amt\">" << Money(e.self_paid) << "</td><td class=\"amt\">"
    << Money(e.compensable) << "</td></tr>\n</tbody>\n</table>\n";

  // Why the scheme pays what it pays, in a few lines.
  o << "<ul>\n";
  o << "<li>可补偿金额 " << Money(e.compensable) << " 元，起付线 " << Money(e.deductible)
    << " 元</li>\n";
  const Recomputation& r = e.recomputed;
  // The recomputed steps are used only when the recomputation was done; otherwise the list keeps
  // to the claim's own amounts.
  if (r.done && r.case_group) {
    // Priced by the disease group: the fund pays the policy on the group's
    // price, the patient the group's share and the items it does not cover.
    const CaseGroupFigures& g = r.group;
    o << "<li>单病种（病种 " << g.group << "）核定价格 " << Money(g.price) << " 元，列入病种核算 "
      << Money(g.counted) << " 元</li>\n";
    SchemeLines(o, r.chosen, "核定价格 ");
    // Assistance comes off the patient's share: a share of 500.00 with 120.00 of assistance prints
    // 380.00.
    o << "<li>按病种结算：病人个人支付 " << Money(g.patient_share - e.assistance)
      << " 元，医院盈亏 " << Money(g.hospital_gain) << " 元</li>\n";
  } else if (r.done) {
    SchemeLines(o, r.chosen, "");
  }
  for (const CategoryLine& c : e.categories) {
    if (c.limit_cut().Sign() > 0) {
      o << "<li>" << HtmlEscape(c.code) << " 类限额扣除 " << Money(c.limit_cut()) << " 元</li>\n";
    }
  }
  if (!e.special_care().IsZero()) {
    // The remainder is what the scheme left unpaid of the compensable amount: 1000.00 less 700.00
    // gives 300.00.
    o << "<li>优抚补偿：合作医疗补偿后余下 " << Money(e.compensable - e.scheme_paid) << " 元，补偿 "
      << Money(e.special_care()) << " 元</li>\n";
    if (r.done && r.special_care.done) SchemeLines(o, r.special_care.chosen, "优抚 ");
  }
  if (!e.assistance.IsZero()) {
    // A case-group claim keeps no assistance base: the recomputed one.
    const bool recomputed_base = r.done && r.assistance.done && !r.assistance.base_stored;
    o << "<li>医疗救助：可救助金额 "
      << Money(recomputed_base ? r.assistance.base : e.assistance_base) << " 元，救助 "
      << Money(e.assistance) << " 元</li>\n";
    // The prefix sets these steps apart from the scheme's own, which stand in the same list.
    if (r.done && r.assistance.done) SchemeLines(o, r.assistance.chosen, "救助 ");
  }
  o << "</ul>\n";

  o << "<table>\n<tbody>\n";
  o << "<tr><th>合作医疗补偿</th><td class=\"amt\">" << Money(e.scheme_paid) << "</td></tr>\n";
  o << "<tr><th>医疗救助</th><td class=\"amt\">" << Money(e.assistance) << "</td></tr>\n";
  const Decimal other = e.special_care();
  // Unlike the two rows above, which print even at zero, this row appears only when there is an
  // amount.
  if (!other.IsZero()) {
    o << "<tr><th>优抚补偿</th><td class=\"amt\">" << Money(other) << "</td></tr>\n";
  }
  o << "<tr class=\"sum\"><th>补偿合计</th><td class=\"amt\">" << Money(e.paid) << "</td></tr>\n";
  o << "<tr class=\"sum\"><th>个人支付</th><td class=\"amt\">" << Money(e.patient_pays)
    << "</td></tr>\n";
  o << "</tbody>\n</table>\n";
  o << "<p class=\"foot\">单位：元。本单由 zanq 按已保存的结算数据生成。</p>\n";
  o << "</body>\n</html>\n";
  return o.str();
}

}  // namespace zanq::insight
