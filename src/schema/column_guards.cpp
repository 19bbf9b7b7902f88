#include "schema/column_guards.h"

#include <string_view>

namespace zanq::schema {
namespace {

// Identity columns get no guard, whatever their kind.
bool IsWidthText(const ColumnDef& c) {
  return (c.kind == ColumnKind::kVarchar || c.kind == ColumnKind::kChar) && !c.identity;
}

bool IsDecimal(const ColumnDef& c) { return c.kind == ColumnKind::kDecimal && !c.identity; }

// The width the dialect declares for a text column (a missing width is one
// character, as Dialect::ColumnType writes it).
int Width(const ColumnDef& c) { return c.length > 0 ? c.length : 1; }
// A decimal without a length counts as 18 digits, and a missing scale as 0.
int Precision(const ColumnDef& c) { return c.length > 0 ? c.length : 18; }
int Scale(const ColumnDef& c) { return c.scale > 0 ? c.scale : 0; }

// Doubles each single quote so the text stays one SQL literal: a'b becomes 'a''b'.
std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') out += '\'';
    out += ch;
  }
  return out + "'";
}

std::string Label(const TableDef& t, const ColumnDef& c) {
  return Quoted(std::string(t.name) + "." + std::string(c.name));
}

std::string FitText(const TableDef& t, const ColumnDef& c) {
  return "zanq_fit_text(NEW." + std::string(c.name) + ", " + std::to_string(Width(c)) + ", " +
         Label(t, c) + ")";
}

// `of` is put before the column name: "NEW." in a trigger's condition, empty in the SET list,
// where the bare name means the row being updated. For column c of table t with length 10 and
// scale 2, "NEW." gives zanq_fit_decimal(NEW.c, 10, 2, 't.c').
std::string FitDecimal(const TableDef& t, const ColumnDef& c, std::string_view of) {
  return "zanq_fit_decimal(" + std::string(of) + std::string(c.name) + ", " +
         std::to_string(Precision(c)) + ", " + std::to_string(Scale(c)) + ", " + Label(t, c) + ")";
}

// Besides returning the start of the statement, this stores the trigger's bare name in `name`; the
// database prefix appears only in the SQL.
std::string TriggerHead(const TableDef& t, std::string_view suffix, std::string_view when,
                        std::string* name) {
  *name = "ZG_" + std::string(t.name) + "_" + std::string(suffix);
  // A trigger lives in its table's database and names the table bare.
  std::string qualified = t.in_log_database ? "zudu_zez." + *name : *name;
  return "CREATE TRIGGER IF NOT EXISTS " + qualified + " " + std::string(when) + " ON " +
         std::string(t.name);
}

std::string JoinList(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const std::string& s : items) {
    if (!out.empty()) out += sep;
    out += s;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> SqliteTriggers(const TableDef& t) {
  std::vector<std::string> text_names, text_fits, dec_names, dec_sets, dec_changed;
  for (const ColumnDef& c : t.columns) {
    if (IsWidthText(c)) {
      text_names.emplace_back(c.name);
      text_fits.push_back(FitText(t, c));
    } else if (IsDecimal(c)) {
      dec_names.emplace_back(c.name);
      dec_sets.push_back(std::string(c.name) + " = " + FitDecimal(t, c, ""));
      dec_changed.push_back("NEW." + std::string(c.name) + " IS NOT " + FitDecimal(t, c, "NEW."));
    }
  }
  std::vector<std::pair<std::string, std::string>> out;
  std::string name;
  if (!text_fits.empty()) {
    const std::string body = " BEGIN SELECT " + JoinList(text_fits, ", ") + "; END";
    std::string sql = TriggerHead(t, "TI", "BEFORE INSERT", &name) + body;
    out.emplace_back(std::move(sql), name);
    sql = TriggerHead(t, "TU", "BEFORE UPDATE OF " + JoinList(text_names, ", "), &name) + body;
    out.emplace_back(std::move(sql), name);
  }
  if (!dec_sets.empty()) {
    // Rounded in place once the row is there (SQLite lets no trigger change
    // the row being written); the condition keeps rows already rounded, and
    // the update the insert trigger makes, from being written again.
    const std::string body = " FOR EACH ROW WHEN " + JoinList(dec_changed, " OR ") +
                             " BEGIN UPDATE " + std::string(t.name) + " SET " +
                             JoinList(dec_sets, ", ") + " WHERE rowid = NEW.rowid; END";
    std::string sql = TriggerHead(t, "DI", "AFTER INSERT", &name) + body;
    out.emplace_back(std::move(sql), name);
    // An update rounds the columns it writes, each by a trigger of its own:
    // a statement that writes one amount of a wide row checks that amount,
    // not every amount of the row (the others were rounded when written).
    for (size_t i = 0; i < dec_names.size(); ++i) {
      sql = TriggerHead(t, "DU_" + dec_names[i], "AFTER UPDATE OF " + dec_names[i], &name) +
            " FOR EACH ROW WHEN " + dec_changed[i] + " BEGIN UPDATE " + std::string(t.name) +
            " SET " + dec_sets[i] + " WHERE rowid = NEW.rowid; END";
      out.emplace_back(std::move(sql), name);
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> ColumnCheckConstraints(const TableDef& t, const Dialect& d) {
  std::vector<std::string> out;
  if (d.kind() != DialectKind::kPostgres) return out;
  for (const ColumnDef& c : t.columns) {
    if (!IsWidthText(c)) continue;
    // Width counts GBK bytes, not characters: with width 4, two Chinese characters of two bytes
    // each pass and three, at 6 bytes, fail. A NULL passes, as a check constraint rejects only a
    // false result.
    out.push_back("CONSTRAINT CK_" + std::string(t.name) + "_" + std::string(c.name) +
                  " CHECK (octet_length(convert_to(" + std::string(c.name) +
                  ", 'GBK')) <= " + std::to_string(Width(c)) + ")");
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ColumnGuardSql(const TableDef& t,
                                                                const Dialect& d) {
  if (d.kind() != DialectKind::kSqlite) return {};
  return SqliteTriggers(t);
}

}  // namespace zanq::schema
