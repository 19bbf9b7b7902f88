// The daily reconciliation ("MrdzMx_Zan", f_mrdzmx): a hospital's settled
// claims of one day, a cancelled claim and its negated copy as two rows
// (jylx 1 and -1), for the hospital's own accounts.

#include <algorithm>
#include <memory>
#include <optional>

#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
#include "schema/stored_queries.h"
#include "settlement/registration_fields.h"

namespace zanq {
namespace {

// The number of columns each reconciliation row carries.
constexpr int kReconciliationItems = 7;

// Formats a cell by the type its column declares. `column` counts from 1, as GetItem does, while
// the definition's vector counts from 0. A value that does not convert to the declared type leaves
// the switch and is returned as its plain text.
std::string ItemText(const DataSet& rows, long row, int column) {
  const DataSetColumn& c = rows.definition().columns[column - 1];
  Value v = rows.GetItem(row, column);
  if (v.is_null()) return std::string();
  switch (c.type) {
    case ColumnType::kDateTime:
      if (std::optional<DateTime> d = v.as_datetime()) return d->Format("yyyy-mm-dd");
      break;
    case ColumnType::kDecimal:
      // Written with the column's scale, so every backend answers alike.
      if (std::optional<Decimal> d = v.as_decimal()) return d->ToString(c.size > 0 ? c.size : 0);
      break;
    case ColumnType::kLong:
      if (std::optional<int64_t> n = v.as_integer()) return std::to_string(*n);
      break;
    case ColumnType::kChar:
      break;
  }
  return v.as_text();
}

}  // namespace

// The first callback validates the request and fills the locals above, which the second reads by
// reference to run the query. The rows reach the XML only later, through the decorate callback.
int n_qelm_dll::f_mrdzmx(std::string& as_in, std::string& as_out) {
  std::string operator_upper, hospital, dzrq_text;
  long dzlx = 0;
  DateTime day;
  ServiceEnvelope envelope;
  envelope.log_command = "MrdzMx";
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        identity.operator_name = fields.attribute_or_empty("operator");
        operator_upper = identity.operator_name;
        // Only the query gets the upper-case name; the identity keeps the spelling sent. Bytes
        // outside a to z stay unchanged.
        for (char& c : operator_upper) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        std::optional<std::string> code = fields.attribute("hospitalcode");
        hospital = code.value_or("");
        identity.hospital = hospital;
        dzrq_text = fields.attribute_or_empty("Dzrq");
        const std::string dzlx_text = fields.attribute_or_empty("dzlx");
        dzlx = RequestLong(fields.attribute("dzlx"));
        std::optional<DateTime> date = DateTime::Parse(dzrq_text);
        // The checks form one chain, so a request with several errors is answered with the first:
        // type, then date, then hospital.
        if (dzlx < 1 || dzlx > 3) {
          identity.refusal = {{-1, "无效的对帐类型:" + dzlx_text}};
        } else if (!date) {
          identity.refusal = {{-1, "无效的日期格式:" + dzrq_text}};
        } else if (hospital.empty()) {
          identity.refusal = {{-1, "医院代码不能为空:" + dzrq_text}};
        } else {
          // Drops any time of day, because the end of the range is computed from this value.
          day = date->Date();
        }
      },
      [&](ServiceAnswer& answer) {
        // Failure is the default, so the early returns below need only set a message.
        answer.code = -1;
        Result<DataSet> built = CreateDataSet("d_bxjl_dzmx2");
        if (!built.ok()) {
          answer.msg = "查询出错:" + built.error();
          return;
        }
        // Shared ownership keeps the rows alive for the decorate callback, which outlasts this
        // block and holds its own copy of the pointer.
        auto rows = std::make_shared<DataSet>(std::move(built).value());
        rows->Bind(&sqlca());
        // The last second of the day: midnight plus one day less 1000 ms gives 23:59:59.
        const DateTime end = DateTime::FromMillis(day.millis() + DateTime::kMillisPerDay - 1000);
        long count = rows->Retrieve({day, end, hospital, operator_upper, dzlx});
        // The rows outlive this callback, so they are detached from the session once retrieved;
        // the steps below need only the fetched data and the error text.
        rows->Bind(nullptr);
        // A negative count is a failed query and carries its error text; zero is a query that
        // worked but found no claims, and it is answered with code -1 too.
        if (count < 0) {
          answer.msg = "查询出错:" + rows->error();
          return;
        }
        if (count == 0) {
          answer.msg = "明细数据为空!";
          return;
        }
        answer.code = 1;
        answer.msg = "成功下载对帐明细!";
        answer.decorate = [rows](XmlDocument& doc, XmlNode& element) {
          XmlNode result = element.AppendChild(doc.CreateElement("result"));
          // Keeps the column index within the data set if the query yields fewer columns than the
          // constant; further columns are not sent.
          const int items = std::min(kReconciliationItems, rows->column_count());
          for (long r = 1; r <= rows->RowCount(); ++r) {
            XmlNode row = result.AppendChild(doc.CreateElement("row"));
            for (int c = 1; c <= items; ++c) {
              XmlNode item = row.AppendChild(doc.CreateElement("item"));
              item.SetAttribute("name", rows->definition().columns[c - 1].name);
              item.SetAttribute("value", ItemText(*rows, r, c));
            }
          }
        };
      });
}

}  // namespace zanq
