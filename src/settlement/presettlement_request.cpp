/*
 * Carries a pre-settlement request from its raw fields to a checked struct, and builds and
 * re-reads the stored result text. ReadPresettlementRequest runs first and judges nothing;
 * PresettlementRefusal then checks the struct and may rewrite its inpatient days, so sjzyts is to
 * be used only after it. None of these functions touches the database.
 */
#include "settlement/presettlement_request.h"

namespace zanq::presettlement {

PresettlementRequest ReadPresettlementRequest(const RequestFields& f) {
  PresettlementRequest r;
  r.operator_name = f.attribute_or_empty("operator");
  r.djid = f.long_value("djid");
  r.icd10 = RequestKeyValue(f.field("ICD10"));
  r.jbmc = f.field("jbmc");
  r.brzg = f.long_value("brzg");
  r.cardid = f.key("cardid");
  r.grbh = f.key("grbh");
  r.yybh = f.key("yybh");
  r.year = f.long_value("Year");
  r.jzlx = f.long_value("jzlx");
  r.fpje = f.decimal("fpje");
  // The field objects are kept beside the plain days because a refusal needs the text as sent and
  // whether it was invalid.
  r.ryrq_field = f.date("ryrq");
  r.cyrq_field = f.date("cyrq");
  r.ryrq = r.ryrq_field.day;
  r.cyrq = r.cyrq_field.day;
  r.ssmcdm = f.field("ssmcdm");
  r.ssmc = f.field("ssmc");
  r.bfzdm = f.field("bfzdm");
  r.bfz = f.field("bfz");
  r.ryks = f.field("ryks");
  r.cyks = f.field("cyks");
  r.jzys = f.field("jzys");
  r.zzdh = f.field("zzdh");
  r.zwyy = f.field("zwyy");
  r.zwyyjb = f.field("zwyyjb");
  r.mztzs = f.field("MZTZS");
  r.syzh = f.field("SYZH");
  // An absent attribute becomes "0", the text that SettleInpatientDays replaces with the length of
  // a dated stay.
  std::optional<std::string> days = f.attribute("sjzyts");
  r.sjzyts = days.value_or("0");
  return r;
}

namespace {

// Inpatient days beyond which no count is believed when the stay has no
// dates to count them from.
constexpr int64_t kMostDaysWithoutDates = 366;

}  // namespace

std::optional<std::string> SettleInpatientDays(PresettlementRequest& r) {
  const bool dated = r.ryrq && r.cyrq;
  const int64_t stay = dated ? r.ryrq->DaysUntil(*r.cyrq) : 0;
  std::optional<Decimal> given = Decimal::Parse(r.sjzyts);
  const bool no_count = !given || *given < Decimal();
  // For a stay of 4 days, "0", "-1" and "6" all become "4", while "3" is kept as sent. The test of
  // no_count must stay ahead of *given, which is empty when the text did not parse.
  if (dated && (r.sjzyts == "0" || no_count || *given > Decimal(static_cast<long long>(stay)))) {
    r.sjzyts = std::to_string(stay);
    return std::nullopt;
  }
  if (!dated && no_count) {
    r.sjzyts = "0";
    return std::nullopt;
  }
  // Here given holds a value, since the branch above returned without one. "366" passes and "367"
  // is refused.
  if (!dated && *given > Decimal(static_cast<long long>(kMostDaysWithoutDates))) {
    return "传入参数中实际住院天数sjzyts不对:" + r.sjzyts;
  }
  return std::nullopt;
}

std::optional<std::string> PresettlementRefusal(PresettlementRequest& r) {
  if (r.fpje.IsZero()) return std::string("发票金额为0,不能报销");
  if (r.ryrq_field.invalid()) return "传入参数中入院日期ryrq不是有效的日期:" + r.ryrq_field.text;
  if (r.cyrq_field.invalid()) return "传入参数中出院日期cyrq不是有效的日期:" + r.cyrq_field.text;
  // Must run before SettleInpatientDays, which would otherwise write a negative stay into sjzyts.
  // Equal dates pass.
  if (r.ryrq && r.cyrq && *r.cyrq < *r.ryrq) return std::string("出院日期不能早于入院日期");
  return SettleInpatientDays(r);
}

std::optional<std::string> InvoiceAmountRefusal(const Decimal& fpje, const Decimal& total_cost) {
  // The difference counts in both directions: against costs of 100.00, both 99.90 and 100.10 pass,
  // and 100.11 is refused.
  if ((total_cost - fpje).Abs() <= Decimal::Parse("0.1").value()) return std::nullopt;
  return "传入的发票金额为" + fpje.ToString(2) + ",统计费用明细的总金额为" +
         total_cost.ToString(2) + ",传入的发票金额不对!";
}

std::string HeaderOfVisit(long jzlx) {
  return jzlx == 2 ? "BXLX IN (2, 4)" : "BXLX = " + std::to_string(jzlx);
}

std::string ResultElement(const std::vector<Item>& items,
                          const std::vector<std::pair<const char*, std::string>>& attributes) {
  // The document lives only in this call, so the element is returned as text, which can be stored
  // as well as answered.
  XmlDocument doc;
  (void)doc.LoadXml("<result/>");
  XmlNode result = doc.document_element();
  for (const auto& [name, value] : attributes) result.SetAttribute(name, value);
  for (const Item& item : items) {
    XmlNode e = doc.CreateElement("item");
    e.SetAttribute("name", item.name);
    e.SetAttribute("value", item.value);
    result.AppendChild(e);
  }
  return result.xml();
}

void AppendResult(const std::string& result, XmlNode& answer) {
  XmlDocument items;
  // Text that does not load as XML leaves the answer without a result element.
  if (items.LoadXml(result).ok()) answer.AppendChild(items.document_element());
}

}  // namespace zanq::presettlement
