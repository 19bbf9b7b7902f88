// The service object's direct-call queries: amounts of a claim's lines,
// the next line number, a person's account type, the outpatient ratio of a
// class of persons and the fuzzy person search. They only read, each
// statement on sqlca() in autocommit as f_connect left it.
//
// Amounts are summed here, in exact decimals, from the lines the statements
// return, rather than by SUM in the database, so that every backend gives
// the same digits (SQLite would multiply in binary floating point). A line
// with a NULL in a product adds nothing, as a NULL product adds nothing to
// a SUM.

#include <optional>
#include <string>
#include <vector>

#include "core/n_qelm_dll.h"
#include "engine/class_lookups.h"
#include "engine/limit_rules.h"
#include "platform/text/codepage.h"

namespace zanq {

namespace {

// What a failed read gives: no sum of line amounts and no line number can be
// confused with it, and a client must not mistake a database failure for an
// empty claim (0) or for the first line number (1).
constexpr long kReadFailed = n_qelm_dll::kReadFailed;

using Row = std::vector<Value>;

// No cap is configured per compensation item class for this query.
constexpr long kItemClassCap = 99999999;

std::optional<Decimal> At(const Row& row, size_t i) { return row[i].as_decimal(); }

// The lines of claim al_bxid that `sql` selects; nullopt when the read fails.
std::optional<std::vector<Row>> Lines(Transaction& session, const std::string& sql, long al_bxid) {
  Result<RowSet> rows = session.Query(sql, {Value(al_bxid)});
  if (!rows.ok() || session.SQLCode != 0) return std::nullopt;
  return std::move(rows->rows);
}

// The product of the columns of a line; nullopt when one of them is NULL.
std::optional<Decimal> Product(std::initializer_list<std::optional<Decimal>> factors) {
  Decimal p(1);
  for (const std::optional<Decimal>& f : factors) {
    if (!f) return std::nullopt;
    p *= *f;
  }
  return p;
}

// One minus a self-pay ratio; NULL stays NULL.
std::optional<Decimal> Covered(const std::optional<Decimal>& zfbl) {
  if (!zfbl) return std::nullopt;
  return Decimal(1) - *zfbl;
}

// The sum over the lines of `per_line`; kReadFailed when the read fails.
template <typename PerLine>
Decimal SumLines(Transaction& session, const std::string& sql, long al_bxid, PerLine per_line,
                 bool& failed) {
  std::optional<std::vector<Row>> lines = Lines(session, sql, al_bxid);
  if (!lines) {
    failed = true;
    return Decimal();
  }
  Decimal sum;
  for (const Row& row : *lines) {
    if (std::optional<Decimal> amount = per_line(row)) sum += *amount;
  }
  return sum;
}

}  // namespace

Decimal n_qelm_dll::f_getshje(long al_bxid) {
  return gated(Decimal(kGateClosed), [&] {
    Transaction& session = sqlca();
    bool failed = false;
    // Drugs: quantity x price x the hospital's ratio x the covered part.
    const Decimal drugs = SumLines(
        session,
        "SELECT NB_YPMX_YJS.YPSL, NB_YPMX_YJS.YPDJ, NB_YPMX_YJS.HIS_ZFBL, NB_YPMX_YJS.ZFBL"
        " FROM NB_YPMX_YJS WHERE NB_YPMX_YJS.BXID = ?",
        al_bxid,
        [](const Row& r) {
          return Product({At(r, 0), At(r, 1), At(r, 2), Covered(At(r, 3))});
        },
        failed);
    // Service items: the covered unit price is limited to DJXE when one is
    // set (above 0).
    const Decimal items = SumLines(
        session,
        "SELECT NB_XMMX_YJS.XMSL, NB_XMMX_YJS.XMDJ, NB_XMMX_YJS.HIS_ZFBL, NB_XMMX_YJS.ZFBL,"
        " NB_XMMX_YJS.DJXE FROM NB_XMMX_YJS WHERE NB_XMMX_YJS.BXID = ?",
        al_bxid,
        [](const Row& r) -> std::optional<Decimal> {
          const std::optional<Decimal> unit = Product({At(r, 1), At(r, 2), Covered(At(r, 3))});
          const std::optional<Decimal> limit = At(r, 4);
          if (limit && unit && *limit > Decimal() && *unit > *limit) {
            return Product({At(r, 0), limit});
          }
          return Product({At(r, 0), unit});
        },
        failed);
    return failed ? Decimal(kReadFailed) : drugs + items;
  });
}

Decimal n_qelm_dll::f_getfyze(long al_bxid) {
  return gated(Decimal(kGateClosed), [&] {
    Transaction& session = sqlca();
    bool failed = false;
    auto total = [](const Row& r) { return At(r, 0); };
    const Decimal drugs =
        SumLines(session, "SELECT NB_YPMX_YJS.ZJE FROM NB_YPMX_YJS WHERE NB_YPMX_YJS.BXID = ?",
                 al_bxid, total, failed);
    const Decimal items =
        SumLines(session, "SELECT NB_XMMX_YJS.ZJE FROM NB_XMMX_YJS WHERE NB_XMMX_YJS.BXID = ?",
                 al_bxid, total, failed);
    return failed ? Decimal(kReadFailed) : drugs + items;
  });
}

namespace {

// The staged lines of a claim (NB_YPMX2, NB_XMMX2): quantity x price, times
// the covered part when `covered_only`.
Decimal StagedLines(Transaction& session, long al_bxid, bool covered_only) {
  bool failed = false;
  auto amount = [covered_only](const Row& r) {
    return covered_only ? Product({At(r, 0), At(r, 1), Covered(At(r, 2))})
                        : Product({At(r, 0), At(r, 1)});
  };
  const Decimal drugs = SumLines(session,
                                 "SELECT NB_YPMX2.YPSL, NB_YPMX2.YPDJ, NB_YPMX2.ZFBL FROM NB_YPMX2"
                                 " WHERE NB_YPMX2.BXID = ?",
                                 al_bxid, amount, failed);
  const Decimal items = SumLines(session,
                                 "SELECT NB_XMMX2.XMSL, NB_XMMX2.XMDJ, NB_XMMX2.ZFBL FROM NB_XMMX2"
                                 " WHERE NB_XMMX2.BXID = ?",
                                 al_bxid, amount, failed);
  return failed ? Decimal(kReadFailed) : drugs + items;
}

}  // namespace

Decimal n_qelm_dll::f_mzgetfyze(long al_bxid) {
  return gated(Decimal(kGateClosed), [&] { return StagedLines(sqlca(), al_bxid, false); });
}

Decimal n_qelm_dll::f_mzgetshje(long al_bxid) {
  return gated(Decimal(kGateClosed), [&] { return StagedLines(sqlca(), al_bxid, true); });
}

long n_qelm_dll::f_getjzxh(long al_bxid, int ai_type) {
  return gated(static_cast<long>(kGateClosed), [&]() -> long {
    const char* sql = nullptr;
    if (ai_type == 1) sql = "SELECT MAX(NB_YPMX.JZXH) FROM NB_YPMX WHERE NB_YPMX.BXID = ?";
    if (ai_type == 2) sql = "SELECT MAX(NB_XMMX.JZXH) FROM NB_XMMX WHERE NB_XMMX.BXID = ?";
    // Another type reads nothing: the first line number.
    if (sql == nullptr) return 1;
    Transaction& session = sqlca();
    std::optional<int64_t> last;
    session.SelectInto(sql, {Value(al_bxid)}, {&last});
    if (session.SQLCode == -1) return kReadFailed;
    return static_cast<long>(last.value_or(0)) + 1;
  });
}

int n_qelm_dll::get_zhlx2(int /*ai_zhnd*/, const std::string& as_grbh) {
  return gated(kGateClosed, [&]() -> int {
    // The year of the connection, whatever the caller passes.
    Transaction& session = sqlca();
    std::optional<int64_t> zhlx;
    session.SelectInto(
        "SELECT NB_GRZH.ZHLX FROM NB_GRZH WHERE NB_GRZH.ZHND = ? AND NB_GRZH.GRBH = ?",
        {Value(il_zxnd), Value(as_grbh)}, {&zhlx});
    // A NULL type is no type either: 0 would be read as the wildcard type
    // of the ratio tables.
    if (session.SQLCode != 0 || !zhlx) return -1;
    return static_cast<int>(*zhlx);
  });
}

namespace {

// The digit form of a text that f_getmhcx answers: its bytes in the ANSI
// code page taken two at a time (a trailing odd byte is dropped), each byte
// as its unsigned decimal value, with no separator.
std::string ByteDigits(const std::string& utf8) {
  const std::string bytes = Utf8ToAnsi(utf8);
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
    out += std::to_string(static_cast<unsigned char>(bytes[i + 1]));
  }
  return out;
}

std::string TextOrEmpty(const Value& v) { return v.is_null() ? std::string() : v.as_text(); }

}  // namespace

