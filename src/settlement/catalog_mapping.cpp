// The hospital's catalog mapping: the read-back with the self-pay ratios
// ("GetDzmlByItem_Zan", f_getdzmlbyitem) and the upload ("UploadDzml_Zan",
// f_uploaddzml). A hospital reads and writes only its own mapping rows.

#include <memory>
#include <optional>
#include <unordered_map>

#include "common/server_time.h"
#include "common/text_helpers.h"
#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
#include "engine/class_lookups.h"
#include "schema/stored_queries.h"
#include "settlement/catalog_ratios.h"
#include "settlement/locked_unit.h"
#include "settlement/registration_fields.h"

namespace zanq {
namespace {

using settlement_detail::RowLock;
using settlement_detail::RunLockedUnit;
using settlement_detail::StepResult;

// Shared answer of both services when IsListedHospital says no, which includes the case where its
// count query failed.
constexpr char kNotAHospital[] = "该医疗机构不能登记，未列入定点医疗机构";
constexpr char kFailed[] = "操作失败:";
// The widest price NB_YYMLDATA.PRICE (DECIMAL(18,4)) holds.
const Decimal kPriceLimit = *Decimal::Parse("100000000000000");

// A database error counts as not listed: the SQLCode test turns a failed count into false, so both
// services stop before touching any mapping row.
bool IsListedHospital(Transaction& session, const std::string& yybh) {
  std::optional<int64_t> hospitals = 0;
  session.SelectInto("SELECT count(*) FROM NB_YYZD WHERE YYBH = ?", {yybh}, {&hospitals});
  return session.SQLCode == 0 && hospitals.value_or(0) >= 1;
}

// The scheme's name and strength/size text of the codes the hospital's mapping
// rows of `kind` point at, read in one statement.
struct SchemeItem {
  std::string name, spec;
};
// Keys are right-trimmed codes, so a lookup must trim its code the same way, as f_getdzmlbyitem
// does. A failed query comes back as the error status, while a hospital whose codes match nothing
// gives an empty map.
Result<std::unordered_map<std::string, SchemeItem>> ReadSchemeItems(Transaction& session,
                                                                    const std::string& yybh,
                                                                    long kind) {
  // Kind 1 reads names from NB_YPML and any other value from NB_YLSF. Both statements select code,
  // name and spec in that order and take the same two parameters, so the code below serves either
  // table.
  const char* select = kind == 1 ? "SELECT YPXH, YPMC, YPGG FROM NB_YPML WHERE YPXH IN"
                                   " (SELECT OCODE FROM NB_YYMLDATA WHERE YYBH = ? AND MLTYPE = ?)"
                                 : "SELECT FYXH, FYMC, FYDW FROM NB_YLSF WHERE FYXH IN"
                                   " (SELECT OCODE FROM NB_YYMLDATA WHERE YYBH = ? AND MLTYPE = ?)";
  Result<RowSet> rows = session.Query(select, {yybh, kind});
  if (!rows.ok()) return rows.status();
  std::unordered_map<std::string, SchemeItem> out;
  for (const std::vector<Value>& r : rows->rows) {
    // A NULL column becomes empty text, so the caller never has to tell a missing name from an
    // empty one.
    auto text = [&](int i) { return r[i].is_null() ? std::string() : r[i].as_text(); };
    // emplace keeps the first entry, so of two codes that differ only in trailing blanks the later
    // row is dropped.
    out.emplace(std::string(TrimRight(text(0))), SchemeItem{text(1), text(2)});
  }
  return out;
}

}  // namespace

int n_qelm_dll::f_getdzmlbyitem(std::string& as_in, std::string& as_out) {
  // Copied before the service runs, because as_out is also where the answer goes; on entry it
  // holds the text to report when the connection fails.
  const std::string incoming = as_out;
  std::string yybh, icode;
  long kind = 0;
  ServiceEnvelope envelope;
  envelope.log_command = "GetDzmlByItem";
  envelope.connect_failure_text = incoming;
  // The first callback parses the request into yybh, kind and icode, and the second works from
  // them. Both capture these locals by reference, so the second depends on the first having filled
  // them.
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        identity.operator_name = fields.attribute_or_empty("operator");
        yybh = fields.attribute_or_empty("yybh");
        identity.hospital = yybh;
        kind = RequestLong(fields.attribute("type"));
        icode = fields.attribute_or_empty("icode");
      },
      [&](ServiceAnswer& answer) {
        Transaction& session = sqlca();
        // Failure is preset, so each early return below needs to set only the message; the code
        // turns to 1 once every read has succeeded.
        answer.code = -1;
        if (!IsListedHospital(session, yybh)) {
          answer.msg = kNotAHospital;
          return;
        }
        // "all" in any case stands for every code.
        std::string code = icode;
        // Setting bit 0x20 folds ASCII case: 'A' (0x41) and 'a' (0x61) both give 0x61. The length
        // test comes first, so the three index reads stay in range and a longer code such as
        // "ALL1" is left as sent.
        if (code.size() == 3 && (code[0] | 0x20) == 'a' && (code[1] | 0x20) == 'l' &&
            (code[2] | 0x20) == 'l') {
          code = "ALL";
        }
        Result<DataSet> mapping = CreateDataSet("d_nb_yymldata");
        if (!mapping.ok()) {
          answer.msg = "查询出错:" + mapping.error();
          return;
        }
        mapping->Bind(&session);
        long rows = mapping->Retrieve({yybh, kind, code});
        // A negative count is a failed read and 0 is a valid read without rows; they are answered
        // with different texts, so the two tests must stay apart.
        if (rows < 0) {
          answer.msg = "查询出错:" + mapping->error();
          return;
        }
        if (rows == 0) {
          answer.msg = "对应的编码无数据!";
          return;
        }
        // Loaded once before the row loop, so each row costs a map lookup and not a statement.
        Result<CatalogRatios> ratios =
            CatalogRatios::Load(session, static_cast<int>(kind), zanq::get_jglb(session, yybh));
        Result<std::unordered_map<std::string, SchemeItem>> names =
            ReadSchemeItems(session, yybh, kind);
        // Both reads have run by now. When both failed, the ratio error is the one reported.
        if (!ratios.ok() || !names.ok()) {
          answer.msg = "查询出错:" + (ratios.ok() ? names.error() : ratios.error());
          return;
        }
        struct Item {
          std::string ocheck, ocode, oname, spec, icode;
          CatalogItemRatios ratios;
        };
        // The decorate function outlives this callback's locals, so it shares ownership of the
        // finished items and touches neither the data set nor the maps.
        auto items = std::make_shared<std::vector<Item>>();
        // Data set rows are numbered from 1, hence the inclusive upper bound.
        for (long r = 1; r <= rows; ++r) {
          Item item;
          // A NULL status is reported as 0, the same value an upload stores for a row waiting for
          // approval.
          item.ocheck = std::to_string(mapping->GetItemNumber(r, "shzt").value_or(0));
          item.ocode = mapping->GetItemString(r, "ocode").value_or("");
          item.icode = mapping->GetItemString(r, "icode").value_or("");
          // Trimmed to match the keys of ReadSchemeItems. A code the scheme does not know still
          // gets its line in the answer, with empty name and spec.
          auto found = names->find(std::string(TrimRight(item.ocode)));
          if (found != names->end()) {
            item.oname = found->second.name;
            item.spec = found->second.spec;
          }
          item.ratios = ratios->For(item.ocode);
          items->push_back(std::move(item));
        }
        answer.code = 1;
        answer.msg = "执行成功";
        answer.decorate = [items](XmlDocument& doc, XmlNode& element) {
          XmlNode list = element.AppendChild(doc.CreateElement("MItem"));
          for (const Item& i : *items) {
            XmlNode node = list.AppendChild(doc.CreateElement("item"));
            node.SetAttribute("ocheck", i.ocheck);
            node.SetAttribute("oCode", i.ocode);
            node.SetAttribute("oName", i.oname);
            node.SetAttribute("spec", i.spec);
            node.SetAttribute("zfbl", i.ratios.zfbl.ToString(4));
            node.SetAttribute("mzzfbl", i.ratios.mzzfbl.ToString(4));
            node.SetAttribute("xe", i.ratios.xe.ToString(2));
            node.SetAttribute("icode", i.icode);
          }
        };
      });
}

