// n_account, cost upload: of_fymx (the lines of one upload), of_getzcfa_ypfy
// (the schemes whose self-pay ratios apply to the patient) and f_getfyje
// (the registration's cost sums).
//
// Writing the lines. Each line is as much a unit as if it were committed by
// itself: when line k cannot be written, lines 1..k-1 stay stored and line
// k and those after it are not, and the header totals are left alone. The
// lines are nevertheless written in one transaction, which is what makes a
// large upload cheap: on a failure the transaction is rolled back and lines
// 1..k-1, which were just written successfully in the same state, are
// written again and committed. That gives the same rows as a commit per
// line on every database, whether the failing statement aborted the whole
// transaction (PostgreSQL) or only itself (SQLite, SQL Server).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/parameter_table.h"
#include "common/server_time.h"
#include "common/text_helpers.h"
#include "common/unit_of_work.h"
#include "engine/factors.h"
#include "engine/item_pricing.h"
#include "schema/stored_queries.h"
#include "schema/tables.h"
#include "settlement/n_account.h"
#include "settlement/presettlement_request.h"

namespace zanq {
namespace {

constexpr char kNoRegistration[] = "诊疗信息数据中无此对应的登记流水号";
constexpr char kNoCostData[] = "传入参数中不存在费用信息！";
constexpr char kNoDrugGroup[] = "费用结构中YPDATA节点不存在，该节点必须存在。";
constexpr char kNoServiceGroup[] = "费用结构中FYDATA节点不存在，该节点必须存在。";
constexpr char kLineWriteFailed[] = "写表NB_MZZLXMMX或NB_ZYZLXMMX失败,错误:";
constexpr char kHeaderWriteFailed[] = "update表nb_bxjl_yjs失败,错误:";
constexpr char kUploadDone[] = "数据上传成功";
constexpr char kBadLine[] = "上传的费用明细数据不正确:";

// Policy 1 holds the schemes whose self-pay ratios apply to cost lines.
constexpr int kSelfPayPolicy = 1;
// Factor values for scheme selection are read with settlement type 2.
constexpr int kFactorSettlementType = 2;
// A request value shown in a message is cut to this many characters.
constexpr size_t kShownValueChars = 24;

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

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

// The two tables of one kind of registration.
struct RegistrationTables {
  const char* registration;
  const char* lines;
};

RegistrationTables TablesFor(long jzlx) {
  if (jzlx == 1) return {"NB_MZZLINFO", "NB_MZZLXMMX"};
  return {"NB_ZYZLINFO", "NB_ZYZLXMMX"};
}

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
  LineReader(Transaction& session, const RegistrationTables& tables, bool inpatient,
             bool catalog_review, std::string hospital, ItemPricingCache& pricing,
             const DateTime& now)
      : session_(session),
        inpatient_(inpatient),
        catalog_review_(catalog_review),
        hospital_(std::move(hospital)),
        pricing_(pricing),
        now_(now) {
    const schema::TableDef* table = schema::FindTable(tables.lines);
    // REQUIRES: the cost tables are part of the schema description.
    table_ = table;
    xmdj_ = DecimalColumn::Of(*table, "XMDJ");
    djxe_ = DecimalColumn::Of(*table, "DJXE");
    zfbl_ = DecimalColumn::Of(*table, "ZFBL");
    xmsl_ = DecimalColumn::Of(*table, "XMSL");
    zje_ = DecimalColumn::Of(*table, "ZJE");
    shje_ = DecimalColumn::Of(*table, "SHJE");
    fs_ = DecimalColumn::Of(*table, "FS");
  }

