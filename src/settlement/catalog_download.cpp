// The catalog downloads: the drug catalog ("GetYpml_Zan", f_getypml) and
// the service item catalog ("GetZlml_Zan", f_getfyml) with the self-pay
// ratios that apply to the hospital (rendered by n_account::of_getfymldata),
// and the disease catalog ("GetJbcode_Zan", f_getjbcode).
//
// Every value of the request reaches the statement bound or as a parsed
// whole number: the version is bound, the row limits are integers.

#include <cctype>
#include <limits>
#include <memory>
#include <optional>

#include "core/command_envelope.h"
#include "core/data_services.h"
#include "core/n_qelm_dll.h"
#include "engine/class_lookups.h"
#include "settlement/catalog_ratios.h"
#include "settlement/n_account.h"

namespace zanq {
namespace {

using CatalogColumn = n_account::CatalogColumn;
using CatalogValue = n_account::CatalogValue;

// The drug catalog as it is delivered, in order.
constexpr CatalogColumn kDrugCatalog[] = {
    {"YPXH", "YPXH"},
    {"YPMC", "YPMC"},
    {"TYMC", "TYMC"},
    {"YPLX", "BCXMDL"},
    {"YPDW", "YPDW"},
    {"YPGG", "YPGG"},
    {"YPSX", "YPJX"},
    {"ZFPB", "ZFPB"},
    {"XYBBH", "NBBH"},
    {"PYDM", "PYDM"},
    {"MZZFBL", nullptr, CatalogValue::kMzzfbl, 4},
    {"ZFBL", nullptr, CatalogValue::kZfbl, 4},
    {"VERSION", "VERSION"},
};

// The service item catalog as it is delivered, in order.
constexpr CatalogColumn kServiceCatalog[] = {
    {"FYXH", "FYXH"},
    {"FYMC", "FYMC"},
    {"FYDW", "FYDW"},
    {"PYDM", "PYDM"},
    {"FYDJ", "JG", CatalogValue::kColumn, 4},
    {"XYBBH", "NBBH"},
    {"XE", nullptr, CatalogValue::kXe, 2},
    {"XETYPE", nullptr, CatalogValue::kXetype, 0},
    {"ZFBL", nullptr, CatalogValue::kZfbl, 4},
    {"MZZFBL", nullptr, CatalogValue::kMzzfbl, 4},
    {"VERSION", "VERSION"},
};

constexpr long kDiseaseFirst = 1;
constexpr long kDiseaseLast = 50000;

// A whole number written plainly (blanks around it allowed); nullopt for
// anything else, a fraction or a number beyond long included.
std::optional<long> ParseWholeNumber(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 18) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// The catalog select over `table` with the columns of `layout` taken from
// it; rows newer than the bound version when `incremental`; the first
// `limit` rows when it is positive.
std::string CatalogSelect(Transaction& session, std::span<const CatalogColumn> layout,
                          const char* table, const char* key, bool incremental, long limit) {
  std::string sql = "SELECT ";
  bool first = true;
  for (const CatalogColumn& c : layout) {
    if (c.value != CatalogValue::kColumn) continue;
    if (!first) sql += ", ";
    first = false;
    sql += c.source;
  }
  sql += std::string(" FROM ") + table;
  if (incremental) sql += " WHERE VERSION > ?";
  sql += std::string(" ORDER BY ") + key;
  if (limit > 0) sql = session.dialect().LimitRows(sql, limit);
  return sql;
}

std::string ValueText(const Value& v, int scale) {
  if (v.is_null()) return std::string();
  if (scale >= 0) {
    if (std::optional<Decimal> d = v.as_decimal()) return d->ToString(scale);
  }
  return v.as_text();
}

std::string RatioText(const CatalogItemRatios& r, const CatalogColumn& c) {
  switch (c.value) {
    case CatalogValue::kMzzfbl:
      return r.mzzfbl.ToString(c.scale);
    case CatalogValue::kZfbl:
      return r.zfbl.ToString(c.scale);
    case CatalogValue::kXe:
      return r.xe.ToString(c.scale);
    case CatalogValue::kXetype:
      return std::to_string(r.xetype);
    case CatalogValue::kColumn:
      break;
  }
  return std::string();
}

// The request of a drug or service catalog download.
struct CatalogRequest {
  std::string yybh;
  long limit = 0;  // 0: every row
  bool incremental = false;
  std::string version;
};

// Reads row, downtype and version; a row limit that is not a whole number
// of at least 0 is refused, naming the field.
void ReadCatalogRequest(const RequestFields& fields, ServiceIdentity& identity,
                        CatalogRequest& request) {
  identity.operator_name = fields.attribute_or_empty("operator");
  request.yybh = fields.attribute_or_empty("yybh");
  identity.hospital = request.yybh;
  const std::string row = fields.field("row");
  if (!row.empty()) {
    std::optional<long> limit = ParseWholeNumber(row);
    if (!limit || *limit < 0) {
      identity.refusal = {{-1, "无效的下载行数(row):" + row}};
      return;
    }
    request.limit = *limit;
  }
  std::string downtype = fields.field("downtype");
  request.version = fields.field("version");
  // An incremental download needs the version it starts after.
  if (downtype.empty() || request.version.empty()) downtype = "1";
  request.incremental = downtype != "1";
}

int DownloadCatalog(n_qelm_dll& self, const std::string& as_in, std::string& as_out,
                    const char* log_command, const char* kind,
                    std::span<const CatalogColumn> layout, const char* table, const char* key) {
  CatalogRequest request;
  ServiceEnvelope envelope;
  envelope.log_command = log_command;
  return RunService(
      self, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        ReadCatalogRequest(fields, identity, request);
      },
      [&](ServiceAnswer& answer) {
        Transaction& session = self.sqlca();
        std::string sql =
            CatalogSelect(session, layout, table, key, request.incremental, request.limit);
        std::vector<Value> args;
        if (request.incremental) args.emplace_back(request.version);
        n_account account(self.context());
        (void)account.of_getfymldata(request.yybh, kind, sql, args, layout, answer);
      });
}

}  // namespace

