#pragma once
// The cost lines of one upload (n_account::of_fymx): the line reader, which
// reads, prices and checks the `item` lines of a request, and the line
// writer, which inserts them under one registration in the caller's unit of
// work.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/item_pricing.h"
#include "platform/db/transaction.h"
#include "platform/text/datetime.h"
#include "platform/text/decimal.h"
#include "platform/xml/xml_document.h"
#include "schema/tables.h"
#include "settlement/visit.h"

namespace zanq::settlement_detail {

// The largest quantity (units of an item) one uploaded line may carry.
inline constexpr int kMaxLineQuantity = 1000000;

// A decimal column's limits: values are rounded to its scale, as the
// database does on storing them, and must have fewer integer digits than
// precision - scale allows (the database refuses them otherwise; checking
// here gives every database the same answer).
struct DecimalColumn {
  int scale = 2;
  Decimal limit;  // 10^(precision - scale)

  static DecimalColumn Of(const schema::TableDef& table, std::string_view name) {
    DecimalColumn c;
    const schema::ColumnDef* def = table.FindColumn(name);
    int precision = def != nullptr ? def->length : 18;
    c.scale = def != nullptr ? def->scale : 2;
    c.limit = *Decimal::Parse("1" + std::string(static_cast<size_t>(precision - c.scale), '0'));
    return c;
  }
  std::optional<Decimal> Fit(const Decimal& v) const {
    Decimal rounded = v.Round(scale);
    if (rounded.Abs() >= limit) return std::nullopt;
    return rounded;
  }
};

// One cost line as it is inserted.
struct CostLine {
  std::string cflsh, fyxh, fymc, ypgg, ypjx, yyxmbh, iname, ysdm;
  int xmlx = kItemDrug;
  std::optional<std::string> fygb;
  Decimal xmdj, djxe, zfbl, xmsl, zje, shje;
  std::optional<Decimal> fs;
  DateTime jzsj;
};

// Reads, prices and checks the lines of one upload.
class LineReader {
 public:
  LineReader(Transaction& session, const VisitTables& tables, bool inpatient, bool catalog_review,
             std::string hospital, ItemPricingCache& pricing, const DateTime& now);

  // Appends the `item` lines of `group` to `lines`; false with the reason
  // in `error` for the first line that cannot be stored as sent (named by
  // its group and number).
  bool Read(const XmlNode& group, int kind, std::vector<CostLine>& lines, std::string& error);

 private:
  std::string Where(size_t index, std::string_view attribute) const;
  bool Text(const XmlNode& item, std::string_view attribute, std::string_view column, size_t index,
            std::string& out, std::string& error) const;
  bool FitText(const std::string& value, std::string_view attribute, std::string_view column,
               size_t index, std::string& error) const;
  bool Amount(const XmlNode& item, std::string_view attribute, size_t index, Decimal& out,
              std::string& error) const;
  bool Fit(const DecimalColumn& column, const Decimal& value, std::string_view attribute,
           size_t index, Decimal& out, std::string& error) const;
  bool Approved(const std::string& icode);
  bool ReadLine(const XmlNode& item, int kind, size_t index, CostLine& line, std::string& error);

  Transaction& session_;
  bool inpatient_;
  bool catalog_review_;
  std::string hospital_;
  ItemPricingCache& pricing_;
  DateTime now_;
  const schema::TableDef* table_ = nullptr;
  DecimalColumn xmdj_, djxe_, zfbl_, xmsl_, zje_, shje_, fs_;
  std::string group_name_;
  std::map<std::string, bool> approved_;
};

// Inserts lines of one registration, numbering them on from `last_jzxh`.
class LineWriter {
 public:
  LineWriter(Transaction& session, const VisitTables& tables, bool inpatient, std::string djlsh,
             long last_jzxh, const DateTime& now);

  // Writes `lines` in the open unit of work. False with the database's text
  // in `error` when one fails (the caller rolls the unit back).
  bool Write(const std::vector<CostLine>& lines, std::string& error);

 private:
  bool Insert(const CostLine& l, long jzxh);

  Transaction& session_;
  std::string djlsh_;
  long next_jzxh_;
  DateTime now_;
  bool inpatient_ = false;
  std::string sql_;
  std::vector<Value> params_;
};

}  // namespace zanq::settlement_detail
