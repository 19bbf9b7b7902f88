// The line reader of the cost upload: every `item` of a request read,
// priced and checked before the first line is written.

#include "common/text_helpers.h"
#include "core/command_envelope.h"
#include "settlement/upload_lines.h"

namespace zanq::settlement_detail {
namespace {

constexpr char kBadLine[] = "上传的费用明细数据不正确:";
// A request value shown in a message is cut to this many characters.
constexpr size_t kShownValueChars = 24;

// Number of characters of a UTF-8 text (bytes that start a character).
size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The first `chars` characters of a UTF-8 text, with "..." when cut.
std::string Shown(std::string_view s, size_t chars = kShownValueChars) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n++ == chars) {
      return std::string(s.substr(0, i)) + "...";
    }
  }
  return std::string(s);
}

bool Blank(const std::optional<std::string>& text) {
  return !text || text->find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

LineReader::LineReader(Transaction& session, const VisitTables& tables, bool inpatient,
                       bool catalog_review, std::string hospital, ItemPricingCache& pricing,
                       const DateTime& now)
    : session_(session),
      inpatient_(inpatient),
      catalog_review_(catalog_review),
      hospital_(std::move(hospital)),
      pricing_(pricing),
      now_(now) {
  // REQUIRES: the cost tables are part of the schema description.
  table_ = schema::FindTable(tables.lines);
  xmdj_ = DecimalColumn::Of(*table_, "XMDJ");
  djxe_ = DecimalColumn::Of(*table_, "DJXE");
  zfbl_ = DecimalColumn::Of(*table_, "ZFBL");
  xmsl_ = DecimalColumn::Of(*table_, "XMSL");
  zje_ = DecimalColumn::Of(*table_, "ZJE");
  shje_ = DecimalColumn::Of(*table_, "SHJE");
  fs_ = DecimalColumn::Of(*table_, "FS");
}

bool LineReader::Read(const XmlNode& group, int kind, std::vector<CostLine>& lines,
                      std::string& error) {
  group_name_ = kind == kItemDrug ? "药品" : "诊疗项目";
  size_t index = 0;
  for (XmlNode item = group.first_child(); item; item = item.next_sibling()) {
    if (item.type() != XmlNodeType::kElement || item.node_name() != "item") continue;
    ++index;
    CostLine line;
    if (!ReadLine(item, kind, index, line, error)) return false;
    lines.push_back(std::move(line));
  }
  return true;
}

std::string LineReader::Where(size_t index, std::string_view attribute) const {
  return std::string(kBadLine) + group_name_ + "第" + std::to_string(index) + "条的" +
         std::string(attribute);
}

// A text attribute read directly: missing gives "". Longer than its column:
// refused.
bool LineReader::Text(const XmlNode& item, std::string_view attribute, std::string_view column,
                      size_t index, std::string& out, std::string& error) const {
  out = item.GetAttribute(attribute).value_or("");
  return FitText(out, attribute, column, index, error);
}

bool LineReader::FitText(const std::string& value, std::string_view attribute,
                         std::string_view column, size_t index, std::string& error) const {
  const schema::ColumnDef* def = table_->FindColumn(column);
  if (def == nullptr || def->kind == ColumnKind::kText) return true;
  if (CharCount(value) <= static_cast<size_t>(def->length)) return true;
  error = Where(index, attribute) + "超过" + std::to_string(def->length) + "个字符";
  return false;
}

// An amount attribute. Missing or empty reads as 0. Text that is not a
// number (after blanks around it) is refused rather than read as 0, so a
// garbled amount never enters a claim as a silent zero.
bool LineReader::Amount(const XmlNode& item, std::string_view attribute, size_t index, Decimal& out,
                        std::string& error) const {
  std::optional<std::string> text = item.GetAttribute(attribute);
  if (Blank(text)) {
    out = Decimal();
    return true;
  }
  std::optional<Decimal> d = Decimal::Parse(*text);
  if (!d) {
    error = Where(index, attribute) + "[" + Shown(*text) + "]不是有效的数字";
    return false;
  }
  out = *d;
  return true;
}

bool LineReader::Fit(const DecimalColumn& column, const Decimal& value, std::string_view attribute,
                     size_t index, Decimal& out, std::string& error) const {
  std::optional<Decimal> fitted = column.Fit(value);
  if (!fitted) {
    error = Where(index, attribute) + "[" + Shown(value.ToString()) + "]超出范围";
    return false;
  }
  out = *fitted;
  return true;
}

bool LineReader::Approved(const std::string& icode) {
  auto it = approved_.find(icode);
  if (it != approved_.end()) return it->second;
  std::optional<int64_t> count = 0;
  session_.SelectInto("SELECT COUNT(*) FROM NB_YYMLDATA WHERE YYBH = ? AND ICODE = ? AND SHZT = 1",
                      {Value(hospital_), Value(icode)}, {&count});
  bool approved = session_.SQLCode == 0 && count.value_or(0) > 0;
  approved_.emplace(icode, approved);
  return approved;
}

bool LineReader::ReadLine(const XmlNode& item, int kind, size_t index, CostLine& line,
                          std::string& error) {
  const bool drug = kind == kItemDrug;
  line.xmlx = kind;
  if (!Text(item, "oCode", "FYXH", index, line.fyxh, error) ||
      !Text(item, "oName", "FYMC", index, line.fymc, error) ||
      !Text(item, "icode", "YYXMBH", index, line.yyxmbh, error) ||
      !Text(item, "lsh", "CFLSH", index, line.cflsh, error)) {
    return false;
  }
  if (drug && (!Text(item, "spec", "YPGG", index, line.ypgg, error) ||
               !Text(item, "Ypjx", "YPJX", index, line.ypjx, error))) {
    return false;
  }
  line.iname = f_getattribute(item, "iname");
  if (!FitText(line.iname, "iname", "INAME", index, error)) return false;
  if (inpatient_) {
    line.ysdm = f_getattribute(item, "kfys");
    if (!FitText(line.ysdm, "kfys", "YSDM", index, error)) return false;
  }

  // Pricing: the patient's schemes, unless the hospital's code awaits the
  // catalog review, which makes the line fully self-paid.
  s_fybx_zccsz pricing = pricing_.Pricing(line.fyxh, kind);
  if (catalog_review_ && !Approved(line.yyxmbh)) pricing = SelfPaidPricing();
  line.fygb = pricing_.ChargeCategory(line.fyxh, kind);

  Decimal quantity, price, total;
  if (!Amount(item, "amount", index, quantity, error) ||
      !Amount(item, "price", index, price, error) ||
      !Amount(item, "totalPrices", index, total, error)) {
    return false;
  }
  // A return is a negative quantity or total; a unit price is never
  // negative (it would turn the limits' arithmetic upside down).
  if (price < Decimal()) {
    error = Where(index, "price") + "[" + Shown(price.ToString()) + "]不能为负数";
    return false;
  }
  // No line of a hospital's bill holds a million units (or returns them);
  // such a quantity is a garbled field, refused like one that overflows
  // its column, so it never reaches the year totals.
  if (quantity.Abs() > Decimal(kMaxLineQuantity)) {
    error = Where(index, "amount") + "[" + Shown(quantity.ToString()) + "]超出范围";
    return false;
  }
  // A total of 0 (or none) is the quantity times the unit price.
  if (total.IsZero()) total = quantity * price;
  if (!Fit(xmsl_, quantity, "amount", index, line.xmsl, error) ||
      !Fit(xmdj_, price, "price", index, line.xmdj, error) ||
      !Fit(zje_, total, "totalPrices", index, line.zje, error) ||
      !Fit(shje_, compensable_amount(quantity, price, total, pricing), "SHJE", index, line.shje,
           error) ||
      !Fit(zfbl_, pricing.zfbl, "ZFBL", index, line.zfbl, error) ||
      !Fit(djxe_, pricing.xe, "DJXE", index, line.djxe, error)) {
    return false;
  }

  if (drug) {
    // Number of doses, a code the system reads as a number: missing gives
    // NULL; empty, or a text that is no number, 0 (as request numbers
    // read); a fraction is dropped.
    std::optional<std::string> doses = item.GetAttribute("Ypzyfs");
    if (doses) {
      Decimal whole = Decimal::Parse(*doses).value_or(Decimal()).Truncate(0);
      Decimal fitted;
      if (!Fit(fs_, whole, "Ypzyfs", index, fitted, error)) return false;
      line.fs = fitted;
    }
  }

  // Charge time: the day of billdate; the server's time when it is
  // missing, does not read as a date, or lies before 1910 or after 2100.
  RequestDate billed = RequestDateValue(item.GetAttribute("billdate"));
  line.jzsj = billed.valid() ? *billed.day : now_;
  return true;
}

}  // namespace zanq::settlement_detail