  // Appends the `item` lines of `group` to `lines`; false with the reason
  // in `error` for the first line that cannot be stored as sent.
  bool Read(const XmlNode& group, int kind, std::vector<CostLine>& lines, std::string& error) {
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

 private:
  std::string Where(size_t index, std::string_view attribute) const {
    return std::string(kBadLine) + group_name_ + "第" + std::to_string(index) + "条的" +
           std::string(attribute);
  }

  // A text attribute read directly: missing gives "". Longer than its
  // column: refused.
  bool Text(const XmlNode& item, std::string_view attribute, std::string_view column, size_t index,
            std::string& out, std::string& error) const {
    out = item.GetAttribute(attribute).value_or("");
    return FitText(out, attribute, column, index, error);
  }

  bool FitText(const std::string& value, std::string_view attribute, std::string_view column,
               size_t index, std::string& error) const {
    const schema::ColumnDef* def = table_->FindColumn(column);
    if (def == nullptr || def->kind == ColumnKind::kText) return true;
    if (CharCount(value) <= static_cast<size_t>(def->length)) return true;
    error = Where(index, attribute) + "超过" + std::to_string(def->length) + "个字符";
    return false;
  }

  // An amount attribute. Missing or empty reads as 0. Text that is not a
  // number (after blanks around it) is refused rather than read as 0, so a
  // garbled amount never enters a claim as a silent zero.
  bool Amount(const XmlNode& item, std::string_view attribute, size_t index, Decimal& out,
              std::string& error) const {
    std::optional<std::string> text = item.GetAttribute(attribute);
    if (!text || text->find_first_not_of(" \t\r\n") == std::string::npos) {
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

  bool Fit(const DecimalColumn& column, const Decimal& value, std::string_view attribute,
           size_t index, Decimal& out, std::string& error) const {
    std::optional<Decimal> fitted = column.Fit(value);
    if (!fitted) {
      error = Where(index, attribute) + "[" + Shown(value.ToString()) + "]超出范围";
      return false;
    }
    out = *fitted;
    return true;
  }

  bool Approved(const std::string& icode) {
    auto it = approved_.find(icode);
    if (it != approved_.end()) return it->second;
    std::optional<int64_t> count = 0;
    session_.SelectInto(
        "SELECT COUNT(*) FROM NB_YYMLDATA WHERE YYBH = ? AND ICODE = ? AND SHZT = 1",
        {Value(hospital_), Value(icode)}, {&count});
    bool approved = session_.SQLCode == 0 && count.value_or(0) > 0;
    approved_.emplace(icode, approved);
    return approved;
  }

  bool ReadLine(const XmlNode& item, int kind, size_t index, CostLine& line, std::string& error) {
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
      // Number of doses: missing gives NULL, empty 0; a fraction is dropped.
      std::optional<std::string> doses = item.GetAttribute("Ypzyfs");
      if (doses) {
        Decimal fs;
        if (!Amount(item, "Ypzyfs", index, fs, error)) return false;
        Decimal whole = fs.Truncate(0);
        Decimal fitted;
        if (!Fit(fs_, whole, "Ypzyfs", index, fitted, error)) return false;
        line.fs = fitted;
      }
    }

    // Charge time: the day of billdate; the server's time when it is
    // missing, does not read as a date or lies before 1910.
    std::optional<DateTime> billed = DateTime::Parse(item.GetAttribute("billdate").value_or(""));
    line.jzsj = billed && billed->year() >= 1910 ? billed->Date() : now_;
    return true;
  }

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
  LineWriter(Transaction& session, const RegistrationTables& tables, bool inpatient,
             std::string djlsh, long last_jzxh, const DateTime& now)
      : session_(session), djlsh_(std::move(djlsh)), next_jzxh_(last_jzxh + 1), now_(now) {
    sql_ = std::string("INSERT INTO ") + tables.lines +
           " (DJLSH, CFLSH, JZXH, FYXH, XMLX, FYGB, FYMC, YPGG, YPJX, XMDJ, DJXE, ZFBL, XMSL,"
           " ZJE, SHJE, YYXMBH, JZSJ, FS, SCSJ, INAME" +
           (inpatient ? ", YSDM" : "") +
           ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
           " ?, ?, ?, ?, ?" +
           (inpatient ? ", ?" : "") + ")";
    inpatient_ = inpatient;
  }

  // Writes `lines` in the open unit of work. False with the database's text
  // in `error` when one fails; then only the lines before it are pending.
  bool Write(const std::vector<CostLine>& lines, std::string& error) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!Insert(lines[i], next_jzxh_ + static_cast<long>(i))) {
        error = session_.SQLErrText;
        failed_at_ = i;
        return false;
      }
    }
    next_jzxh_ += static_cast<long>(lines.size());
    return true;
  }

  // After Write failed: the unit of work is rolled back, the lines before
  // the failing one are written again in a new one and committed. False
  // when that does not succeed either (nothing of this call stays).
  bool KeepWrittenPart(const std::vector<CostLine>& lines) {
    gf_rollback_transaction(session_);
    if (gf_begin_transaction(session_) != 1) return false;
    for (size_t i = 0; i < failed_at_; ++i) {
      if (!Insert(lines[i], next_jzxh_ + static_cast<long>(i))) {
        gf_rollback_transaction(session_);
        return false;
      }
    }
    if (gf_commit_transaction(session_) != 1) {
      gf_rollback_transaction(session_);
      return false;
    }
    return true;
  }

