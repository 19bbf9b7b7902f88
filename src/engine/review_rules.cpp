#include "engine/review_rules.h"

#include <array>
#include <optional>

#include "common/parameter_table.h"
#include "engine/factors_statement.h"
#include "platform/dataset/data_set.h"

namespace zanq {
namespace {

// A serial of digits goes into the rule as the number it is, as the text
// replacement puts it bare, so a rule that compares "@DJLSH" with a number
// (DJLSH = @DJLSH on a numeric column, @DJLSH > 100) fires; any other
// serial is bound as text.
Value SerialValue(const std::string& djlsh) {
  constexpr size_t kMaxDigits = 18;  // DJLSH is char(18); fits in 64 bits
  bool digits = !djlsh.empty() && djlsh.size() <= kMaxDigits;
  for (char c : djlsh) digits = digits && c >= '0' && c <= '9';
  if (!digits) return Value(djlsh);
  return Value(std::stoll(djlsh));
}

}  // namespace

int f_fysh_zd(Transaction& session, int ai_shlx, std::string& as_remsg,
              const std::string& as_djlsh) {
  if (ReadParameterDecimal(session, Param::kSsjssfqyshlc) == Decimal(2)) return 1;
  as_remsg.clear();

  Value rule;
  session.SelectInto(session.dialect().LimitRows("SELECT BCSHBH FROM NB_BCSHCZB WHERE SHLX = ?", 1),
                     {Value(ai_shlx)}, {&rule});
  if (session.SQLCode != 0 || rule.is_null()) return 1;

  std::optional<std::string> syntax;
  session.SelectInto("SELECT SYNTAX2 FROM NB_BCSHCZB WHERE SHLX = ? AND BCSHBH = ?",
                     {Value(ai_shlx), rule}, {&syntax});
  if (session.SQLCode != 0 || !syntax || syntax->empty()) return 1;

  const std::array<StatementPlaceholder, 1> placeholders{{{"@DJLSH", SerialValue(as_djlsh)}}};
  BoundStatement bound = bind_statement_placeholders(*syntax, placeholders, session.dialect());
  Result<DataSet> built = DataSet::FromSelect(session, bound.sql);
  if (!built.ok()) {
    as_remsg = built.error();
    return 0;
  }
  DataSet& rows = built.value();
  rows.Bind(&session);
  const long found = rows.Retrieve(bound.params);
  if (found < 0) {
    // A rule that fails to run must not let the registration through.
    as_remsg = rows.error();
    return 0;
  }
  if (found == 0) return 1;

  const std::string detail = rows.GetItem(1, 1).as_text();
  std::optional<std::string> message;
  session.SelectInto("SELECT RGSHTJMS FROM NB_BCSHCZB WHERE SHLX = ? AND BCSHBH = ?",
                     {Value(ai_shlx), rule}, {&message});
  if (session.SQLCode == 0) as_remsg = message.value_or(std::string()) + detail;
  return 0;
}

}  // namespace zanq
