#pragma once
// Claim values in statements that the scheme's administrators wrote.
//
// Factor value statements (NB_BCFAXGYSB.XGYS_QZSQL1/2) and review rules
// (NB_BCSHCZB.SYNTAX2) are select texts kept in the database. They name the
// claim they run for through placeholders such as "@grbh" or "@DJLSH", which
// the administrators place either bare (grbh = @grbh) or inside a text
// literal (grbh = '@grbh', xmmc like '%@grbh%'). The statement itself is run
// as written; the claim's values are put in so that they can never change
// what the statement does:
//
//   inside a '...' literal   the value's text with the dialect's quoting
//                            (quotes doubled), so the literal stays a literal
//   inside "..." or [...]    the value with that closing character doubled
//   bare text value          a '?' parameter, bound to the value
//   bare whole number        its digits (a number cannot carry SQL)
//   inside a comment         nothing: the placeholder stays (it has no effect)
//
// A '?' the administrators wrote themselves (outside literals and comments)
// is kept and bound NULL, so the parameters stay in placeholder order.
// Placeholders are matched exactly (case-sensitive), every occurrence, and
// the inserted values are never searched again.
// Thread rules: pure function.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/dialect.h"
#include "platform/db/value.h"

namespace zanq {

struct StatementPlaceholder {
  std::string_view text;  // e.g. "@grbh"
  Value value;            // an integer value is pasted as digits; others bound
};

struct BoundStatement {
  std::string sql;            // the statement with '?' where values are bound
  std::vector<Value> params;  // in placeholder order
};

// Puts the claim values into `statement`. When several placeholders match
// at the same position the first one listed wins.
BoundStatement bind_statement_placeholders(std::string_view statement,
                                           std::span<const StatementPlaceholder> placeholders,
                                           const Dialect& dialect);

}  // namespace zanq
