/*
 * Checks that claims and account balances move together. InstallLedger creates a log table and
 * triggers that record every inserted claim and every update of a person's or family's account
 * row, so it has to run before the work to be checked. ReplayLedger later reads that log in SEQ
 * order, charges each account change to a claim, and compares the sums with what the claim row
 * itself says it brings. Disagreements come back as breaks, and a failed read as an error. Both
 * halves build their SQL from kColumns, so the table, the triggers and the replay stay in step.
 */
#include "simulation/county_ledger.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "platform/text/decimal.h"

namespace zanq::county {
namespace {

// The account columns the ledger keeps, and which account rows have them.
struct LedgerColumn {
  const char* name;
  bool person;
  bool family;
};
// The order matters: it fixes the column order of SIM_LEDGER and of the replay's SELECT, which is
// read back by position. A column marked for both kinds is logged for person and family rows
// alike.
constexpr LedgerColumn kColumns[] = {
    {"MZFYZE", true, true},    {"MLMZFYZE", true, true}, {"MZBXJE", true, true},
    {"MZZLCS", true, false},   {"MZMZBCJE", true, false}, {"ZYFYZE", true, true},
    {"MLZYFYZE", true, true},  {"ZYBXJE", true, true},   {"ZYZLCS", true, false},
    {"MZZYBCJE", true, false}, {"LJZYTS", true, false},  {"LXZH", true, false},
    {"LJZYCS", false, true},   {"QTFYZE", false, true},  {"QTBXJE", false, true},
};

// Drops trailing blanks so that a blank-padded account number equals the same number unpadded when
// used as a map key.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The columns' "O_x, N_x" list and the trigger's "OLD.x, NEW.x" values for
// one kind of account row.
std::pair<std::string, std::string> ChangeColumns(bool person) {
  // Both lists grow in the same loop, so the n-th column always meets the n-th value in the
  // trigger's INSERT. Each item starts with a comma because the lists are appended to "KIND,
  // ACCOUNT, ZHND".
  std::string columns, values;
  for (const LedgerColumn& c : kColumns) {
    if (person ? !c.person : !c.family) continue;
    columns += std::string(", O_") + c.name + ", N_" + c.name;
    values += std::string(", OLD.") + c.name + ", NEW." + c.name;
  }
  return {columns, values};
}

Status Run(Transaction& s, const std::string& sql) {
  s.ExecuteImmediate(sql);
  if (s.SQLCode != 0) return Status::Error("installing the ledger failed: " + s.SQLErrText);
  return Status::Ok();
}

using Amounts = std::map<std::string, Decimal>;  // by column

// What a claim brings to its person's and its family's row.
struct ClaimEffect {
  // `negated_of` is empty unless the claim's remark says it cancels another claim.
  std::string bxid, djlsh, negated_of, ickh, grbh;
  Amounts person, family;
};

ClaimEffect EffectOf(const std::vector<Value>& row) {
  // BXID, DJLSH, ICKH, GRBH, BXLX, ZJJE, XZSHJE, BXJE, YQJJ, KJZHJE, SJZYTS, BZ
  ClaimEffect e;
  // Columns are read by position, so this must follow the order of the claims query in
  // ReplayLedger.
  e.bxid = row[0].as_text();
  e.djlsh = row[1].as_text();
  e.ickh = Trimmed(row[2].as_text());
  e.grbh = Trimmed(row[3].as_text());
  e.negated_of = NegatedClaimOf(row[11].as_text());
  const bool negated = !e.negated_of.empty();
  // Only counts and days are multiplied by the sign; the amounts below are taken with whatever
  // sign the row stores. A cancelling inpatient claim with SJZYTS 5 thus brings ZYZLCS -1, LJZYTS
  // -5 and LJZYCS -1.
  const Decimal sign = negated ? Decimal(-1) : Decimal(1);
  auto dec = [&](size_t i) { return row[i].as_decimal().value_or(Decimal()); };
  const int64_t bxlx = row[4].as_integer().value_or(0);
  if (bxlx != 1 && bxlx != 2) return e;  // a case-group claim of type 4 enters no account
  const std::string p = bxlx == 1 ? "MZ" : "ZY";
  for (Amounts* a : {&e.person, &e.family}) {
    (*a)[p + "FYZE"] = dec(5);
    (*a)["ML" + p + "FYZE"] = dec(6);
    (*a)[p + "BXJE"] = dec(7);
  }
  e.person[p + "ZLCS"] = sign;
  e.person["MZ" + p + "BCJE"] = dec(8);
  if (bxlx == 2) {
    e.person["LJZYTS"] = sign * Decimal::Parse(row[10].as_text()).value_or(Decimal());
    e.family["LJZYCS"] = sign;
  }
  // LXZH goes down by KJZHJE for an ordinary claim only. A cancelling claim has no LXZH entry,
  // which counts as zero, so a movement of LXZH under it is reported.
  if (!negated && !row[9].is_null()) e.person["LXZH"] = -dec(9);
  return e;
}

// "MZFYZE moved by 0.00, the claim brings 12.50" for every column where the
// changes and the claim differ; "" when they agree. LXZH is kept to two
// places by its column, so it may differ by half a fen.
std::string Differences(const Amounts& moved, const Amounts& brings) {
  // The union of both sides is needed: a column that moved without being brought, or was brought
  // without moving, is compared with zero.
  std::set<std::string> columns;
  for (const auto& [c, v] : moved) columns.insert(c);
  for (const auto& [c, v] : brings) columns.insert(c);
  const Decimal half_fen = Decimal::Parse("0.005").value_or(Decimal());
  std::string out;
  for (const std::string& c : columns) {
    auto m = moved.find(c);
    auto b = brings.find(c);
    const Decimal got = m == moved.end() ? Decimal() : m->second;
    const Decimal want = b == brings.end() ? Decimal() : b->second;
    // For LXZH, moved -3.33 against brought -3.333 differs by 0.003 and passes; a difference of
    // 0.01 does not. Other columns must match exactly.
    if (got == want || (c == "LXZH" && (got - want).Abs() <= half_fen)) continue;
    out += (out.empty() ? "" : "; ") + c + " moved by " + got.ToString(2) +
           ", the claim brings " + want.ToString(2);
  }
  return out;
}

}  // namespace

std::string NegatedClaimOf(const std::string& bz) {
  for (const auto& [prefix, suffix] : {std::pair<std::string, std::string>{"(冲补偿ID号为:",
                                                                          "作废处理)"},
                                       {"报销ID(", ")作废处理"}}) {
    // The size test demands at least one character between prefix and suffix, so an empty id is
    // not accepted and `substr` below cannot underflow.
    if (bz.size() <= prefix.size() + suffix.size() || bz.rfind(prefix, 0) != 0 ||
        bz.compare(bz.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::string id = bz.substr(prefix.size(), bz.size() - prefix.size() - suffix.size());
    // "报销ID(123)作废处理" gives "123"; an id with anything but digits falls through to the next
    // wording and finally to "".
    if (id.find_first_not_of("0123456789") == std::string::npos) return id;
  }
  return "";
}

std::vector<std::string> NegatedRemarks(const std::string& bxid) {
  // These are the two wordings NegatedClaimOf recognises; change them together.
  return {"(冲补偿ID号为:" + bxid + "作废处理)", "报销ID(" + bxid + ")作废处理"};
}

Status InstallLedger(Transaction& s, bool postgres) {
  std::string table = "CREATE TABLE SIM_LEDGER (SEQ ";
  // SEQ grows with each logged row and gives the replay its order.
  table += postgres ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
  table += ", TX BIGINT, KIND VARCHAR(1), ACCOUNT VARCHAR(20), ZHND INTEGER, BXID BIGINT";
  for (const LedgerColumn& c : kColumns) {
    table += std::string(", O_") + c.name + " DECIMAL(18, 2), N_" + c.name + " DECIMAL(18, 2)";
  }
  table += ")";
  Status st = Run(s, table);
  const auto [person_columns, person_values] = ChangeColumns(true);
  const auto [family_columns, family_values] = ChangeColumns(false);
  struct Hook {
    const char* name;
    const char* event;
    const char* table;
    std::string columns, values;
  };
  const Hook hooks[] = {
      {"sim_ledger_claim", "INSERT", "NB_BXJL", "KIND, BXID", "'C', NEW.BXID"},
      {"sim_ledger_person", "UPDATE", "NB_GRZH", "KIND, ACCOUNT, ZHND" + person_columns,
       "'P', NEW.GRBH, NEW.ZHND" + person_values},
      {"sim_ledger_family", "UPDATE", "NB_JTZH", "KIND, ACCOUNT, ZHND" + family_columns,
       "'F', NEW.ICKH, NEW.ZHND" + family_values},
  };
  for (const Hook& h : hooks) {
    // Tested before each hook, so a failed CREATE TABLE or an earlier failed trigger ends the
    // installation with that first error.
    if (!st.ok()) return st;
    if (postgres) {
      // PostgreSQL triggers call a function, so one is created per hook under the trigger's name.
      // The transaction id goes into TX because rows of concurrent transactions can interleave in
      // SEQ order. NULL is a valid result here, since the return value of an AFTER row trigger is
      // ignored.
      st = Run(s, std::string("CREATE FUNCTION ") + h.name +
                      "() RETURNS trigger AS $$ BEGIN INSERT INTO SIM_LEDGER (TX, " + h.columns +
                      ") VALUES (txid_current(), " + h.values +
                      "); RETURN NULL; END $$ LANGUAGE plpgsql");
      if (st.ok()) {
        st = Run(s, std::string("CREATE TRIGGER ") + h.name + " AFTER " + h.event + " ON " +
                        h.table + " FOR EACH ROW EXECUTE FUNCTION " + h.name + "()");
      }
    } else {
      // TX is left out and stays null, which tells the replay to go by row order instead.
      st = Run(s, std::string("CREATE TRIGGER ") + h.name + " AFTER " + h.event + " ON " +
                      h.table + " BEGIN INSERT INTO SIM_LEDGER (" + h.columns + ") VALUES (" +
                      h.values + "); END");
    }
  }
  return st;
}

LedgerReplay ReplayLedger(Transaction& s, const County& county) {
  LedgerReplay out;
  std::string select = "SELECT SEQ, TX, KIND, ACCOUNT, ZHND, BXID";
  for (const LedgerColumn& c : kColumns) select += std::string(", O_") + c.name + ", N_" + c.name;
  Result<RowSet> ledger = s.Query(select + " FROM SIM_LEDGER ORDER BY SEQ");
  Result<RowSet> claims = s.Query(
      "SELECT BXID, DJLSH, ICKH, GRBH, BXLX, ZJJE, XZSHJE, BXJE, YQJJ, KJZHJE, SJZYTS, BZ, "
      "ZHND, BXZT FROM NB_BXJL");
  if (!ledger.ok() || !claims.ok()) {
    out.error = "the ledger cannot be read: " +
                (!ledger.ok() ? ledger.status().message() : claims.status().message());
    return out;
  }
  // The map points into `claims->rows`, so `claims` must stay alive and unmodified while it is
  // used.
  std::map<std::string, const std::vector<Value>*> claim_rows;
  for (const std::vector<Value>& row : claims->rows) claim_rows[row[0].as_text()] = &row;

  // Replay: each account change goes to the claim its unit of work wrote.
  // (kind, account) -> moved amounts, by claim.
  using Account = std::pair<std::string, std::string>;
  std::map<std::string, std::map<Account, Amounts>> moved;
  std::vector<std::pair<long long, std::string>> claim_order;  // (seq, bxid)
  std::map<std::string, std::string> last_claim_of_tx;
  std::string last_claim;
  for (const std::vector<Value>& row : ledger->rows) {
    const long long seq = row[0].as_integer().value_or(0);
    const std::string tx = row[1].is_null() ? "" : row[1].as_text();
    const std::string kind = row[2].as_text();
    if (kind == "C") {
      const std::string bxid = row[5].as_text();
      // Remembered both per transaction and overall. A claim's row must be logged before its
      // account changes, or those changes are charged to an earlier claim or to none.
      last_claim_of_tx[tx] = last_claim = bxid;
      claim_order.push_back({seq, bxid});
      continue;
    }
    ++out.checks;
    Amounts delta;
    bool changed = false;
    size_t i = 6;
    for (const LedgerColumn& c : kColumns) {
      // Both values are consumed before the kind is tested; skipping first would shift every later
      // column. MZFYZE sits at 6 and 7, MLMZFYZE at 8 and 9.
      const Value& before = row[i++];
      const Value& after = row[i++];
      if (kind == "P" ? !c.person : !c.family) continue;
      // A null amount counts as zero.
      Decimal d = after.as_decimal().value_or(Decimal()) - before.as_decimal().value_or(Decimal());
      if (d != Decimal()) {
        delta[c.name] = d;
        changed = true;
      }
    }
    // An update that left all amounts as they were counts as a check but is charged to no claim.
    if (!changed) continue;
    const std::string account = Trimmed(row[3].as_text());
    std::string claim = last_claim;
    if (!tx.empty()) {
      auto of_tx = last_claim_of_tx.find(tx);
      claim = of_tx == last_claim_of_tx.end() ? "" : of_tx->second;
    }
    if (claim.empty()) {
      out.breaks.push_back({seq, "", "", "",
                            std::string(kind == "P" ? "person " : "family ") + account +
                                " changed in a unit of work that wrote no claim: " +
                                Differences(delta, {})});
      continue;
    }
    // Several updates of one account under the same claim add up, so only their net movement is
    // compared.
    Amounts& sum = moved[claim][{kind, account}];
    for (const auto& [c, d] : delta) sum[c] += d;
  }

  // Each claim's changes against what it brings.
  for (const auto& [seq, bxid] : claim_order) {
    auto it = claim_rows.find(bxid);
    if (it == claim_rows.end()) continue;  // a claim row since removed: the claim checks report it
    const std::vector<Value>& row = *it->second;
    ++out.checks;
    // Only claims of the county's year with BXZT 4 are compared; a null BXZT is skipped too.
    if (row[12].as_integer().value_or(0) != county.year || row[13].as_integer() != 4) continue;
    ClaimEffect e = EffectOf(row);
    // A copy, since accounts are erased from it below. A claim that moved nothing gets an empty
    // map and is still compared, so missing changes are reported.
    std::map<Account, Amounts> made = moved[bxid];
    std::string wrong;
    for (const auto& [account, brings] :
         {std::pair{Account{"P", e.grbh}, e.person}, std::pair{Account{"F", e.ickh}, e.family}}) {
      if (std::string d = Differences(made[account], brings); !d.empty()) {
        wrong += (wrong.empty() ? "" : "; ") +
                 std::string(account.first == "P" ? "person " : "family ") + account.second +
                 ": " + d;
      }
      // What remains after both expected accounts are removed are accounts the claim had no
      // business with, and any net movement there is a break.
      made.erase(account);
    }
    for (const auto& [account, amounts] : made) {
      if (std::string d = Differences(amounts, {}); !d.empty()) {
        wrong += (wrong.empty() ? "" : "; ") + std::string("also changed ") +
                 (account.first == "P" ? "person " : "family ") + account.second + ": " + d;
      }
    }
    if (!wrong.empty()) out.breaks.push_back({seq, bxid, e.djlsh, e.negated_of, wrong});
  }
  // Changes without a claim were collected first and claim breaks after them; sorting by SEQ
  // merges the two into the order of the log.
  std::sort(out.breaks.begin(), out.breaks.end(),
            [](const LedgerBreak& a, const LedgerBreak& b) { return a.seq < b.seq; });
  return out;
}

}  // namespace zanq::county
