/*
 * Adds a claim's amounts to the running totals of the family row (NB_JTZH) and the person row
 * (NB_GRZH) of one year, or takes them off again. The claim type selects a list of column and
 * amount pairs for each table, and one shared builder turns such a list into a single UPDATE. The
 * family row is written first, the person row only after that succeeded. No transaction is opened
 * or ended here, so after a failure the caller has to undo a family update already made.
 */
#include "settlement/claim_accounts.h"

namespace zanq::settlement_detail {

const std::vector<AccountColumn>& FamilyColumns(long bxlx) {
  static const std::vector<AccountColumn> kOutpatient = {{"MZFYZE", ClaimAmount::kFyze},
                                                         {"MLMZFYZE", ClaimAmount::kXzshje},
                                                         {"MZBXJE", ClaimAmount::kBxje}};
  static const std::vector<AccountColumn> kInpatient = {{"ZYFYZE", ClaimAmount::kFyze},
                                                        {"MLZYFYZE", ClaimAmount::kXzshje},
                                                        {"ZYBXJE", ClaimAmount::kBxje},
                                                        {"LJZYCS", ClaimAmount::kOne}};
  static const std::vector<AccountColumn> kOther = {{"QTFYZE", ClaimAmount::kFyze},
                                                    {"QTBXJE", ClaimAmount::kBxje}};
  if (bxlx == 1) return kOutpatient;
  if (bxlx == 2) return kInpatient;
  return kOther;
}

const std::vector<AccountColumn>& PersonColumns(long bxlx) {
  static const std::vector<AccountColumn> kOutpatient = {{"MZFYZE", ClaimAmount::kFyze},
                                                         {"MLMZFYZE", ClaimAmount::kXzshje},
                                                         {"MZBXJE", ClaimAmount::kBxje},
                                                         {"MZZLCS", ClaimAmount::kOne},
                                                         {"MZMZBCJE", ClaimAmount::kYqjj}};
  static const std::vector<AccountColumn> kInpatient = {
      {"ZYFYZE", ClaimAmount::kFyze},   {"MLZYFYZE", ClaimAmount::kXzshje},
      {"ZYBXJE", ClaimAmount::kBxje},   {"ZYZLCS", ClaimAmount::kOne},
      {"MZZYBCJE", ClaimAmount::kYqjj}, {"LJZYTS", ClaimAmount::kDays}};
  // The empty list tells ApplyClaimToAccounts that this claim type has no person totals to write.
  static const std::vector<AccountColumn> kNone;
  if (bxlx == 1) return kOutpatient;
  if (bxlx == 2) return kInpatient;
  return kNone;
}

// A missing text and one that does not parse both count as 0 days.
Decimal StoredDays(const std::optional<std::string>& sjzyts) {
  if (!sjzyts) return Decimal();
  return Decimal::Parse(*sjzyts).value_or(Decimal());
}

namespace {

Decimal AmountOf(const ClaimAmounts& c, ClaimAmount a) {
  switch (a) {
    case ClaimAmount::kFyze:
      return c.fyze;
    case ClaimAmount::kXzshje:
      return c.xzshje;
    case ClaimAmount::kBxje:
      return c.bxje;
    case ClaimAmount::kYqjj:
      return c.yqjj;
    case ClaimAmount::kOne:
      // The count comes from the claim, not from a literal 1, and is negated like the money when
      // the sign is negative.
      return c.claims;
    case ClaimAmount::kDays:
      return c.days;
  }
  return Decimal();
}

// One UPDATE of the columns; `extra` is appended to the SET list.
bool Update(Transaction& session, std::string_view table, const std::vector<AccountColumn>& columns,
            const ClaimAmounts& claim, int sign, std::string_view extra,
            std::vector<Value> extra_params, std::string_view where,
            const std::vector<Value>& where_params) {
  std::string sql = "UPDATE " + std::string(table) + " SET ";
  std::vector<Value> params;
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string column(columns[i].column);
    if (i > 0) sql += ", ";
    // NULL plus a number stays NULL in SQL, hence the coalesce: an empty column with amount 120.50
    // and sign -1 becomes -120.50.
    sql += column + " = coalesce(" + column + ", 0) + ?";
    params.emplace_back(sign < 0 ? -AmountOf(claim, columns[i].amount)
                                 : AmountOf(claim, columns[i].amount));
  }
  // Parameters must be pushed in the order of their placeholders: columns, extra, condition. An
  // outpatient person update with a deduction binds 5 + 1 + 3 = 9 values.
  if (!extra.empty()) {
    sql += ", " + std::string(extra);
    for (Value& v : extra_params) params.push_back(std::move(v));
  }
  sql += " WHERE " + std::string(where);
  for (const Value& v : where_params) params.push_back(v);
  session.Execute(sql, params);
  return session.SQLCode == 0;
}

}  // namespace

int ApplyClaimToAccounts(Transaction& session, const ClaimAmounts& claim, long bxlx, int sign,
                         long year, const std::string& ickh, const std::string& grbh,
                         const Decimal* person_deduction) {
  if (!Update(session, "NB_JTZH", FamilyColumns(bxlx), claim, sign, "", {}, "ZHND = ? AND ICKH = ?",
              {year, ickh})) {
    return -1;
  }
  const std::vector<AccountColumn>& person = PersonColumns(bxlx);
  // With no columns the SET list would be malformed, so this counts as success; a deduction passed
  // in is not applied either.
  if (person.empty()) return 0;
  const bool deducts = person_deduction != nullptr;
  // The sign does not reach the deduction: an amount of 30 lowers LXZH by 30 whether the claim is
  // added or taken off.
  if (!Update(session, "NB_GRZH", person, claim, sign, deducts ? "LXZH = LXZH - ?" : "",
              deducts ? std::vector<Value>{*person_deduction} : std::vector<Value>{},
              "ZHND = ? AND ICKH = ? AND GRBH = ?", {year, ickh, grbh})) {
    return -1;
  }
  return 0;
}

}  // namespace zanq::settlement_detail