std::string n_qelm_dll::f_getmhcx(int ai_type, const std::string& as_data) {
  return gated(std::string(kGateClosedText), [&]() -> std::string {
    const char* column = nullptr;
    if (ai_type == 1) column = "NB_GRZH.XM";
    if (ai_type == 2) column = "NB_GRZH.SFZH";
    if (column == nullptr) return "-1";
    // The searched column is one of the two names above; the text the
    // client searches for is bound, with a wildcard on either side.
    const std::string sql = std::string(
                                "SELECT NB_GRZH.ICKH, NB_GRZH.GRBH, NB_GRZH.SFZH, NB_GRZH.XM,"
                                " NB_JTZH.JTDZ, NB_GRZH.XB, NB_GRZH.CSRQ"
                                " FROM NB_GRZH JOIN NB_JTZH ON NB_JTZH.ZHND = NB_GRZH.ZHND"
                                " AND NB_JTZH.ICKH = NB_GRZH.ICKH"
                                " WHERE NB_GRZH.ZHND = ? AND ") +
                            column + " LIKE ?";
    Transaction& session = sqlca();
    Result<RowSet> rows = session.Query(sql, {Value(il_zxnd), Value("%" + as_data + "%")});
    // A statement that fails is a failure, never "nobody matches".
    if (!rows.ok() || session.SQLCode != 0) return "-1";

    std::string out;
    for (const Row& r : rows->rows) {
      out += TextOrEmpty(r[0]) + ",";
      out += TextOrEmpty(r[1]) + ",";
      out += TextOrEmpty(r[2]) + ",";
      // Sex and age as whole numbers; a NULL or unreadable sex or birth
      // date leaves its field empty.
      std::optional<int64_t> sex = r[5].as_integer();
      out += (sex ? std::to_string(*sex) : std::string()) + ",";
      std::optional<DateTime> born = r[6].as_datetime();
      out += (born ? std::to_string(ii_year - born->year()) : std::string()) + ",";
      out += ByteDigits(TextOrEmpty(r[3])) + ",";
      out += ByteDigits(TextOrEmpty(r[4])) + ",";
    }
    return out;
  });
}