 private:
  bool Insert(const CostLine& l, long jzxh) {
    params_.clear();
    params_.reserve(21);
    params_.emplace_back(djlsh_);
    params_.emplace_back(l.cflsh);
    params_.emplace_back(jzxh);
    params_.emplace_back(l.fyxh);
    params_.emplace_back(l.xmlx);
    params_.emplace_back(l.fygb);
    params_.emplace_back(l.fymc);
    params_.emplace_back(l.ypgg);
    params_.emplace_back(l.ypjx);
    params_.emplace_back(l.xmdj);
    params_.emplace_back(l.djxe);
    params_.emplace_back(l.zfbl);
    params_.emplace_back(l.xmsl);
    params_.emplace_back(l.zje);
    params_.emplace_back(l.shje);
    params_.emplace_back(l.yyxmbh);
    params_.emplace_back(l.jzsj);
    params_.emplace_back(l.fs);
    params_.emplace_back(now_);
    params_.emplace_back(l.iname);
    if (inpatient_) params_.emplace_back(l.ysdm);
    session_.Execute(sql_, params_);
    return session_.SQLCode == 0;
  }

  Transaction& session_;
  std::string djlsh_;
  long next_jzxh_;
  DateTime now_;
  bool inpatient_ = false;
  std::string sql_;
  std::vector<Value> params_;
  size_t failed_at_ = 0;
};

// Writes one group of lines as its own unit of work (see the file comment).
// Returns 1, or -5 with the message in as_out.
long WriteGroup(Transaction& session, LineWriter& writer, const std::vector<CostLine>& lines,
                std::string& as_out) {
  if (lines.empty()) return 1;
  std::string error;
  if (gf_begin_transaction(session) != 1) {
    as_out = kLineWriteFailed + session.SQLErrText;
    return n_account::kFymxDatabaseError;
  }
  if (!writer.Write(lines, error)) {
    (void)writer.KeepWrittenPart(lines);
    as_out = kLineWriteFailed + error;
    return n_account::kFymxDatabaseError;
  }
  if (gf_commit_transaction(session) != 1) {
    error = session.SQLErrText;
    gf_rollback_transaction(session);
    as_out = kLineWriteFailed + error;
    return n_account::kFymxDatabaseError;
  }
  return 1;
}

}  // namespace

long n_account::of_fymx(long al_bxid, long al_jzlx, const std::string& as_yybh, std::string& as_out,
                        const XmlNode& ao_xmlobject) {
  Transaction& session = sqlca();
  const DateTime now = gf_server_date(session);
  const bool catalog_review = ParameterInteger(ReadParameter(session, Param::kFymlshbc)) == 1;
  const RegistrationTables tables = TablesFor(al_jzlx);
  const bool inpatient = al_jzlx != 1;
  const std::string djlsh = std::to_string(al_bxid);

  // The registration. One of another hospital counts as none: a hospital
  // uploads only under its own registrations.
  std::optional<int64_t> djzt, jblb, zhnd;
  std::optional<std::string> jglb, grbh, jgmc;
  session.SelectInto(std::string("SELECT DJZT, JGLB, JBLB, GRBH, ZHND, JGMC FROM ") +
                         tables.registration + " WHERE DJLSH = ?",
                     {Value(djlsh)}, {&djzt, &jglb, &jblb, &grbh, &zhnd, &jgmc});
  if (session.SQLCode != 0 || TrimRight(jgmc.value_or("")) != TrimRight(as_yybh)) {
    as_out = kNoRegistration;
    return kFymxNoRegistration;
  }

  s_xgys_data factors;
  factors.djlsh = djlsh;
  factors.grbh = grbh.value_or("");
  factors.zhnd = static_cast<int32_t>(zhnd.value_or(0));

  if (ao_xmlobject.is_null() || ao_xmlobject.first_child().is_null()) {
    as_out = kNoCostData;
    return kFymxNoLines;
  }
  XmlNode drugs, services;
  for (XmlNode child = ao_xmlobject.first_child(); child; child = child.next_sibling()) {
    std::string name = child.node_name();
    if (name == "YPDATA" && drugs.is_null()) drugs = child;
    if (name == "FYDATA" && services.is_null()) services = child;
  }

  std::optional<int64_t> last_jzxh;
  session.SelectInto(std::string("SELECT MAX(JZXH) FROM ") + tables.lines + " WHERE DJLSH = ?",
                     {Value(djlsh)}, {&last_jzxh});
  if (session.SQLCode != 0) last_jzxh.reset();

  if (drugs.is_null()) {
    as_out = kNoDrugGroup;
    return kFymxGroupMissing;
  }

  std::vector<std::string> schemes;
  of_getzcfa_ypfy(factors, schemes);

  // Every line is read and checked before the first is written, so a
  // request with a line that cannot be stored writes nothing.
  ItemPricingCache pricing(session, schemes);
  LineReader reader(session, tables, inpatient, catalog_review, as_yybh, pricing, now);
  std::vector<CostLine> drug_lines, service_lines;
  std::string error;
  if (!reader.Read(drugs, kItemDrug, drug_lines, error) ||
      (!services.is_null() && !reader.Read(services, kItemService, service_lines, error))) {
    as_out = error;
    return kFymxBadLine;
  }

  LineWriter writer(session, tables, inpatient, djlsh, static_cast<long>(last_jzxh.value_or(0)),
                    now);
  if (long r = WriteGroup(session, writer, drug_lines, as_out); r != 1) return r;
  if (services.is_null()) {
    as_out = kNoServiceGroup;
    return kFymxGroupMissing;
  }
  if (long r = WriteGroup(session, writer, service_lines, as_out); r != 1) return r;

  // The header totals from every unsettled line of the registration.
  const Decimal total = f_getfyje(static_cast<int>(al_jzlx), djlsh, 1);
  const Decimal self_paid = total - f_getfyje(static_cast<int>(al_jzlx), djlsh, 2);
  if (gf_begin_transaction(session) != 1) {
    as_out = kHeaderWriteFailed + session.SQLErrText;
    return kFymxDatabaseError;
  }
  session.Execute("UPDATE NB_BXJL_YJS SET ZJJE = ?, ZFJE = ? WHERE DJLSH = ? AND " +
                      presettlement::HeaderOfVisit(al_jzlx),
                  {Value(total.Round(2)), Value(self_paid.Round(2)), Value(djlsh)});
  if (session.SQLCode != 0) {
    as_out = kHeaderWriteFailed + session.SQLErrText;
    gf_rollback_transaction(session);
    return kFymxDatabaseError;
  }
  if (gf_commit_transaction(session) != 1) {
    as_out = kHeaderWriteFailed + session.SQLErrText;
    gf_rollback_transaction(session);
    return kFymxDatabaseError;
  }
  as_out = kUploadDone;
  return kFymxOk;
}

