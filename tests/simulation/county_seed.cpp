#include "simulation/county_seed.h"

#include <cstdio>
#include <optional>

#include "common/parameter_table.h"
#include "common/unit_of_work.h"
#include "demo/demo_data.h"
#include "platform/text/datetime.h"

namespace zanq::county {
namespace {

// Copies the rows `where` selects from `table`, with the columns named in
// `replace` set to new values. NULL columns are left out of the insert (they
// stay NULL), so no untyped NULL is bound; a column replaced by NULL takes
// its default (a generated key).
Status CloneRows(Transaction& s, const std::string& table, const std::string& where,
                 const std::vector<Value>& params, const std::map<std::string, Value>& replace) {
  Result<RowSet> rows = s.Query("SELECT * FROM " + table + " WHERE " + where, params);
  if (!rows.ok()) return Status::Error("reading " + table + ": " + rows.status().message());
  // Finding nothing to copy is an error; otherwise a missing model row would leave a gap in the
  // county without any message.
  if (rows->rows.empty()) return Status::Error("no row of " + table + " to copy");
  for (const std::vector<Value>& row : rows->rows) {
    std::string columns, marks;
    std::vector<Value> values;
    for (size_t i = 0; i < rows->columns.size(); ++i) {
      std::string name = rows->columns[i].name;
      // The keys of `replace` are upper case and the map lookup is case-sensitive, while a driver
      // may report lower-case names, as PostgreSQL does for unquoted columns.
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      auto it = replace.find(name);
      const Value& v = it != replace.end() ? it->second : row[i];
      if (v.is_null()) continue;
      columns += (columns.empty() ? "" : ", ") + name;
      marks += marks.empty() ? "?" : ", ?";
      values.push_back(v);
    }
    s.Execute("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")", values);
    if (s.SQLCode != 0) return Status::Error("writing " + table + ": " + s.SQLErrText);
  }
  return Status::Ok();
}

// Pads n with zeros to at least `width` digits: "1305340", 2, 2 gives "130534002". A longer n
// keeps all its digits; text beyond 31 characters is cut off.
std::string Numbered(const char* prefix, int n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*d", prefix, width, n);
  return buf;
}

Status GrowCounty(Transaction& s, County& county, int hospitals, int families) {
  const int year = county.year;
  // The order matters: n % 2 below picks the model from this array, so even numbers copy the class
  // "2" hospital and odd ones the class "1" clinic.
  const CountyHospital demo[] = {{demo::kCountyHospital, "2"}, {demo::kTownshipClinic, "1"}};
  // Every hospital maps the whole catalog: the demo's two hospitals map
  // one half each.
  for (int i = 0; i < 2; ++i) {
    Status st = CloneRows(s, "NB_YYMLDATA", "YYBH = ?", {demo[1 - i].yybh},
                          {{"YYBH", demo[i].yybh}, {"XH", Value()}});
    if (!st.ok()) return st;
    county.hospitals.push_back(demo[i]);
  }
  // The two demo hospitals count as 0 and 1, so a count of 2 or less adds none. n = 2 becomes
  // 130534002 and n = 3 becomes 130534103.
  for (int n = 2; n < hospitals; ++n) {
    const CountyHospital& model = demo[n % 2];
    const std::string yybh = Numbered(model.jglb == "2" ? "1305340" : "1305341", n, 2);
    const std::string name = model.jglb == "2" ? "清河县第" + std::to_string(n) + "人民医院"
                                               : "清河县第" + std::to_string(n) + "乡镇卫生院";
    Status st = CloneRows(s, "NB_YYZD", "YYBH = ?", {model.yybh}, {{"YYBH", yybh}, {"YYMC", name}});
    if (st.ok()) st = CloneRows(s, "SS_SYDW", "DWBH = ?", {model.yybh}, {{"DWBH", yybh}});
    for (const CountyHospital& source : demo) {
      if (st.ok())
        st = CloneRows(s, "NB_YYMLDATA", "YYBH = ?", {source.yybh},
                       {{"YYBH", yybh}, {"XH", Value()}});
    }
    if (!st.ok()) return st;
    county.hospitals.push_back({yybh, model.jglb});
  }
  const char* const persons[] = {demo::kFather, demo::kMother, demo::kSon, demo::kDaughter};
  for (int k = 0; k < 4; ++k) county.persons.push_back({demo::kFamilyCard, persons[k]});
  // The demo family is the first one, so `families` = 3 adds f = 1 and f = 2.
  for (int f = 1; f < families; ++f) {
    const std::string card = Numbered("1305341003", f, 4);
    Status st = CloneRows(s, "NB_JTZH", "ICKH = ? AND ZHND = ?", {demo::kFamilyCard, year},
                          {{"ICKH", card}});
    if (st.ok()) {
      st =
          CloneRows(s, "NB_ICK", "ICKH = ?", {demo::kFamilyCard}, {{"ICKH", card}, {"JTBH", card}});
    }
    for (int k = 0; st.ok() && k < 4; ++k) {
      // Card 13053410030001 gives persons 1305341003000101 to 1305341003000104; with the card as
      // prefix, families cannot share a number.
      const std::string grbh = card + "0" + std::to_string(k + 1);
      st = CloneRows(s, "NB_GRZH", "ICKH = ? AND GRBH = ? AND ZHND = ?",
                     {demo::kFamilyCard, persons[k], year},
                     {{"ICKH", card}, {"GRBH", grbh}, {"SFZH", grbh + "00"}});
      county.persons.push_back({card, grbh});
    }
    if (!st.ok()) return st;
  }
  return Status::Ok();
}

Status Exec(Transaction& s, const std::string& sql, const std::vector<Value>& params) {
  s.Execute(sql, params);
  if (s.SQLCode != 0) return Status::Error(sql + ": " + s.SQLErrText);
  return Status::Ok();
}

// What the demo county lacks for deposits, case groups, personal cards and
// a frozen account.
Status Complete(Transaction& s, County& county) {
  const int year = county.year;
  const Decimal dues = Decimal::Parse(kPersonalDues).value_or(Decimal());
  Status st = SetCountyParameter(s, "GDCZSFQZZX", "1");
  if (st.ok()) st = SetCountyParameter(s, "DBZJSMODEL", "1");
  if (st.ok()) {
    st = Exec(s, "INSERT INTO CS_CJBZ_GR (HSX, ND, GRJN, BZJN, BZBM) VALUES ('1', ?, ?, ?, 'PT')",
              {year, dues, dues * Decimal(3)});
  }
  // The appendicitis by case group: its group prices at both classes, the
  // operation as the group's item, policy 5 paying 80 % of the group price.
  if (st.ok()) st = Exec(s, "UPDATE GY_JBBM SET ABZJS = 1 WHERE ICD10 = 'K35.9'", {});
  for (const auto& [jglb, price] : {std::pair{"1", "2600"}, std::pair{"2", "4800"}}) {
    if (st.ok()) {
      st = Exec(s,
                "INSERT INTO GY_JBBM_DRGS (CODE, ICD10, NAME, JGLB, MZFS, BZJG, GRZFJE) "
                "SELECT CODE, ICD10, NAME, ?, 0, ?, 0 FROM GY_JBBM WHERE ICD10 = 'K35.9'",
                {jglb, Decimal::Parse(price).value_or(Decimal())});
    }
  }
  if (st.ok()) st = Exec(s, "INSERT INTO NB_BCFAZCCSBHB (ZCCSBH) VALUES (5)", {});
  if (st.ok()) st = Exec(s, "INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (5, 'ZYJGLB')", {});
  if (st.ok()) {
    st = Exec(s,
              "INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH, FAMC, CSFAMC, SFQY_BZSHJE) "
              "VALUES (5, ?, '501', '单病种', '按病种核定价格补偿80%', 0)",
              {year});
  }
  if (st.ok()) {
    st = Exec(s,
              "INSERT INTO CS_BCBL (ND, ZCCSBH, CSFABH, JEXX, JESX, BXBL, YXBJ) "
              "VALUES (?, 5, '501', 0, 1000000, ?, 1)",
              {year, Decimal::Parse("0.8").value_or(Decimal())});
  }
  // Every third family's valid card names one of its persons (the fifth
  // family's holder with a frozen account of their own); the third
  // family's account is frozen.
  for (size_t i = 0; st.ok() && i < county.persons.size(); i += 4) {
    const size_t family = i / 4;
    const std::string& card = county.persons[i].ickh;
    if (family % 3 == 1) {
      const std::string& holder = county.persons[i + family % 4].grbh;
      st = Exec(s, "UPDATE NB_ICK SET GRBH = ? WHERE ICKH = ? AND YXBJ = 2", {holder, card});
      county.personal_cards[card] = holder;
      if (st.ok() && family == 4) {
        st = Exec(s, "UPDATE NB_GRZH SET ZHZT = 2 WHERE GRBH = ? AND ZHND = ?", {holder, year});
        county.frozen_persons.push_back(holder);
      }
    } else if (family == 2) {
      st = Exec(s, "UPDATE NB_JTZH SET ZHZT = 2 WHERE ICKH = ? AND ZHND = ?", {card, year});
      county.frozen_families.push_back(card);
    }
  }
  return st;
}

// The operation log of the days before the run, as a county's database in
// service holds it, and the statistics such a database keeps. Without them
// the run would start on empty tables whose first plans (made by a server
// for statements it keeps prepared on pooled connections) are those of
// empty tables: the highest log number would be found by reading every
// row, a cost that grows with the run and that no database in service has.
Status AsInService(Transaction& s, int year) {
  constexpr int kLogRows = 2000;
  const DateTime start = DateTime::FromDate(year, 1, 1).value_or(DateTime::Now());
  std::optional<int64_t> last;
  s.SelectInto("SELECT coalesce(max(XXBH), 0) FROM SS_LOG WHERE XTSB = ?", {kParameterSystem},
               {&last});
  if (s.SQLCode != 0) return Status::Error("reading the operation log: " + s.SQLErrText);
  if (gf_begin_transaction(s) != 1) return Status::Error("cannot begin: " + s.SQLErrText);
  for (int n = 1; n <= kLogRows; ++n) {
    s.Execute("INSERT INTO SS_LOG (XTSB, XXBH, JLSJ, YHBH, MKMC, JLWB) VALUES (?, ?, ?, ?, ?, ?)",
              {kParameterSystem, last.value_or(0) + n, start, std::string("czy"), std::string("9"),
               std::string(n % 2 ? "连接数据库" : "断开数据库连接")});
    if (s.SQLCode != 0) {
      std::string error = "writing the operation log: " + s.SQLErrText;
      (void)gf_rollback_transaction(s);
      return Status::Error(error);
    }
  }
  if (gf_commit_transaction(s) != 1) return Status::Error("committing the log: " + s.SQLErrText);
  s.ExecuteImmediate("ANALYZE");
  if (s.SQLCode != 0) return Status::Error("gathering statistics: " + s.SQLErrText);
  return Status::Ok();
}

}  // namespace

Status SetCountyParameter(Transaction& s, const std::string& name, const std::string& value) {
  std::optional<int64_t> rows = 0;
  s.SelectInto("SELECT count(*) FROM GY_XTCS WHERE XTSB = 100 AND CSMC = ?", {name}, {&rows});
  if (s.SQLCode == -1) return Status::Error("reading parameter " + name + ": " + s.SQLErrText);
  if (rows.value_or(0) > 0) {
    return Exec(s, "UPDATE GY_XTCS SET CSZ = ? WHERE XTSB = 100 AND CSMC = ?", {value, name});
  }
  return Exec(s, "INSERT INTO GY_XTCS (XTSB, CSMC, CSZ, BZ, MRZ) VALUES (100, ?, ?, ?, ?)",
              {name, value, name, value});
}

Result<County> SeedCounty(Transaction& session, int year, int hospitals, int families) {
  Result<int> seeded = demo::SeedDemoData(session, year);
  if (!seeded.ok()) return Result<County>::Error(seeded.status().message());
  County county;
  county.year = year;
  if (gf_begin_transaction(session) != 1) {
    return Result<County>::Error("cannot begin a unit of work: " + session.SQLErrText);
  }
  Status grown = GrowCounty(session, county, hospitals, families);
  if (grown.ok()) grown = Complete(session, county);
  if (!grown.ok()) {
    (void)gf_rollback_transaction(session);
    return Result<County>::Error(grown.message());
  }
  if (gf_commit_transaction(session) != 1) {
    std::string error = "committing the county failed: " + session.SQLErrText;
    (void)gf_rollback_transaction(session);
    return Result<County>::Error(error);
  }
  Result<RowSet> balances = session.Query("SELECT GRBH, LXZH FROM NB_GRZH WHERE ZHND = ?", {year});
  if (!balances.ok()) return Result<County>::Error(balances.status().message());
  for (const std::vector<Value>& row : balances->rows) {
    county.start_balance[row[0].as_text()] = row[1].as_decimal().value_or(Decimal());
  }
  Status in_service = AsInService(session, year);
  if (!in_service.ok()) return Result<County>::Error(in_service.message());
  return county;
}

}  // namespace zanq::county
