/*
 * Answers two policy-table questions with parameterised selects on the caller's session. The ratio
 * lookup counts its rows before reading one, because its result doubles as a row count when the
 * configuration is ambiguous; the predicate at the end tells the two meanings apart by comparing
 * with 1.
 */
#include "engine/class_lookups.h"

#include <cstdint>
#include <optional>

namespace zanq {

std::string get_jglb(Transaction& session, std::string_view as_yybh) {
  std::optional<std::string> jglb;
  session.SelectInto("SELECT NB_YYZD.JGLB FROM NB_YYZD WHERE NB_YYZD.YYBH = ?",
                     {Value(std::string(as_yybh))}, {&jglb});
  if (session.SQLCode != 0 || !jglb) return "";
  return *jglb;
}

Decimal get_mzbxbl(Transaction& session, int ai_nd, int ai_zhlx, std::string_view as_jglb) {
  // In force (YXBJ 1) and ordinary outpatient (MZTYPE 1).
  static constexpr char kWhere[] =
      " FROM CS_MZBL WHERE CS_MZBL.ND = ? AND CS_MZBL.ZHLX = ? AND CS_MZBL.JGLB = ?"
      " AND CS_MZBL.YXBJ = 1 AND CS_MZBL.MZTYPE = 1";
  const std::vector<Value> params = {ai_nd, ai_zhlx, Value(std::string(as_jglb))};

  std::optional<int64_t> count;
  session.SelectInto(std::string("SELECT COUNT(*)") + kWhere, params, {&count});
  if (session.SQLCode != 0 || !count || *count == 0) return Decimal();
  // Two matching rows return 2; a count of 1 falls through to the select.
  if (*count > 1) return Decimal(*count);

  std::optional<Decimal> ratio;
  session.SelectInto(std::string("SELECT CS_MZBL.BXBL") + kWhere, params, {&ratio});
  if (session.SQLCode != 0 || !ratio) return Decimal();
  // A stored 1.5 must become 0 here, or mzbxbl_is_ambiguous would take it for a row count.
  if (*ratio < Decimal() || *ratio > Decimal(1)) return Decimal();
  return *ratio;
}

bool mzbxbl_is_ambiguous(const Decimal& ratio) { return ratio > Decimal(1); }

}  // namespace zanq