bool n_account::of_getzcfa_ypfy(s_xgys_data ls_xgys_data, std::vector<std::string>& as_csfabh) {
  Transaction& session = sqlca();
  as_csfabh.clear();

  // The selection factors of the policy, each with its value for the
  // person (none when it cannot be evaluated or comes back empty).
  struct Factor {
    std::string code;
    std::optional<std::string> faz;
  };
  std::vector<Factor> factors;
  Result<DataSet> factor_set = CreateDataSet("d_fybx_bcfasj");
  if (factor_set.ok()) {
    factor_set->Bind(&session);
    factor_set->Retrieve({Value(kSelfPayPolicy)});
    std::optional<std::string> ickh;
    session.SelectInto("SELECT ICKH FROM NB_GRZH WHERE GRBH = ? AND ZHND = ?",
                       {Value(ls_xgys_data.grbh), Value(ls_xgys_data.zhnd)}, {&ickh});
    if (session.SQLCode == 0) ls_xgys_data.ickh = ickh.value_or("");
    DataSet work;
    for (long row = 1; row <= factor_set->RowCount(); ++row) {
      if (factor_set->GetItemNumber(row, "xskz").value_or(0) != 1) continue;
      Factor f;
      f.code = std::string(TrimRight(factor_set->GetItemString(row, "xgys").value_or("")));
      ls_xgys_data.xgys = f.code;
      FactorValueList values;
      if (gf_getxgys_data(session, kFactorSettlementType, ls_xgys_data, values, work) &&
          !values.empty() && values[0] && values[0]->find_first_not_of(' ') != std::string::npos) {
        f.faz = values[0];
      }
      factors.push_back(std::move(f));
    }
  }

  Result<DataSet> schemes = CreateDataSet("d_fybx_bcfa_detail");
  if (!schemes.ok()) return true;
  schemes->Bind(&session);
  if (schemes->Retrieve({Value(kSelfPayPolicy), Value(ls_xgys_data.zhnd)}) <= 0) return true;
  for (long row = 1; row <= schemes->RowCount(); ++row) {
    const std::string condition = schemes->GetItemString(row, "csfaljbd").value_or("");
    bool fits = true;
    for (const Factor& f : factors) {
      if (f.code.empty() || condition.find(f.code) == std::string::npos) continue;
      if (!f.faz || condition.find(f.code + ":" + *f.faz + ";") == std::string::npos) {
        fits = false;
        break;
      }
    }
    if (fits) as_csfabh.emplace_back(schemes->GetItemString(row, "csfabh").value_or(""));
  }
  return true;
}

Decimal n_account::f_getfyje(int ai_jzlx, const std::string& as_djlsh, long al_fylx) {
  const char* table = TablesFor(ai_jzlx).lines;
  const char* column = al_fylx == 1 ? "ZJE" : "SHJE";
  std::optional<Decimal> sum;
  sqlca().SelectInto(std::string("SELECT SUM(") + column + ") FROM " + table +
                         " WHERE DJLSH = ? AND (BXID IS NULL OR BXID = 0)",
                     {Value(as_djlsh)}, {&sum});
  if (sqlca().SQLCode != 0) return Decimal();
  return sum.value_or(Decimal());
}

}  // namespace zanq
