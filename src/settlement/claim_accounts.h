#pragma once
// The account changes of a claim, from one table of columns: settlement
// adds a claim to its person's and family's totals (sign +1), cancellation
// takes the same columns off (sign -1), so the two can never count a
// different set.

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/transaction.h"
#include "platform/text/decimal.h"

namespace zanq::settlement_detail {

// What a claim brings to the totals: its amounts and counts as settled
// (or what several claims of one person and type bring together: their sums,
// and how many they are).
struct ClaimAmounts {
  Decimal fyze;                 // NB_BXJL.ZJJE
  Decimal xzshje;               // NB_BXJL.XZSHJE
  Decimal bxje;                 // NB_BXJL.BXJE
  Decimal yqjj;                 // NB_BXJL.YQJJ
  Decimal days;                 // NB_BXJL.SJZYTS as a number (NULL, or a text that is no number, 0)
  Decimal claims = Decimal(1);  // what the visit counts (ClaimAmount::kOne) add
};

// Which amount of the claim a total column counts.
enum class ClaimAmount { kFyze, kXzshje, kBxje, kYqjj, kOne, kDays };  // kOne: per claim

struct AccountColumn {
  std::string_view column;
  ClaimAmount amount;
};

// The columns of the family's NB_JTZH row and the person's NB_GRZH row that
// a claim of type `bxlx` counts in (1 outpatient, 2 inpatient, any other:
// the family's "other" pair only; the person's list is then empty).
const std::vector<AccountColumn>& FamilyColumns(long bxlx);
const std::vector<AccountColumn>& PersonColumns(long bxlx);

// Adds `sign` times the claim to the family row (ZHND = year, ICKH = ickh)
// and the person row (ZHND, ICKH, GRBH = grbh); a NULL total counts as 0.
// `person_deduction`, when set, is also taken off the person's own balance
// LXZH (a NULL balance stays NULL): the settlement's account deduction,
// which cancellation does not restore. Runs inside whatever unit of work the
// session has. 0 when every statement succeeded, else -1 (statements after
// the failing one are not run).
int ApplyClaimToAccounts(Transaction& session, const ClaimAmounts& claim, long bxlx, int sign,
                         long year, const std::string& ickh, const std::string& grbh,
                         const Decimal* person_deduction);

// The inpatient days stored with a claim (text) as a number: NULL, or a text
// that is no number, as 0.
Decimal StoredDays(const std::optional<std::string>& sjzyts);

}  // namespace zanq::settlement_detail
