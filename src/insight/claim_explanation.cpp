/*
 * Builds the explanation of one claim from its stored rows, then has the claim computed again to
 * compare. One of two readers fills a shared ClaimExplanation, from the settled tables by claim id
 * or from the pre-settlement tables by registration serial. Then the cost lines are cut down to
 * those not fully eligible, the names are looked up with the person, year and hospital just read,
 * and the recomputation runs in a read-only unit. A failed read ends in an error, while a failed
 * recomputation is reported inside the explanation. A refund's negated copy is checked against its
 * original claim and not recomputed.
 */
#include "insight/claim_explanation.h"

#include <algorithm>
#include <map>

#include "insight/claim_recomputation.h"
#include "settlement/visit.h"

namespace zanq::insight {
namespace {

std::string Text(const Value& v) { return v.is_null() ? std::string() : v.as_text(); }
// NULL, like a value that does not convert, counts as 0, so later steps cannot tell a missing
// amount from a stored zero.
Decimal Amount(const Value& v) { return v.as_decimal().value_or(Decimal()); }
int64_t Whole(const Value& v) { return v.as_integer().value_or(0); }
std::string Day(const Value& v) {
  const std::optional<DateTime> d = v.as_datetime();
  // A value that does not convert to a date is shown as its text, and NULL as an empty string.
  if (!d) return Text(v);
  return d->ToDateString();
}

// One read; an error names what was read.
Result<RowSet> Read(Transaction& session, const std::string& what, const std::string& sql,
                    const std::vector<Value>& params) {
  Result<RowSet> rows = session.Query(sql, params);
  if (!rows.ok()) return Result<RowSet>::Error("cannot read " + what + ": " + rows.error());
  return rows;
}

// The header columns both claim tables share, in this order.
constexpr char kHeaderColumns[] =
    "DJLSH, BXLX, ICKH, GRBH, ZHND, KH, CCRYRQ, WCCYRQ, ZJJE, ZFJE, XZSHJE, ZFDJE, XZJJ, YQJJ,"
    " BXJE, GRZF, YDFDX, BZ, YQSHJE, TBCLB";

// Reads by position: indexes 0 to 19 follow kHeaderColumns, and each caller appends one column of
// its own at index 20. Adding or moving a shared column means changing this function and both uses
// of index 20.
void TakeHeader(const std::vector<Value>& r, ClaimExplanation& e) {
  e.djlsh = Text(r[0]);
  e.bxlx = static_cast<int>(Whole(r[1]));
  e.family_card = Text(r[2]);
  e.person = Text(r[3]);
  e.year = static_cast<int>(Whole(r[4]));
  e.card = Text(r[5]);
  e.admitted = Day(r[6]);
  e.discharged = Day(r[7]);
  e.total = Amount(r[8]);
  e.self_paid = Amount(r[9]);
  e.compensable = Amount(r[10]);
  e.deductible = Amount(r[11]);
  e.scheme_paid = Amount(r[12]);
  e.assistance = Amount(r[13]);
  e.paid = Amount(r[14]);
  e.patient_pays = Amount(r[15]);
  e.cap_marker = Text(r[16]) == "1";
  e.remark = Text(r[17]);
  e.assistance_base = Amount(r[18]);
  e.tbclb = static_cast<int>(Whole(r[19]));
}

// Fills the explanation from a settled claim's rows. The header has to come first, because the
// refund search below uses its registration, type, total and paid amount. A missing header is an
// error; missing invoice, line or category rows just leave their fields empty.
Status ReadSettled(Transaction& session, int64_t bxid, ClaimExplanation& e) {
  Result<RowSet> head =
      Read(session, "the claim",
           std::string("SELECT ") + kHeaderColumns + ", GLZF FROM NB_BXJL WHERE BXID = ?",
           {Value(bxid)});
  if (!head.ok()) return Status::Error(head.error());
  if (head->rows.empty()) return Status::Error("no settled claim " + std::to_string(bxid));
  e.settled = true;
  e.bxid = bxid;
  TakeHeader(head->rows[0], e);
  const bool cancelled = Whole(head->rows[0][20]) == 1;

  Result<RowSet> invoice = Read(session, "the claim's invoice",
                                "SELECT FPRQ, YLHM, JGMC, ICD10, ICD10_2 FROM NB_BXJL2"
                                " WHERE BXID = ? ORDER BY FPXH",
                                {Value(bxid)});
  if (!invoice.ok()) return Status::Error(invoice.error());
  // Only the first invoice by FPXH is used, even if the claim has several.
  if (!invoice->rows.empty()) {
    const std::vector<Value>& r = invoice->rows[0];
    e.invoice_date = Day(r[0]);
    e.invoice = Text(r[1]);
    e.hospital = Text(r[2]);
    e.diagnosis_code = Text(r[3]);
    e.diagnosis_name = Text(r[4]);
  }

  if (cancelled) {
    // A cancelled claim and its negated copy share the registration; the
    // copy is drawn after the claim and negates its total.
    Result<RowSet> other = Read(session, "the refund",
                                "SELECT BXID, ZJJE, BXJE FROM NB_BXJL WHERE DJLSH = ?"
                                " AND GLZF = 1 AND BXID <> ? AND BXLX = ? ORDER BY BXID",
                                {Value(e.djlsh), Value(bxid), Value(e.bxlx)});
    if (!other.ok()) return Status::Error(other.error());
    // The sign tells the copy from the claim: a negative total, or a negative paid amount when the
    // total is 0.
    const bool negative = e.total.IsNegative() || (e.total.IsZero() && e.paid.IsNegative());
    for (const std::vector<Value>& r : other->rows) {
      const int64_t id = Whole(r[0]);
      // Both amounts must be exact opposites: a claim of 500 that paid 300 pairs only with -500
      // and -300.
      if (Amount(r[1]) != -e.total || Amount(r[2]) != -e.paid) continue;
      // A copy looks for its claim among lower ids, a claim for its copy among higher ones. With
      // claims 10 and 12 at 500 and copies 11 and 13 at -500, all paid alike, claim 10 stops at
      // 11, while copy 13 matches 10 first and then 12, and keeps 12 because the loop runs on to
      // the last match.
      if (negative ? id > bxid : id < bxid) continue;
      e.refunded = true;
      e.is_negated_copy = negative;
      e.counterpart_bxid = id;
      e.counterpart_total = Amount(r[1]);
      e.counterpart_paid = Amount(r[2]);
      if (!negative) break;  // the first copy after the claim
    }
  }

  Result<RowSet> lines = Read(session, "the claim's special amounts",
                              "SELECT JECODE, JEMC, JE, ZCCSBH FROM NB_BXJL_QT WHERE BXID = ?"
                              " ORDER BY ZCCSBH, JECODE",
                              {Value(bxid)});
  if (!lines.ok()) return Status::Error(lines.error());
  for (const std::vector<Value>& r : lines->rows) {
    e.lines.push_back(
        {static_cast<int>(Whole(r[0])), Text(r[1]), Amount(r[2]), static_cast<int>(Whole(r[3]))});
  }

  Result<RowSet> categories = Read(session, "the claim's category totals",
                                   "SELECT SFXM, ZJE, SHJE, BCSHJE FROM NB_BXJL_SFXM WHERE BXID = ?"
                                   " ORDER BY SFXM",
                                   {Value(bxid)});
  if (!categories.ok()) return Status::Error(categories.error());
  for (const std::vector<Value>& r : categories->rows) {
    // The final true marks the totals as stored, unlike those KeepCutLines sums itself when this
    // list stays empty.
    e.categories.push_back({Text(r[0]), Amount(r[1]), Amount(r[2]), Amount(r[3]), true});
  }

  Result<RowSet> costs =
      Read(session, "the claim's cost lines",
           "SELECT FYMC, FYGB, XMDJ, XMSL, DJXE, ZFBL, ZJE, SHJE FROM NB_XMMX WHERE BXID = ?"
           " ORDER BY JZXH",
           {Value(bxid)});
  if (!costs.ok()) return Status::Error(costs.error());
  for (const std::vector<Value>& r : costs->rows) {
    // The reason stays empty here; KeepCutLines fills it in for the lines it keeps.
    e.cost_lines.push_back({Text(r[0]), Text(r[1]), Amount(r[2]), Amount(r[3]), Amount(r[4]),
                            Amount(r[5]), Amount(r[6]), Amount(r[7]), ""});
  }
  return Status();
}

// The counterpart of ReadSettled for a registration serial. It sets neither an invoice number nor
// any refund fields, so a claim read this way never takes the negated-copy path in ExplainClaim.
Status ReadPresettled(Transaction& session, const std::string& djlsh, ClaimExplanation& e) {
  Result<RowSet> head = Read(session, "the pre-settlement",
                             std::string("SELECT ") + kHeaderColumns +
                                 ", BXID FROM NB_BXJL_YJS WHERE DJLSH = ? ORDER BY BXLX",
                             {Value(djlsh)});
  if (!head.ok()) return Status::Error(head.error());
  if (head->rows.empty()) return Status::Error("no pre-settlement of registration " + djlsh);
  // If the registration has several pre-settlements, the one with the lowest BXLX is explained.
  TakeHeader(head->rows[0], e);
  // A NULL BXID becomes 0, meaning not settled yet; this value decides below which table the cost
  // lines come from.
  e.bxid = Whole(head->rows[0][20]);

  using settlement_detail::kOutpatientVisit;
  // BXLX 1 is read as an outpatient visit and every other value as visit kind 2. The kind selects
  // the registration and line tables as well as the date column.
  const long visit = e.bxlx == 1 ? kOutpatientVisit : 2;
  const settlement_detail::VisitTables tables = settlement_detail::TablesOfVisit(visit);
  Result<RowSet> registration =
      Read(session, "the registration",
           std::string("SELECT ") + (visit == kOutpatientVisit ? "FPRQ" : "CCRYRQ") +
               ", JGMC, ICD10, ICD10_2 FROM " + tables.registration + " WHERE DJLSH = ?",
           {Value(djlsh)});
  if (!registration.ok()) return Status::Error(registration.error());
  if (!registration->rows.empty()) {
    const std::vector<Value>& r = registration->rows[0];
    // For an outpatient visit this is FPRQ; otherwise the CCRYRQ of the registration stands in as
    // the invoice date.
    e.invoice_date = Day(r[0]);
    e.hospital = Text(r[1]);
    e.diagnosis_code = Text(r[2]);
    e.diagnosis_name = Text(r[3]);
  }

  Result<RowSet> lines = Read(session, "the special amounts",
                              "SELECT JECODE, JEMC, JE, ZCCSBH FROM NB_BXJL_QT_YJS"
                              " WHERE DJLSH = ? ORDER BY ZCCSBH, JECODE",
                              {Value(djlsh)});
  if (!lines.ok()) return Status::Error(lines.error());
  for (const std::vector<Value>& r : lines->rows) {
    e.lines.push_back(
        {static_cast<int>(Whole(r[0])), Text(r[1]), Amount(r[2]), static_cast<int>(Whole(r[3]))});
  }

  Result<RowSet> categories =
      Read(session, "the category totals",
           "SELECT SFXM, ZJE, SHJE, BCSHJE FROM NB_BXJL_SFXM_YJS WHERE DJLSH = ?"
           " ORDER BY SFXM",
           {Value(djlsh)});
  if (!categories.ok()) return Status::Error(categories.error());
  for (const std::vector<Value>& r : categories->rows) {
    e.categories.push_back({Text(r[0]), Amount(r[1]), Amount(r[2]), Amount(r[3]), true});
  }

  // The lines the pre-settlement computed: those not settled yet, or, once
  // settled, the claim's copies (a refund removes the registration's).
  constexpr char kColumns[] = "SELECT FYMC, FYGB, XMDJ, XMSL, DJXE, ZFBL, ZJE, SHJE FROM ";
  Result<RowSet> costs =
      e.bxid > 0
          ? Read(session, "the claim's cost lines",
                 std::string(kColumns) + "NB_XMMX WHERE BXID = ? ORDER BY JZXH", {Value(e.bxid)})
          : Read(session, "the cost lines",
                 std::string(kColumns) + tables.lines +
                     " WHERE DJLSH = ? AND (BXID IS NULL OR BXID = 0) ORDER BY JZXH",
                 {Value(djlsh)});
  if (!costs.ok()) return Status::Error(costs.error());
  for (const std::vector<Value>& r : costs->rows) {
    e.cost_lines.push_back({Text(r[0]), Text(r[1]), Amount(r[2]), Amount(r[3]), Amount(r[4]),
                            Amount(r[5]), Amount(r[6]), Amount(r[7]), ""});
  }
  return Status();
}

// Keeps the cost lines that did not count whole, with the reason; sums the
// lines by category first when no category totals were stored.
void KeepCutLines(ClaimExplanation& e) {
  // The sums must be taken before the list is cut below, or the fully eligible lines would be
  // missing from the totals. No category limit is known here, so the compensable amount equals the
  // eligible one.
  if (e.categories.empty()) {
    std::map<std::string, CategoryLine> by_code;
    for (const CostLine& line : e.cost_lines) {
      CategoryLine& c = by_code[line.category];
      c.code = line.category;
      c.stored = false;
      c.total += line.total;
      c.eligible += line.eligible;
      c.compensable += line.eligible;
    }
    // The map hands the categories over in code order, matching the ORDER BY SFXM of stored
    // totals.
    for (auto& [code, c] : by_code) e.categories.push_back(c);
  }
  std::vector<CostLine> kept;
  for (CostLine& line : e.cost_lines) {
    // A line whose eligible amount reaches its total has nothing to explain and is dropped: 100 of
    // 100 goes, 80 of 100 stays.
    if (line.eligible >= line.total) continue;
    // The order of the tests decides the reason. A line with nothing eligible is wholly self-paid
    // even if its price also exceeds the limit. A price of 120 against a limit of 100 gives "price
    // limit" even when a self-pay ratio applies too. A limit of 0 means none, so such a line falls
    // through to the ratio.
    if (line.eligible.IsZero() || line.ratio >= Decimal(1)) {
      line.reason = "wholly self-paid";
    } else if (line.price_limit.Sign() > 0 && line.price > line.price_limit) {
      line.reason = "price limit";
    } else {
      line.reason = "self-pay ratio";
    }
    kept.push_back(line);
  }
  e.cost_lines = std::move(kept);
}

// Looks up the display names. The person is matched by number and claim year together. An unknown
// person or hospital leaves the name empty, whereas a failed read is an error that ends the whole
// explanation.
Status ReadNames(Transaction& session, ClaimExplanation& e) {
  Result<RowSet> person = Read(session, "the person",
                               "SELECT XM FROM NB_GRZH WHERE GRBH = ?"
                               " AND ZHND = ?",
                               {Value(e.person), Value(static_cast<int64_t>(e.year))});
  if (!person.ok()) return Status::Error(person.error());
  if (!person->rows.empty()) e.patient_name = Text(person->rows[0][0]);
  Result<RowSet> hospital =
      Read(session, "the hospital", "SELECT YYMC FROM NB_YYZD WHERE YYBH = ?", {Value(e.hospital)});
  if (!hospital.ok()) return Status::Error(hospital.error());
  if (!hospital->rows.empty()) e.hospital_name = Text(hospital->rows[0][0]);
  return Status();
}

}  // namespace

Result<ClaimExplanation> ExplainClaim(Transaction& session, const ClaimKey& key) {
  ClaimExplanation e;
  Status read;
  // If the key holds both, the claim id wins and the serial is ignored.
  if (key.bxid) {
    read = ReadSettled(session, *key.bxid, e);
  } else if (key.djlsh) {
    read = ReadPresettled(session, *key.djlsh, e);
  } else {
    read = Status::Error("name the claim: a claim id or a registration serial");
  }
  if (!read.ok()) return Result<ClaimExplanation>::Error(read.message());
  if (e.is_negated_copy) {
    // The copy is computed by nobody: it is the claim's figures negated,
    // and is checked as such, on the rows as read.
    ClaimExplanation claim;
    // The original is read into its own object, so the copy's figures in e stay untouched for the
    // comparison.
    if (Status original = ReadSettled(session, e.counterpart_bxid, claim); !original.ok()) {
      return Result<ClaimExplanation>::Error(original.message());
    }
    // Has to run before KeepCutLines, which drops cost lines from e and may add summed categories,
    // while the original keeps its rows as read.
    detail::CheckNegation(e, claim, e.recomputed.negation);
    e.recomputed.done = true;
    e.recomputed.agrees = e.recomputed.negation.differences.empty();
  }
  KeepCutLines(e);
  if (Status names = ReadNames(session, e); !names.ok()) {
    return Result<ClaimExplanation>::Error(names.message());
  }

  // What the engine writes on its own (factor trace, special-amount lines,
  // category totals) is not reached: the trace is not asked for, the lines
  // are withheld, the category step is not run; the unit only reads and is
  // rolled back whatever happened in it.
  if (e.is_negated_copy) return e;
  // The recomputation writes its results into e by reference while the unit runs, so they outlast
  // the rollback of the session.
  Status recomputed = session.RunReadOnly([&] { return detail::RecomputeClaim(session, e); });
  if (!recomputed.ok()) {
    // A failure may leave the results half filled, so they are reset and only the message is kept.
    // The call still succeeds, and callers must look at recomputed.failure to notice.
    e.recomputed = Recomputation();
    e.recomputed.failure = recomputed.message();
  }
  return e;
}

}  // namespace zanq::insight
