/*
 * Rebuilds the stored texts of one card from the person's account data, then runs the query that
 * came with the request. A joined account row and two further reads fill a str_icinformation, two
 * builders turn it into XML texts, and one UPDATE stores these with the name in NB_ICK. The
 * person's data is read and the texts are built before the unit of work begins, so it holds just
 * the card's existence check and the write. The request handler keeps the refresh result aside
 * while the query runs, because the rows are returned even when the refresh did not succeed.
 */
#include "settlement/ic_card.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "common/unit_of_work.h"
#include "core/command_envelope.h"
#include "core/data_services.h"
#include "core/n_qelm_dll.h"
#include "platform/xml/xml_document.h"
#include "settlement/registration_fields.h"

namespace zanq {
namespace {

// NB_ICK.YXBJ of a valid card; NB_GRZH.ZHZT of an active account.
constexpr int kCardValid = 2;
constexpr int kAccountActive = 1;

// A null column turns into an empty text, so its item still appears in the record, with an empty
// value.
std::string Text(const Value& v) { return v.is_null() ? std::string() : v.as_text(); }

// The last `n` characters (not bytes) of a UTF-8 text.
std::string LastCharacters(const std::string& s, size_t n) {
  // Walks back from the end, one character per round. For "A村1" and n = 2 the first round stops at
  // the byte of "1"; the second steps over two continuation bytes (10xxxxxx) to the lead byte of
  // "村", giving "村1". A text shorter than n comes back whole.
  size_t at = s.size();
  while (n > 0 && at > 0) {
    --at;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    --n;
  }
  return s.substr(at);
}

// Null and out-of-range values both give if_null: 40000 yields the fallback instead of wrapping to
// -25536.
int16_t SmallNumber(const Value& v, int16_t if_null) {
  std::optional<int64_t> n = v.as_integer();
  if (!n || *n < INT16_MIN || *n > INT16_MAX) return if_null;
  return static_cast<int16_t>(*n);
}

// One element of `items` children with the attributes name and value, in
// the order given.
std::string Record(const char* element, const char* child,
                   const std::vector<std::pair<const char*, std::string>>& items) {
  XmlDocument doc;
  XmlNode root = doc.AppendChild(doc.CreateElement(element));
  for (const auto& [name, value] : items) {
    XmlNode item = root.AppendChild(doc.CreateElement(child));
    item.SetAttribute("name", name);
    item.SetAttribute("value", value);
  }
  return root.xml();
}

}  // namespace

// The holder is complete only with kCardRefreshed. When the first query fails or finds nothing it
// is left untouched, but when one of the two later reads fails it is already partly filled, so
// callers must test the result before using it.
int ReadCardHolder(Transaction& session, const std::string& as_grbh, long ai_year,
                   str_icinformation& holder) {
  // The fields below are taken by position, r[0] to r[13], so a column added or moved here shifts
  // every index after it.
  Result<RowSet> rows = session.Query(
      "SELECT NB_JTZH.SZXZ, NB_JTZH.SZC, NB_GRZH.GRBH, NB_GRZH.XM, NB_GRZH.XB, NB_GRZH.CSRQ,"
      " NB_GRZH.SFZH, NB_GRZH.ZY, NB_JTZH.JTDH, NB_GRZH.ICKH, NB_JTZH.JTDZ, NB_JTZH.SZQX,"
      " NB_GRZH.HJLX, NB_JTZH.ZHND"
      " FROM NB_GRZH JOIN NB_JTZH ON NB_JTZH.ICKH = NB_GRZH.ICKH AND NB_JTZH.ZHND = NB_GRZH.ZHND"
      " WHERE NB_JTZH.ZHND = ? AND NB_GRZH.GRBH = ?",
      {ai_year, as_grbh});
  if (!rows.ok()) return kCardRefreshFailed;
  if (rows->rows.empty()) return kCardNotFound;
  const std::vector<Value>& r = rows->rows.front();
  holder = str_icinformation();
  holder.towncode = Text(r[0]);
  // Just the end of SZC is kept: "330102" becomes "02".
  holder.villagecode = LastCharacters(Text(r[1]), 2);
  holder.account = Text(r[2]);
  holder.name = Text(r[3]);
  holder.sex = SmallNumber(r[4], 0);
  holder.birth = r[5].as_datetime();
  holder.id = Text(r[6]);
  holder.job = Text(r[7]);
  holder.duty.clear();
  holder.phone = Text(r[8]);
  holder.mainaccount = Text(r[9]);
  holder.address = Text(r[10]);
  holder.residence = Text(r[11]);
  // A missing type falls back to 1, while sex and year fall back to 0.
  holder.type1 = SmallNumber(r[12], 1);
  holder.year = SmallNumber(r[13], 0);

  // Counts years strictly before ai_year: for 2024, active accounts in 2021, 2022 and 2024 give 2.
  std::optional<int64_t> years = 0;
  session.SelectInto("SELECT count(*) FROM NB_GRZH WHERE GRBH = ? AND ZHND < ? AND ZHZT = ?",
                     {as_grbh, ai_year, kAccountActive}, {&years});
  if (session.SQLCode != 0) return kCardRefreshFailed;
  // Capped before the cast, since a larger count would not fit the 16-bit field.
  holder.totalyears = static_cast<int16_t>(std::min<int64_t>(years.value_or(0), INT16_MAX));

  std::optional<int64_t> serial;
  session.SelectInto("SELECT max(ICKXH) FROM NB_ICK WHERE ICKH = ? AND YXBJ = ?",
                     {as_grbh, kCardValid}, {&serial});
  if (session.SQLCode != 0) return kCardRefreshFailed;
  // max over no rows is null, so no valid card and a serial of 0 both give 1, as does a serial
  // beyond 16 bits; a serial of 3 stays 3. This number comes from the valid cards, not from the
  // al_ickxh that f_update_ick is given.
  holder.index = serial.value_or(0) == 0 ? 1 : SmallNumber(Value(*serial), 1);
  return kCardRefreshed;
}

std::string CardBaseRecord(const str_icinformation& h) {
  return Record("baseOne", "item",
                {{"TownCode", h.towncode},
                 {"VillageCode", h.villagecode},
                 {"Account", h.account},
                 {"Name", h.name},
                 {"Sex", std::to_string(h.sex)},
                 {"Birth", h.birth ? h.birth->Format("yyyymmdd") : std::string()},
                 {"ID", h.id},
                 {"Job", h.job},
                 {"Duty", h.duty},
                 {"Phone", h.phone},
                 {"MainAccount", h.mainaccount}});
}

std::string CardExtensionRecord(const str_icinformation& h) {
  std::vector<std::pair<const char*, std::string>> items = {
      {"Address", h.address},
      {"Residence", h.residence},
      {"TotalYears", std::to_string(h.totalyears)},
      {"Index", std::to_string(h.index)},
      {"Type", std::to_string(h.type1)},
      {"Year", std::to_string(h.year)}};
  static const char* const kSums[] = {"SUM01", "SUM02", "SUM03", "SUM04", "SUM05", "SUM06", "SUM07",
                                      "SUM08", "SUM09", "SUM10", "SUM11", "SUM12", "SUM13"};
  // The sums are constants and the UPDATE replaces the whole text, so a refresh sets them to 0
  // whatever the stored record held.
  for (const char* sum : kSums) items.emplace_back(sum, "0");
  // Appended after the loop because the order is fixed: SUM14 follows Status, not SUM13.
  items.emplace_back("Status", "2");
  items.emplace_back("SUM14", "1");
  return Record("updateCard", "update", items);
}

int f_update_ick(Transaction& session, const std::string& as_ickh, long al_ickxh, long ai_year) {
  str_icinformation holder;
  if (int read = ReadCardHolder(session, as_ickh, ai_year, holder); read != kCardRefreshed) {
    return read;
  }
  const std::string base = CardBaseRecord(holder);
  const std::string extension = CardExtensionRecord(holder);
  // Checked while no unit of work is open, so a text that does not fit its column ends the refresh
  // with nothing to roll back.
  if (FindTooLongText("NB_ICK",
                      {{"XM", &holder.name}, {"ICKBASE1NR", &base}, {"ICKEXTENDNR", &extension}})) {
    return kCardRefreshFailed;
  }
  if (gf_begin_transaction(session) != 1) return kCardRefreshFailed;
  std::optional<int64_t> cards = 0;
  // An UPDATE that matches no row is not an error in SQL, so this count is what tells a missing
  // card (kCardNotFound) from a failed write.
  session.SelectInto("SELECT count(*) FROM NB_ICK WHERE ICKH = ? AND ICKXH = ?",
                     {holder.account, al_ickxh}, {&cards});
  int result = kCardRefreshed;
  if (session.SQLCode != 0) {
    result = kCardRefreshFailed;
  } else if (cards.value_or(0) == 0) {
    result = kCardNotFound;
  } else {
    session.Execute(
        "UPDATE NB_ICK SET XM = ?, ICKBASE1NR = ?, ICKEXTENDNR = ? WHERE ICKH = ? AND ICKXH = ?",
        {holder.name, base, extension, holder.account, al_ickxh});
    if (session.SQLCode != 0) result = kCardRefreshFailed;
  }
  if (result == kCardRefreshed && gf_commit_transaction(session) == 1) return kCardRefreshed;
  (void)gf_rollback_transaction(session);
  // A result still at kCardRefreshed here means the commit failed, so it is turned into a failure;
  // kCardNotFound passes through unchanged.
  return result == kCardRefreshed ? kCardRefreshFailed : result;
}

int n_qelm_dll::getdata_ick_update(const std::string& as_in, std::string& as_out) {
  return RunPlainTextService(*this, as_in, "//Command/Body/sql", [&](const RequestFields& fields) {
    const std::string select = fields.node().text();
    const std::string ickh = fields.attribute_or_empty("ickh");
    const long ickxh = RequestLong(fields.attribute("ickxh"));
    const long year = RequestLong(fields.attribute("year"));
    // Without a connection the caller's old text is cleared, and neither the refresh nor the query
    // is tried.
    if (f_connect("qelm.ini", "database", fields.attribute_or_empty("unit"),
                  fields.attribute_or_empty("operator")) != 1) {
      as_out.clear();
      return -1;
    }
    Transaction& session = sqlca();
    // Runs before the query, so a query that reads this card sees the refreshed texts.
    const int refreshed = f_update_ick(session, ickh, ickxh, year);
    Result<std::string> rows = CreateCsvData(session, select);
    // Comes before the test of rows, so the connection is released whether the query succeeded or
    // failed.
    f_disconnect();
    if (!rows.ok()) {
      as_out = "查询出错:" + rows.error();
      return -1;
    }
    as_out = std::move(*rows);
    // The query's rows come back in any case; the result tells whether the
    // card's texts are up to date.
    return refreshed == kCardRefreshed ? 1 : -2;
  });
}

}  // namespace zanq
