/*
 * Compares the database with the requests that the clients journaled and records every
 * disagreement it finds as a violation. ReadJournals joins the clients' tab-separated files into
 * entries, completing each sent request with its answer and transport lines. Audit then has one
 * Auditor run its checks in turn over a single transaction, adding to one shared result. The
 * checks recompute account totals from claims, run queries that should return no rows, and look up
 * the effect of acknowledged requests. RegistrationKeys produces keys in the form in which the
 * card check looks up earlier registrations.
 */
#include "simulation/county_auditor.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/text/decimal.h"
#include "simulation/county_ledger.h"

namespace zanq::county {
namespace {


// Splits a journal line at its tabs and keeps empty fields, since fields are addressed by
// position.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) out.push_back(field);
  // getline yields nothing after a final tab, so the last empty field is added by hand. A line of
  // A, 3, 1, an empty field and an empty message would otherwise have four fields, and
  // ReadJournals would ignore the answer.
  if (!line.empty() && line.back() == '\t') out.push_back("");
  return out;
}

// Holds references to the session, county, journal and round rules, so these must outlive it.
// Results gather in result_, which Run moves out; use one Auditor per audit.
class Auditor {
 public:
  Auditor(Transaction& s, const County& county, const std::vector<JournalEntry>& journal,
          const RoundRules& round)
      : s_(s), county_(county), journal_(journal), round_(round) {}

  // No check reads what another has found, so the order affects just the order of the violations,
  // and a failing check does not hide the ones after it.
  AuditResult Run() {
    AccountTotals();
    Ledger();
    Deposits();
    Cards();
    ClaimPairs();
    Invoices();
    ClaimHospitals();
    ClaimsWhole();
    OpenHeaders();
    Acknowledged();
    return std::move(result_);
  }

 private:
  // Records a violation and lets the audit go on. The registrations and claims involved are kept
  // beside the text, and stay empty when the finding cannot be tied to one.
  void Fail(std::string what, std::vector<std::string> djids = {},
            std::vector<std::string> bxids = {}) {
    result_.violations.push_back({std::move(what), std::move(djids), std::move(bxids)});
  }

  // Rows of a check query; a query that cannot run is itself a violation.
  std::vector<std::vector<Value>> Rows(const std::string& what, const std::string& sql,
                                       const std::vector<Value>& params = {}) {
    // Counted before the query runs, so a check that cannot run is included in the number too.
    ++result_.checks;
    Result<RowSet> rows = s_.Query(sql, params);
    if (!rows.ok()) {
      Fail(what + ": the check cannot run: " + rows.status().message());
      // Callers see a failed query as no rows. Those that read a count must therefore test for
      // empty before they touch rows[0].
      return {};
    }
    return std::move(rows->rows);
  }

  // Each row names a registration (column 0) and, when given, a claim.
  void NoRows(const std::string& what, const std::string& sql, bool has_bxid) {
    // The query is written to select offenders, so an empty result means the rule holds. All
    // columns are joined into the message.
    for (const std::vector<Value>& row : Rows(what, sql)) {
      std::vector<std::string> bxids;
      // Pass has_bxid only if column 1 is a claim number. ClaimPairs selects a count there and
      // passes false, so that the count is not reported as a claim.
      if (has_bxid && row.size() > 1) bxids.push_back(row[1].as_text());
      std::string detail;
      for (const Value& v : row) detail += (detail.empty() ? "" : ", ") + v.as_text();
      Fail(what + " (" + detail + ")", {row[0].as_text()}, bxids);
    }
  }

  // Expected totals of one account, keyed by column name. Reading an absent column creates a zero,
  // which is the right expectation for an account without claims.
  struct Sums {
    std::map<std::string, Decimal> column;
    std::vector<std::string> djids;  // the registrations of the claims summed
  };