long n_account::of_getfymldata(const std::string& as_yybh, const std::string& as_lx,
                               const std::string& as_sql, const std::vector<Value>& args,
                               std::span<const CatalogColumn> columns, ServiceAnswer& answer) {
  Transaction& session = sqlca();
  answer.code = -1;
  Result<CatalogRatios> ratios =
      CatalogRatios::Load(session, as_lx == "1" ? 1 : 2, get_jglb(session, as_yybh));
  Result<RowSet> rows = session.Query(as_sql, args);
  if (!ratios.ok() || !rows.ok()) {
    answer.msg = "创建数据窗口对象失败！" + as_sql;
    return answer.code;
  }
  if (rows->rows.empty()) {
    answer.msg = "数据窗口中无数据行！" + as_sql;
    return answer.code;
  }
  struct Download {
    RowSet rows;
    CatalogRatios ratios;
    std::vector<CatalogColumn> columns;
  };
  auto download = std::make_shared<Download>(
      Download{std::move(*rows), std::move(*ratios), {columns.begin(), columns.end()}});
  answer.code = 1;
  answer.msg = "执行成功";
  answer.decorate = [download](XmlDocument& doc, XmlNode& element) {
    XmlNode result = element.AppendChild(doc.CreateElement("result"));
    for (const std::vector<Value>& values : download->rows.rows) {
      XmlNode row = result.AppendChild(doc.CreateElement("row"));
      // The ratio lookup takes the row's first column, the scheme code.
      const CatalogItemRatios ratios =
          download->ratios.For(values.empty() || values[0].is_null() ? "" : values[0].as_text());
      size_t next = 0;  // the next query column
      for (const CatalogColumn& c : download->columns) {
        std::string text;
        if (c.value == CatalogValue::kColumn) {
          text = next < values.size() ? ValueText(values[next], c.scale) : std::string();
          ++next;
        } else {
          text = RatioText(ratios, c);
        }
        XmlNode column = doc.CreateElement(c.element);
        column.SetAttribute("data", text);
        row.AppendChild(column);
      }
    }
  };
  return answer.code;
}

int n_qelm_dll::f_getypml(std::string& as_in, std::string& as_out) {
  return DownloadCatalog(*this, as_in, as_out, "GetYpml", "1", kDrugCatalog, "NB_YPML", "YPXH");
}

int n_qelm_dll::f_getfyml(std::string& as_in, std::string& as_out) {
  return DownloadCatalog(*this, as_in, as_out, "GetZlml", "2", kServiceCatalog, "NB_YLSF", "FYXH");
}

int n_qelm_dll::f_getjbcode(std::string& as_in, std::string& as_out) {
  long first = kDiseaseFirst, last = kDiseaseLast;
  ServiceEnvelope envelope;
  envelope.log_command = "GetJbcode";
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        identity.operator_name = fields.attribute_or_empty("operator");
        for (auto [name, bound] : {std::pair{"row1", &first}, std::pair{"row2", &last}}) {
          std::string text = fields.attribute_or_empty(name);
          if (text.empty()) continue;  // missing: the default bound
          std::optional<long> n = ParseWholeNumber(text);
          if (!n) {
            identity.refusal = {{-1, std::string("无效的编码范围(") + name + "):" + text}};
            return;
          }
          *bound = *n;
        }
        if (first > last) {
          first = kDiseaseFirst;
          last = kDiseaseLast;
        }
      },
      [&](ServiceAnswer& answer) {
        AnswerQueryRows(sqlca(),
                        "SELECT CODE, ICD10, NAME, PYDM FROM GY_JBBM"
                        " WHERE CODE BETWEEN ? AND ? ORDER BY CODE",
                        {first, last}, answer);
      });
}

}  // namespace zanq