int n_qelm_dll::f_uploaddzml(std::string& as_in, std::string& as_out) {
  const std::string incoming = as_out;
  std::string yybh;
  long kind = 0;
  XmlNode ml_data;
  ServiceEnvelope envelope;
  envelope.log_command = "UploadDzml";
  envelope.connect_failure_text = incoming;
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        identity.operator_name = fields.attribute_or_empty("operator");
        yybh = fields.attribute_or_empty("yybh");
        identity.hospital = yybh;
        const std::string type = fields.attribute_or_empty("type");
        ml_data = fields.node().child_element("MLData");
        // The node is tested before the type, so a request with both faults is told about MLData.
        // Kind is set only when neither refusal applies.
        if (ml_data.is_null()) {
          identity.refusal = {{-1, "MLData数据节点不存在，请检查数据包"}};
        } else if (type != "1" && type != "2") {
          identity.refusal = {{-1, "无效的目录类型(type):" + type}};
        } else {
          kind = type == "1" ? 1 : 2;
        }
      },
      [&](ServiceAnswer& answer) {
        Transaction& session = sqlca();
        // Read once before the loop, so all rows stored by one upload carry the same SCSJ.
        const DateTime now = gf_server_date(session);
        answer.code = -1;
        if (!IsListedHospital(session, yybh)) {
          answer.msg = kNotAHospital;
          return;
        }
        // Items are handled one by one: a bad item adds its text here and the loop goes on, so the
        // other items are still stored.
        std::vector<std::string> failures;
        for (const XmlNode& child : ml_data.child_nodes()) {
          // Skips text and comments between the item elements, which carry no attributes to read.
          if (child.type() != XmlNodeType::kElement) continue;
          const std::string icode = f_getattribute(child, "iCode");
          const std::string inamety = f_getattribute(child, "iNamety");
          const std::string iname = f_getattribute(child, "iName");
          const std::string spec = f_getattribute(child, "spec");
          const std::string ocode = f_getattribute(child, "oCode");
          const std::string price_text = f_getattribute(child, "Price");
          auto fail = [&](const std::string& why) {
            // Only records the reason; the caller must still use continue to leave the item.
            failures.push_back("iCode " + icode + ": " + why);
          };

          std::optional<Decimal> price = Decimal::Parse(price_text);
          if (!price) {
            fail("价格不是数字(Price):" + price_text);
            continue;
          }
          *price = price->Round(4);
          // Tested after rounding, because rounding can push a price over the limit:
          // 99999999999999.99996 becomes 100000000000000, one digit more than the column's 14
          // before the point. The limit itself is refused, zero is accepted.
          if (*price < Decimal() || !(*price < kPriceLimit)) {
            fail("价格超出范围(Price):" + price_text);
            continue;
          }
          if (std::optional<std::string> too_long =
                  FindTooLongText("NB_YYMLDATA", {{"ICODE", &icode},
                                                  {"INAMETY", &inamety},
                                                  {"INAME", &iname},
                                                  {"SPEC", &spec},
                                                  {"OCODE", &ocode}})) {
            fail(*too_long);
            continue;
          }

          // An identical row (also its approval) stays as it is.
          auto identical = [&]() -> StepResult {
            // Runs twice per item, first without the lock and then behind it. Refuse means the
            // same row exists, Pass means it has to be written, Fail is a database error. The
            // price is compared as rounded, so a resent 1.23456 matches the stored 1.2346.
            std::optional<int64_t> same = 0;
            session.SelectInto(
                "SELECT count(XH) FROM NB_YYMLDATA WHERE YYBH = ? AND MLTYPE = ? AND ICODE = ?"
                " AND INAMETY = ? AND INAME = ? AND SPEC = ? AND PRICE = ? AND OCODE = ?",
                {yybh, kind, icode, inamety, iname, spec, *price, ocode}, {&same});
            if (session.SQLCode != 0) return StepResult::Fail(session.SQLErrText);
            return same.value_or(0) > 0 ? StepResult::Refuse("identical") : StepResult::Pass();
          };
          StepResult first = identical();
          // An unchanged item is neither locked nor rewritten, and it counts as success, not as a
          // failure.
          if (first.refused()) continue;
          if (!first.passed()) {
            fail(first.msg);
            continue;
          }
          // Otherwise the item's rows are replaced by the new one, waiting
          // for approval again; behind a lock on the hospital's row, so two
          // uploads of one item at once leave one row.
          StepResult stored = RunLockedUnit(
              session, RowLock{"YYBH", "NB_YYZD", "YYBH = ?", {yybh}}, identical,
              [&]() -> StepResult {
                // Matches on the item code alone within hospital and kind, so rows with an older
                // name, price or scheme code go too and the INSERT leaves one row for the item.
                session.Execute(
                    "DELETE FROM NB_YYMLDATA WHERE YYBH = ? AND MLTYPE = ? AND ICODE = ?",
                    {yybh, kind, icode});
                // Must be tested before the INSERT, which sets SQLCode anew and would hide a
                // failed DELETE.
                if (session.SQLCode != 0) return StepResult::Fail(session.SQLErrText);
                session.Execute(
                    "INSERT INTO NB_YYMLDATA (YYBH, MLTYPE, ICODE, INAMETY, INAME, SPEC, PRICE,"
                    " OCODE, SHZT, SCSJ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {yybh, kind, icode, inamety, iname, spec, *price, ocode, 0, now});
                if (session.SQLCode != 0) return StepResult::Fail(session.SQLErrText);
                return StepResult::Pass();
              },
              "");
          // Refused behind the lock: another upload stored the same row.
          if (!stored.passed() && !stored.refused()) fail(stored.msg);
        }
        // An upload whose MLData holds no elements also ends here with code 1.
        if (failures.empty()) {
          answer.code = 1;
          answer.msg = "操作成功";
          return;
        }
        // The code is still the preset -1, even when other items of the same upload were stored;
        // the message names just the items that failed, each by its iCode, parted by semicolons.
        answer.msg = kFailed;
        for (size_t i = 0; i < failures.size(); ++i) {
          if (i > 0) answer.msg += "; ";
          answer.msg += failures[i];
        }
      });
}

}  // namespace zanq