  // Rebuilds the person and family totals from the year's claims, then compares them with the
  // account rows. Cancelled claims and their negated copies are both read, so that a refunded pair
  // has to cancel out.
  void AccountTotals() {
    std::map<std::string, Sums> person, family;  // by GRBH / ICKH
    // The account deductions of each person in the order they were made;
    // each one leaves LXZH rounded to its column's two places.
    std::map<std::string, std::vector<Decimal>> deducted;
    for (const std::vector<Value>& row :
         Rows("claims of the year",
              "SELECT ICKH, GRBH, BXLX, ZJJE, XZSHJE, BXJE, YQJJ, KJZHJE, SJZYTS, BZ, DJLSH FROM "
              "NB_BXJL "
              "WHERE ZHND = ? AND BXZT = 4 AND BXLX IN (1, 2) ORDER BY BXID",
              {county_.year})) {
      // The copy is recognised by its remark. Amounts are added as stored, so a copy must hold
      // negative ones: 300.50 and -300.50 give 0. Visit and day counts are multiplied by the sign
      // here instead.
      const bool negated = !NegatedClaimOf(row[9].as_text()).empty();
      const Decimal sign = negated ? Decimal(-1) : Decimal(1);
      // The prefix builds the account column names: with "MZ", "FYZE" becomes MZFYZE and MLMZFYZE,
      // and the person's YQJJ total becomes MZMZBCJE.
      const std::string p = row[2].as_integer() == 1 ? "MZ" : "ZY";
      // A NULL amount counts as zero.
      auto dec = [&](size_t i) { return row[i].as_decimal().value_or(Decimal()); };
      Sums& ps = person[row[1].as_text()];
      Sums& fs = family[row[0].as_text()];
      ps.djids.push_back(row[10].as_text());
      fs.djids.push_back(row[10].as_text());
      // Cost, XZSHJE and compensation go to both accounts; the visit count and the YQJJ total
      // below go to the person alone.
      for (Sums* s : {&ps, &fs}) {
        s->column[p + "FYZE"] += dec(3);
        s->column["ML" + p + "FYZE"] += dec(4);
        s->column[p + "BXJE"] += dec(5);
      }
      ps.column[p + "ZLCS"] += sign;
      ps.column["MZ" + p + "BCJE"] += dec(6);
      // Inpatient claims split their counters: the days go to the person, the number of stays to
      // the family. SJZYTS is parsed from text, and a value that is no number adds nothing.
      if (p == "ZY") {
        ps.column["LJZYTS"] += sign * Decimal::Parse(row[8].as_text()).value_or(Decimal());
        fs.column["LJZYCS"] += sign;
      }
      // Negated copies are left out, so a refund is not expected to give a deduction back. NULL
      // deductions are left out as well, because the number of entries sets the rounding slack
      // used later.
      if (!negated && !row[7].is_null()) deducted[row[1].as_text()].push_back(dec(7));
    }
    // The order of these names fixes the positions in the SELECT: columns[i] is read from row[i +
    // 1], after the key.
    const std::vector<std::string> person_columns = {"MZFYZE",   "MLMZFYZE", "MZBXJE",   "MZZLCS",
                                                     "MZMZBCJE", "ZYFYZE",   "MLZYFYZE", "ZYBXJE",
                                                     "ZYZLCS",   "MZZYBCJE", "LJZYTS"};
    // A case-group claim of type 4 is paid outside the accounts: the
    // family's "other" pair stays as it was.
    const std::vector<std::string> family_columns = {"MZFYZE", "MLMZFYZE", "MZBXJE",
                                                     "ZYFYZE", "MLZYFYZE", "ZYBXJE",
                                                     "LJZYCS", "QTFYZE",   "QTBXJE"};
    // Compares account rows with the expected sums, column by column and without tolerance. The
    // person's balance follows its own rule, because rounding enters there.
    auto compare = [&](const char* what, const std::string& sql,
                       const std::vector<std::string>& columns,
                       std::map<std::string, Sums>& expected, bool is_person) {
      for (const std::vector<Value>& row : Rows(what, sql, {county_.year})) {
        const std::string key = row[0].as_text();
        for (size_t i = 0; i < columns.size(); ++i) {
          Decimal actual = row[i + 1].as_decimal().value_or(Decimal());
          Decimal want = expected[key].column[columns[i]];
          if (actual != want) {
            Fail(std::string(what) + " " + key + " " + columns[i] + " is " + actual.ToString() +
                     ", its claims sum to " + want.ToString(),
                 expected[key].djids);
          }
        }
        if (is_person) {
          // A person without a recorded start balance begins at zero.
          auto start = county_.start_balance.find(key);
          // Each deduction leaves the balance rounded to its two places, so
          // the balance may differ from the exact start less the deductions
          // by half a fen per deduction; settlements of one person at two
          // hospitals at once may deduct in either order, which can move a
          // tie, so the fold in claim order is not always the one made.
          const Decimal begin = start == county_.start_balance.end() ? Decimal() : start->second;
          // Two folds are kept: want rounds after each deduction, exact does not. From 500 with
          // two deductions of 1.004, want goes to 499.00 and 498.00 while exact ends at 497.992.
          Decimal want = begin, exact = begin;
          for (const Decimal& d : deducted[key]) {
            want = (want - d).Round(2);
            exact -= d;
          }
          Decimal actual = row[columns.size() + 1].as_decimal().value_or(Decimal());
          // Half a cent of the two-place column per deduction: two deductions allow 0.01, which
          // covers the 0.008 between the folds above. Without deductions the slack is zero and the
          // balance must equal its start.
          const Decimal slack = Decimal::Parse("0.005").value_or(Decimal()) *
                                Decimal(static_cast<int64_t>(deducted[key].size()));
          if (actual != want && (actual - exact).Abs() > slack) {
            Fail(std::string(what) + " " + key + " LXZH is " + actual.ToString() +
                     ", its start less the deductions is " + want.ToString(),
                 expected[key].djids);
          }
        }
      }
    };
    // Built from the same list that compare walks, so query and positions cannot drift apart. LXZH
    // is appended last, where compare reads it for a person.
    std::string cols;
    for (const std::string& c : person_columns) cols += ", " + c;
    compare("person", "SELECT GRBH" + cols + ", LXZH FROM NB_GRZH WHERE ZHND = ?", person_columns,
            person, true);
    // Without the clear, the person's columns would stay in front and shift every family position.
    cols.clear();
    for (const std::string& c : family_columns) cols += ", " + c;
    compare("family", "SELECT ICKH" + cols + " FROM NB_JTZH WHERE ZHND = ?", family_columns, family,
            false);
  }