Decimal n_qelm_dll::computefylj_bybcxm(long ai_bxid, int ai_fycslx, const Decimal& adc_ljfy,
                                       Decimal& adc_sjbcje) {
  adc_sjbcje = Decimal();
  Transaction& session = sqlca();
  // The class is a text column; a line counts once for the item and once
  // for the charge category it matches.
  const std::string item_class = std::to_string(ai_fycslx);
  bool failed = false;
  auto eligible = [](const Row& r) { return At(r, 0); };
  auto in_class = [&](const char* match) {
    Result<RowSet> rows = session.Query(
        std::string("SELECT NB_XMMX.SHJE FROM NB_XMMX WHERE NB_XMMX.BXID = ? AND EXISTS (") +
            match + ")",
        {Value(ai_bxid), Value(item_class)});
    if (!rows.ok() || session.SQLCode != 0) {
      failed = true;
      return Decimal();
    }
    Decimal sum;
    for (const Row& r : rows->rows) {
      if (std::optional<Decimal> amount = eligible(r)) sum += *amount;
    }
    return sum;
  };
  const Decimal s = in_class(
                        "SELECT 1 FROM NB_YLSF WHERE NB_YLSF.FYXH = NB_XMMX.FYXH"
                        " AND NB_YLSF.BCXMDL = ?") +
                    in_class(
                        "SELECT 1 FROM NB_SFXM WHERE NB_SFXM.SFXM = NB_XMMX.FYXH"
                        " AND NB_SFXM.BCXMDL = ?");
  if (failed) return Decimal(kReadFailed);
  // A year limit of the cap on top of what is already compensated, no part
  // of the excess compensable: the per-category limit rule.
  const CategoryLimitResult limited =
      category_limit(kCategoryYearLimit, s, adc_ljfy, Decimal(kItemClassCap), Decimal());
  adc_sjbcje = limited.compensable;
  return limited.excess;
}

Decimal n_qelm_dll::get_mzbxbl(int ai_nd, int ai_zhlx, const std::string& as_jglb) {
  return zanq::get_mzbxbl(sqlca(), ai_nd, ai_zhlx, as_jglb);
}

std::string n_qelm_dll::get_jglb(const std::string& as_yybh) {
  return zanq::get_jglb(sqlca(), as_yybh);
}

}  // namespace zanq
