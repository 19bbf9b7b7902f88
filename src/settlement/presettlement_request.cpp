#include "settlement/presettlement_request.h"

#include "settlement/registration_fields.h"

namespace zanq::presettlement {

Decimal RequestDecimal(const std::optional<std::string>& value) {
  if (!value) return Decimal();
  return Decimal::Parse(*value).value_or(Decimal());
}

PresettlementRequest ReadPresettlementRequest(const RequestFields& f) {
  PresettlementRequest r;
  r.operator_name = f.attribute_or_empty("operator");
  r.djid = RequestLong(f.attribute("djid"));
  r.icd10 = f.field("ICD10");
  r.jbmc = f.field("jbmc");
  r.brzg = RequestLong(f.field("brzg"));
  r.cardid = f.attribute_or_empty("cardid");
  r.grbh = f.attribute_or_empty("grbh");
  r.yybh = f.attribute_or_empty("yybh");
  r.year = RequestLong(f.attribute("Year"));
  r.jzlx = RequestLong(f.attribute("jzlx"));
  r.fpje = RequestDecimal(f.attribute("fpje"));
  r.ryrq = RequestDate(f.attribute("ryrq"));
  r.cyrq = RequestDate(f.attribute("cyrq"));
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
  std::optional<std::string> days = f.attribute("sjzyts");
  r.sjzyts = days.value_or("0");
  return r;
}

void SettleInpatientDays(PresettlementRequest& r) {
  if (!r.ryrq || !r.cyrq) return;
  int64_t stay = r.ryrq->DaysUntil(*r.cyrq);
  std::optional<Decimal> given = Decimal::Parse(r.sjzyts);
  if (r.sjzyts == "0" || (given && *given > Decimal(static_cast<long long>(stay)))) {
    r.sjzyts = std::to_string(stay);
  }
}

std::optional<std::string> InvoiceAmountRefusal(const Decimal& fpje, const Decimal& total_cost) {
  if ((total_cost - fpje).Abs() <= Decimal::Parse("0.1").value()) return std::nullopt;
  return "传入的发票金额为" + fpje.ToString(2) + ",统计费用明细的总金额为" +
         total_cost.ToString(2) + ",传入的发票金额不对!";
}

std::string HeaderOfVisit(long jzlx) {
  return jzlx == 2 ? "BXLX IN (2, 4)" : "BXLX = " + std::to_string(jzlx);
}

std::string ResultElement(const std::vector<Item>& items,
                          const std::vector<std::pair<const char*, std::string>>& attributes) {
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
  if (items.LoadXml(result).ok()) answer.AppendChild(items.document_element());
}

}  // namespace zanq::presettlement