  // The request that wrote a claim: its acknowledged settlement (or, for a
  // negated copy, refund), else one of its registration (or claim) that got
  // no answer; nullptr when none names it.
  const JournalEntry* RequestOf(const LedgerBreak& b) {
    // Remembered as second choice while the search goes on, since an acknowledged request further
    // down is the better match. The returned pointer refers into the journal.
    const JournalEntry* unanswered = nullptr;
    for (const JournalEntry& e : journal_) {
      // Tagged entries are hostile requests and are not considered as the writer of a claim.
      if (!e.tag.empty()) continue;
      const bool refund = e.command == "ReSaveFybx_Zan" || e.command == "ReSaveFybx_Drgs";
      const bool settle = e.command == "FybxJs_Zan" || e.command == "FybxJs_Drgs";
      // A negated copy is traced by the claim it cancels, any other claim by its registration.
      if (!b.negated_of.empty() ? refund && e.bxid == b.negated_of : settle && e.djid == b.djlsh) {
        // A settlement must also have answered with this very claim number, as one registration
        // may have several settlement requests in the journal.
        if (e.answered && e.code == "1" && (refund || e.answer_bxid == b.bxid)) return &e;
        if (!e.answered && !unanswered) unanswered = &e;
      }
    }
    return unanswered;
  }

  // Replays the ledger to find the point where the totals first went wrong, which AccountTotals
  // cannot tell from end sums. A replay that fails is reported once and ends this check.
  void Ledger() {
    LedgerReplay replay = ReplayLedger(s_, county_);
    result_.checks += replay.checks;
    if (!replay.error.empty()) {
      Fail(replay.error);
      return;
    }
    if (replay.breaks.empty()) return;
    // Only the first break is described, since later ones may follow from it; their number is
    // given in the message.
    const LedgerBreak& first = replay.breaks.front();
    std::string where = "a unit of work without a claim (ledger row " +
                        std::to_string(first.seq) + ")";
    // The description gets more exact as more is known: a ledger row without a claim, then a claim
    // no journaled request accounts for, then the client and request that wrote it.
    if (!first.bxid.empty()) {
      const std::string claim = (first.negated_of.empty() ? "claim " : "negated copy ") +
                                first.bxid +
                                (first.negated_of.empty() ? "" : " of claim " + first.negated_of);
      where = claim + ", written by no request of the journal";
      if (const JournalEntry* e = RequestOf(first)) {
        where = "client " + std::to_string(e->client) + " request " + std::to_string(e->seq) +
                " (" + e->command + " djid=" + e->djid + " bxid=" + e->bxid + " -> " +
                (e->answered ? e->code + " " + e->answer_bxid : "no answer") + "), which wrote " +
                claim;
      }
    }
    Fail("the account totals first went wrong after " + where + ": " + first.what + " (" +
             std::to_string(replay.breaks.size()) + " claims or changes in all)",
         {first.djlsh}, {first.bxid, first.negated_of});
  }

