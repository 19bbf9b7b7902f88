// n_account::f_getfyje: the cost sums of a registration's unsettled lines.

#include <optional>
#include <string>

#include "settlement/n_account.h"
#include "settlement/visit.h"

namespace zanq {

namespace settlement_detail {

// Keeps a failed read (nullopt) apart from a sum of zero, which of_fymx needs to abandon its unit
// of work. The column name is joined into the SQL text, so pass only fixed names.
std::optional<Decimal> UnsettledLinesSum(Transaction& session, long jzlx, const std::string& djlsh,
                                         const char* column) {
  std::optional<Decimal> sum;
  session.SelectInto(std::string("SELECT SUM(") + column + ") FROM " + TablesOfVisit(jzlx).lines +
                         " WHERE DJLSH = ? AND (BXID IS NULL OR BXID = 0)",
                     {Value(djlsh)}, {&sum});
  if (session.SQLCode == -1) return std::nullopt;
  // SUM over no rows is NULL, which becomes 0 here.
  return sum.value_or(Decimal());
}

}  // namespace settlement_detail

// A failed read also gives 0, so callers cannot tell it from no costs.
Decimal n_account::f_getfyje(int ai_jzlx, const std::string& as_djlsh, long al_fylx) {
  return settlement_detail::UnsettledLinesSum(sqlca(), ai_jzlx, as_djlsh,
                                              al_fylx == 1 ? "ZJE" : "SHJE")
      .value_or(Decimal());
}

}  // namespace zanq