  // Checks deposits from two sides: the stored rows against the families' dues, then the journal's
  // acknowledged registrations and cancellations against the stored rows.
  void Deposits() {
    const long next_year = county_.year + 1;
    // The county has one account year: each member's standard is that
    // year's.
    std::map<std::string, Decimal> dues, subsidised;
    // A family's dues are the sum over its members, each taking the rate for their HSX and account
    // year. Missing rates count as zero.
    for (const std::vector<Value>& row :
         Rows("family dues",
              "SELECT g.ICKH, sum(coalesce(c.GRJN, 0)), sum(coalesce(c.BZJN, 0)) FROM NB_GRZH g "
              "JOIN CS_CJBZ_GR c ON c.HSX = g.HSX AND c.ND = g.ZHND GROUP BY g.ICKH")) {
      dues[row[0].as_text()] = row[1].as_decimal().value_or(Decimal());
      subsidised[row[0].as_text()] = row[2].as_decimal().value_or(Decimal());
    }
    for (const std::vector<Value>& row :
         Rows("deposits' dues", "SELECT JFDJID, JTBH, YCZJE, YCZJE_ZZ, BXID FROM NB_GDCZJFD")) {
      const std::string family = row[1].as_text();
      // A NULL becomes -1 so that it cannot pass for dues of zero.
      const Decimal due = row[2].as_decimal().value_or(Decimal(-1));
      const Decimal zz = row[3].as_decimal().value_or(Decimal(-1));
      if (due != dues[family] || zz != subsidised[family]) {
        Fail("deposit " + row[0].as_text() + " records dues of " + due.ToString() + " and " +
                 zz.ToString() + " subsidised; family " + family + " owes " +
                 dues[family].ToString() + " and " + subsidised[family].ToString(),
             {}, {row[4].as_text()});
      }
    }
    // Counts deposits in state 1 only, so cancelled ones free their share. With dues of 400,
    // deposits of 250 and 200 come to 450 and are reported.
    for (const std::vector<Value>& row :
         Rows("deposits paid", "SELECT JTBH, ND, sum(JFJE) FROM NB_GDCZJFD WHERE DJZT = 1 "
                               "GROUP BY JTBH, ND")) {
      const Decimal paid = row[2].as_decimal().value_or(Decimal());
      if (paid > dues[row[0].as_text()]) {
        Fail("family " + row[0].as_text() + " has deposits of " + paid.ToString() + " for " +
             row[1].as_text() + ", more than its dues of " + dues[row[0].as_text()].ToString());
      }
    }
    NoRows("deposit that is not a positive payment of the next year by a member of the family",
           "SELECT d.BXID, d.JFDJID, d.JTBH, d.GRBH, d.JFJE, d.ND, d.DJZT FROM NB_GDCZJFD d "
           "WHERE d.JFJE <= 0 OR d.ND <> " + std::to_string(next_year) +
               " OR d.JFLX <> 1 OR d.DJZT NOT IN (1, 5) OR NOT EXISTS (SELECT 1 FROM NB_GRZH g "
               "WHERE g.ICKH = d.JTBH AND g.GRBH = d.GRBH)",
           false);
    NoRows("deposit of another hospital than its claim's",
           "SELECT d.BXID, d.JFDJID, d.JGMC, b.JGMC FROM NB_GDCZJFD d JOIN NB_BXJL2 b "
           "ON b.BXID = d.BXID WHERE b.JGMC <> d.JGMC",
           false);
    for (const JournalEntry& e : journal_) {
      // Only ordinary requests answered with code 1 promise a row; refusals and hostile requests
      // are skipped here.
      if (e.command != "Gdczdj_Zan" || !e.tag.empty() || e.code != "1") continue;
      const std::string where = "client " + std::to_string(e.client) + " request " +
                                std::to_string(e.seq) + " (Gdczdj_Zan)";
      // Clients map to hospitals by index, wrapping round: with 8 hospitals, client 9 acts for
      // index 1. This has to agree with how the clients were started.
      const std::string hospital = county_.hospitals[e.client % county_.hospitals.size()].yybh;
      // A key missing from the journaled details reads as empty text.
      auto detail = [&](const char* key) {
        auto it = e.detail.find(key);
        return it == e.detail.end() ? std::string() : it->second;
      };
      if (detail("czlx") == "1") {
        // An answer whose sum cannot be read becomes -1 and fails the positive-sum test below.
        const Decimal sum = Decimal::Parse(e.sum).value_or(Decimal(-1));
        if (sum == Decimal() && e.jfdjid == "0") continue;  // nothing was due
        std::vector<std::vector<Value>> rows =
            Rows("acknowledged deposit",
                 "SELECT count(*) FROM NB_GDCZJFD WHERE JFDJID = ? AND JFJE = ? AND JGMC = ? "
                 "AND GRBH = ? AND BXID = ?",
                 {Value(e.jfdjid), Value(sum), Value(hospital), Value(detail("grbh")),
                  Value(e.bxid)});
        // The service may register less than was asked but not more: 150 for a request of 200
        // passes, 250 does not.
        const Decimal asked = Decimal::Parse(detail("czje")).value_or(Decimal());
        if (rows.empty() || rows[0][0].as_integer() != 1 || sum <= Decimal() || sum > asked) {
          Fail(where + ": acknowledged deposit " + e.jfdjid + " of " + e.sum + " (" +
                   detail("czje") + " asked) is not registered once as answered",
               {}, {e.bxid});
        }
      } else {
        // Cancelling keeps the deposit row, so the check looks for it in state 5, with a
        // cancellation date, at the client's own hospital.
        std::vector<std::vector<Value>> rows =
            Rows("acknowledged deposit cancellation",
                 "SELECT count(*) FROM NB_GDCZJFD WHERE JFDJID = ? AND DJZT = 5 AND JGMC = ? "
                 "AND ZFRQ IS NOT NULL",
                 {Value(detail("jfdjid")), Value(hospital)});
        if (rows.empty() || rows[0][0].as_integer() != 1) {
          Fail(where + ": acknowledged cancellation of deposit " + detail("jfdjid") +
                   " has not cancelled it",
               {}, {e.bxid});
        }
      }
    }
  }

  // Checks registrations against three card rules: a personal card serves its holder alone, a
  // frozen family has no registrations, and in card mode 1 the person's own account decides.
  void Cards() {
    for (const auto& [card, holder] : county_.personal_cards) {
      for (const char* info : {"NB_MZZLINFO", "NB_ZYZLINFO"}) {
        for (const std::vector<Value>& row :
             Rows("registrations of a personal card",
                  std::string("SELECT DJLSH, GRBH FROM ") + info + " WHERE ICKH = ? AND GRBH <> ?",
                  {Value(card), Value(holder)})) {
          Fail("registration " + row[0].as_text() + " of personal card " + card +
                   " is for person " + row[1].as_text() + ", not the card's " + holder,
               {row[0].as_text()});
        }
      }
    }
    if (round_.card_mode == 1) {
      const std::set<std::string> frozen(county_.frozen_persons.begin(),
                                         county_.frozen_persons.end());
      for (const auto& [info, kind] : {std::pair{"NB_MZZLINFO", "MZ:"}, {"NB_ZYZLINFO", "ZY:"}}) {
        for (const std::vector<Value>& row :
             Rows("registrations while each person's account decides",
                  std::string("SELECT DJLSH, ICKH, GRBH FROM ") + info)) {
          // The mode can differ between rounds, so registrations listed in round_.earlier are
          // exempt. The prefix keeps equal serials of the two tables apart.
          if (round_.earlier.count(kind + row[0].as_text()) > 0) continue;
          const bool personal = county_.personal_cards.count(row[1].as_text()) > 0;
          // In this mode a household card is wrong whoever uses it, and a personal card is wrong
          // when its holder's account is frozen.
          if (!personal || frozen.count(row[2].as_text()) > 0) {
            Fail("registration " + row[0].as_text() + " of person " + row[2].as_text() +
                     " while each person's own account decides (KZMS 1), with " +
                     (personal ? "a frozen account of their own" : "a household card"),
                 {row[0].as_text()});
          }
        }
      }
    }
    // This rule does not depend on the card mode, and earlier registrations are not exempt from
    // it.
    for (const std::string& card : county_.frozen_families) {
      for (const char* info : {"NB_MZZLINFO", "NB_ZYZLINFO"}) {
        for (const std::vector<Value>& row :
             Rows("registrations of a frozen family",
                  std::string("SELECT DJLSH FROM ") + info + " WHERE ICKH = ?", {Value(card)})) {
          Fail("registration " + row[0].as_text() + " of family " + card +
                   ", whose account is frozen",
               {row[0].as_text()});
        }
      }
    }
  }

  // A live claim has status 4 and a GLZF of NULL or 0, and a registration may have one at most.
  // Cancelled claims are then matched with their copies in both directions.
  void ClaimPairs() {
    NoRows("registration with two live claims",
           "SELECT DJLSH, count(*) FROM NB_BXJL WHERE BXZT = 4 AND coalesce(GLZF, 0) = 0 "
           "GROUP BY DJLSH HAVING count(*) > 1",
           false);
    // Cancelled claims and their copies, paired by the copy's remark.
    std::map<std::string, std::string> cancelled;  // BXID -> DJLSH
    std::map<std::string, int> copies;             // cancelled BXID -> copies
    for (const std::vector<Value>& row :
         Rows("cancelled claims", "SELECT BXID, DJLSH, BZ FROM NB_BXJL WHERE GLZF = 1")) {
      // A cancelled claim and its copy both carry GLZF 1. The remark tells them apart: a copy
      // names the claim it negates.
      if (std::string id = NegatedClaimOf(row[2].as_text()); !id.empty()) {
        ++copies[id];
      } else {
        cancelled[row[0].as_text()] = row[1].as_text();
      }
    }
    for (const auto& [bxid, djlsh] : cancelled) {
      // Indexing adds a zero entry for a claim without a copy. The n > 0 test in the next loop
      // keeps those entries from being reported a second time.
      if (copies[bxid] != 1) {
        Fail("cancelled claim " + bxid + " has " + std::to_string(copies[bxid]) + " negated copies",
             {djlsh}, {bxid});
      }
    }
    for (const auto& [bxid, n] : copies) {
      if (n > 0 && cancelled.count(bxid) == 0) {
        Fail("negated copy of claim " + bxid + ", which is not a cancelled claim", {}, {bxid});
      }
    }
  }

  // Duplicates are sought within one hospital and one year, so the same number may return in
  // another year. The query yields the lowest and highest claim number of a group, and the lowest
  // is attached to the violation.
  void Invoices() {
    // Inpatient claims may share an invoice under different inpatient
    // numbers; an outpatient claim's inpatient number is empty.
    NoRows("invoice on two live claims of one hospital",
           "SELECT min(a.DJLSH), min(a.BXID), max(a.BXID), b.JGMC, b.YLHM FROM NB_BXJL a "
           "JOIN NB_BXJL2 b ON b.BXID = a.BXID WHERE a.BXZT = 4 AND coalesce(a.GLZF, 0) = 0 "
           "GROUP BY b.JGMC, b.YLHM, coalesce(b.ZYH, ''), a.ZHND HAVING count(*) > 1",
           true);
  }

  // Claims with BXLX 1 are joined to NB_MZZLINFO, the others to NB_ZYZLINFO. The final '' matters:
  // without it a claim with no registration would compare with NULL and drop out of the result.
  void ClaimHospitals() {
    NoRows("claim of another hospital than its registration's",
           "SELECT a.DJLSH, a.BXID, b.JGMC, coalesce(m.JGMC, z.JGMC) FROM NB_BXJL a "
           "JOIN NB_BXJL2 b ON b.BXID = a.BXID "
           "LEFT JOIN NB_MZZLINFO m ON m.DJLSH = a.DJLSH AND a.BXLX = 1 "
           "LEFT JOIN NB_ZYZLINFO z ON z.DJLSH = a.DJLSH AND a.BXLX <> 1 "
           "WHERE b.JGMC <> coalesce(m.JGMC, z.JGMC, '')",
           true);
  }

  // A claim is written over several tables in one unit of work, so a part missing here points to a
  // unit that was only partly kept. The last loop checks the opposite direction, from lines to
  // claims.
  void ClaimsWhole() {
    NoRows("claim left being written (status 97)",
           "SELECT DJLSH, BXID FROM NB_BXJL WHERE BXZT = 97", true);
    NoRows("claim without its invoice row",
           "SELECT a.DJLSH, a.BXID FROM NB_BXJL a WHERE NOT EXISTS "
           "(SELECT 1 FROM NB_BXJL2 b WHERE b.BXID = a.BXID)",
           true);
    NoRows("claim without cost lines",
           "SELECT a.DJLSH, a.BXID FROM NB_BXJL a WHERE NOT EXISTS "
           "(SELECT 1 FROM NB_XMMX x WHERE x.BXID = a.BXID)",
           true);
    NoRows("claim without its registration",
           "SELECT a.DJLSH, a.BXID FROM NB_BXJL a WHERE NOT EXISTS "
           "(SELECT 1 FROM NB_MZZLINFO m WHERE m.DJLSH = a.DJLSH) AND NOT EXISTS "
           "(SELECT 1 FROM NB_ZYZLINFO z WHERE z.DJLSH = a.DJLSH)",
           true);
    // The claim must also belong to the line's registration, which catches a line stamped with
    // another visit's claim.
    for (const char* lines : {"NB_MZZLXMMX", "NB_ZYZLXMMX"}) {
      NoRows(std::string("settled line of ") + lines + " without its claim",
             std::string("SELECT l.DJLSH, l.BXID FROM ") + lines +
                 " l WHERE coalesce(l.BXID, 0) <> 0 AND NOT EXISTS (SELECT 1 FROM NB_BXJL a "
                 "WHERE a.BXID = l.BXID AND a.DJLSH = l.DJLSH)",
             true);
    }
  }

  // For registrations in state 0, 1 or 2, the pre-settlement header must equal the sum of the
  // lines not yet settled. Lines of 200.25 and 100.25 need a header of 300.50; differences up to
  // 0.001 pass. A registration without a header is not compared.
  void OpenHeaders() {
    for (auto [info, lines, bxlx] : {std::tuple{"NB_MZZLINFO", "NB_MZZLXMMX", "1"},
                                     std::tuple{"NB_ZYZLINFO", "NB_ZYZLXMMX", "2"}}) {
      NoRows(std::string("open registration whose header total is not its lines' (") + info + ")",
             std::string("SELECT r.DJLSH, coalesce(h.ZJJE, 0), (SELECT coalesce(sum(l.ZJE), 0) "
                         "FROM ") +
                 lines + " l WHERE l.DJLSH = r.DJLSH AND coalesce(l.BXID, 0) = 0) FROM " + info +
                 " r JOIN NB_BXJL_YJS h ON h.DJLSH = r.DJLSH AND h.BXLX = " + bxlx +
                 " WHERE r.DJZT IN (0, 1, 2) AND abs(coalesce(h.ZJJE, 0) - (SELECT "
                 "coalesce(sum(l.ZJE), 0) FROM " +
                 lines + " l WHERE l.DJLSH = r.DJLSH AND coalesce(l.BXID, 0) = 0)) > 0.001",
             false);
    }
  }

  // Holds the journal against the tables: requests need an answer with a code, hostile ones must
  // not succeed, and acknowledged settlements and refunds must be found as promised.
  void Acknowledged() {
    // The last request of a client that a "crash" fault ended has no answer.
    std::map<int, int> last_seq;
    for (const JournalEntry& e : journal_) {
      last_seq[e.client] = std::max(last_seq[e.client], e.seq);
    }
    for (const JournalEntry& e : journal_) {
      ++result_.checks;
      const std::string where = "client " + std::to_string(e.client) + " request " +
                                std::to_string(e.seq) + " (" + e.command + ")";
      if (!e.answered) {
        // A client that died, or a server that went away with the request,
        // leaves it unanswered; nothing else may.
        if (e.fault.rfind("crash:", 0) != 0 && e.transport.empty()) {
          Fail(where + " got no answer", {e.djid}, {e.bxid});
        }
        continue;
      }
      // An answer without a code is neither success nor refusal, so nothing more can be checked
      // for it.
      if (e.code.empty()) {
        Fail(where + " got an answer without a code: " + e.msg, {e.djid}, {e.bxid});
        continue;
      }
      if (!e.tag.empty() && e.code == "1") {
        Fail(where + ", a hostile request (" + e.tag + "), was granted: " + e.msg, {e.djid},
             {e.bxid, e.answer_bxid});
      }
      // A refusal of an ordinary request is no violation.
      if (e.code != "1" || !e.tag.empty()) continue;
      if (e.command == "FybxJs_Zan" || e.command == "FybxJs_Drgs") {
        // GLZF is not part of the condition, so a settlement that was refunded later still counts
        // as present.
        std::vector<std::vector<Value>> rows =
            Rows("acknowledged settlement",
                 "SELECT count(*) FROM NB_BXJL WHERE BXID = ? AND DJLSH = ? AND BXZT = 4",
                 {Value(e.answer_bxid), Value(e.djid)});
        if (rows.empty() || rows[0][0].as_integer() != 1) {
          Fail(where + ": acknowledged claim " + e.answer_bxid + " is not in NB_BXJL once",
               {e.djid}, {e.answer_bxid});
        }
      } else if (e.command == "ReSaveFybx_Zan" || e.command == "ReSaveFybx_Drgs") {
        // Both halves are fetched in one query: the original marked as cancelled, and a single
        // copy whose remark has one of the two accepted forms.
        std::vector<std::vector<Value>> rows =
            Rows("acknowledged refund",
                 "SELECT (SELECT count(*) FROM NB_BXJL WHERE BXID = ? AND GLZF = 1), "
                 "(SELECT count(*) FROM NB_BXJL WHERE GLZF = 1 AND BZ IN (?, ?))",
                 {Value(e.bxid), Value(NegatedRemarks(e.bxid)[0]), Value(NegatedRemarks(e.bxid)[1])});
        if (rows.empty() || rows[0][0].as_integer() != 1 || rows[0][1].as_integer() != 1) {
          Fail(where + ": acknowledged refund of claim " + e.bxid +
                   " is not one cancelled claim with one negated copy",
               {e.djid}, {e.bxid});
        }
      }
    }
  }

  Transaction& s_;
  const County& county_;
  const std::vector<JournalEntry>& journal_;
  const RoundRules& round_;
  AuditResult result_;
};

}  // namespace

// Reads one file per client, whose position in the list becomes the client number. An S line opens
// an entry, an A line fills in its answer, and a T line its transport note, matched by sequence
// number. Entries keep the order of the files.
std::vector<JournalEntry> ReadJournals(const std::vector<std::string>& journals) {
  std::vector<JournalEntry> out;
  for (size_t client = 0; client < journals.size(); ++client) {
    std::ifstream in(journals[client]);
    // Maps to an index rather than a pointer, because out may move its entries as it grows.
    std::map<int, size_t> by_seq;
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f = Split(line);
      // Lines with too few fields are passed over; the eighth field with the details is optional.
      if (f.size() >= 7 && f[0] == "S") {
        JournalEntry e;
        e.client = static_cast<int>(client);
        e.seq = std::stoi(f[1]);
        e.command = f[2];
        e.djid = f[3];
        e.bxid = f[4];
        e.tag = f[5];
        e.fault = f[6];
        if (f.size() >= 8) {
          std::istringstream pairs(f[7]);
          std::string pair;
          // Splits details such as "czlx=1;czje=200" into pairs at the first equals sign; a piece
          // without one is dropped.
          while (std::getline(pairs, pair, ';')) {
            const size_t eq = pair.find('=');
            if (eq != std::string::npos) e.detail[pair.substr(0, eq)] = pair.substr(eq + 1);
          }
        }
        // Must come before the push_back, while the size is still the index the new entry will
        // get.
        by_seq[e.seq] = out.size();
        out.push_back(std::move(e));
      } else if (f.size() >= 5 && f[0] == "A") {
        auto it = by_seq.find(std::stoi(f[1]));
        // An answer whose request was not read from the same file is ignored.
        if (it == by_seq.end()) continue;
        JournalEntry& e = out[it->second];
        // Set by an answer line alone, so a request whose client died stays unanswered for the
        // checks above.
        e.answered = true;
        e.code = f[2];
        e.answer_bxid = f[3];
        e.msg = f[4];
        if (f.size() >= 6 && !f[5].empty()) e.micros = std::stoll(f[5]);
        // The deposit's sum and number are taken together, or both stay unset.
        if (f.size() >= 8) {
          e.sum = f[6];
          e.jfdjid = f[7];
        }
      } else if (f.size() >= 3 && f[0] == "T") {
        auto it = by_seq.find(std::stoi(f[1]));
        if (it != by_seq.end()) out[it->second].transport = f[2];
      }
    }
  }
  return out;
}

// Keys look like "MZ:101", so outpatient and inpatient serials cannot collide. A table whose query
// fails contributes no keys.
std::set<std::string> RegistrationKeys(Transaction& session) {
  std::set<std::string> keys;
  for (const auto& [info, kind] : {std::pair{"NB_MZZLINFO", "MZ:"}, {"NB_ZYZLINFO", "ZY:"}}) {
    Result<RowSet> rows = session.Query(std::string("SELECT DJLSH FROM ") + info);
    if (!rows.ok()) continue;
    for (const std::vector<Value>& row : rows->rows) keys.insert(kind + row[0].as_text());
  }
  return keys;
}

// Uses a new Auditor per call, so violations and check counts do not carry over from one audit to
// the next.
AuditResult Audit(Transaction& session, const County& county,
                  const std::vector<JournalEntry>& journal, const RoundRules& round) {
  return Auditor(session, county, journal, round).Run();
}

}  // namespace zanq::county
