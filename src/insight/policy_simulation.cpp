#include "insight/policy_simulation.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>

#include "common/unit_of_work.h"
#include "engine/presettlement_compute.h"
#include "insight/claim_explanation.h"
#include "schema/create_schema.h"
#include "schema/records.h"
#include "schema/tables.h"
#include "settlement/claim_accounts.h"

namespace zanq::insight {
namespace {

// ---- The change file ------------------------------------------------------

struct Authorization {
  // Upper-case names, because Authorize looks tables up in upper case. Not owned: the set must
  // live as long as statements are being prepared.
  const std::set<std::string>* writable;
  std::string refusal;  // the first thing the statement may not do
};

// The cast to unsigned char is needed because toupper is undefined for negative values, which the
// bytes of non-ASCII text can be.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// SQLite calls this while it prepares a statement, possibly several times for one statement, and a
// denial makes the prepare fail. The reason is left in the Authorization for CheckChangeFile to
// report.
int Authorize(void* data, int action, const char* a, const char* /*b*/, const char* /*db*/,
              const char* /*trigger*/) {
  Authorization& auth = *static_cast<Authorization*>(data);
  switch (action) {
    // Reading is open for all tables, so that a change can have conditions, subqueries and
    // functions.
    case SQLITE_READ:
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE: {
      const std::string table = Upper(a != nullptr ? a : "");
      if (auth.writable->count(table) > 0) return SQLITE_OK;
      if (auth.refusal.empty()) {
        // The schema's own table: a statement that changes the schema.
        auth.refusal = table.rfind("SQLITE_", 0) == 0 ? "只允许INSERT、UPDATE、DELETE语句"
                                                      : "写入的表" + table + "不是补偿政策表";
      }
      return SQLITE_DENY;
    }
    // A COMMIT or ROLLBACK among the changes would end the unit of work that SimulateYear holds
    // around the whole replay.
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      if (auth.refusal.empty()) auth.refusal = "不允许事务控制语句";
      return SQLITE_DENY;
    default:
      if (auth.refusal.empty()) auth.refusal = "只允许INSERT、UPDATE、DELETE语句";
      return SQLITE_DENY;
  }
}

// sqlite3_close refuses to close while a statement is still open, so CheckChangeFile finalizes
// each one before it goes on or returns.
struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// An empty in-memory database with the component's tables, for the parser.
Result<std::unique_ptr<sqlite3, SqliteCloser>> ParserDatabase() {
  sqlite3* raw = nullptr;
  if (sqlite3_open(":memory:", &raw) != SQLITE_OK) {
    // sqlite3_open usually hands out a handle even when it fails, and that handle must be closed
    // too; closing null does nothing.
    sqlite3_close(raw);
    return Result<std::unique_ptr<sqlite3, SqliteCloser>>::Error("cannot open the SQL parser");
  }
  std::unique_ptr<sqlite3, SqliteCloser> db(raw);
  const Dialect& sqlite = Dialect::For(DialectKind::kSqlite);
  // The tables have to exist because preparing a statement resolves its table and column names; a
  // misspelt column is thus found here, before any change runs.
  for (const schema::TableDef& table : schema::Tables()) {
    if (table.name == "LOG_BAKE") continue;  // lives in the log database
    const std::string ddl = schema::CreateTableSql(table, sqlite);
    char* error = nullptr;
    if (sqlite3_exec(db.get(), ddl.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The message belongs to SQLite and is copied before it is freed.
      std::string why = error != nullptr ? error : "";
      sqlite3_free(error);
      return Result<std::unique_ptr<sqlite3, SqliteCloser>>::Error(
          "cannot prepare the SQL parser: " + why);
    }
  }
  return db;
}

}  // namespace

// Built on the first call and shared afterwards. The names are in upper case to match the lookup
// in Authorize.
const std::vector<std::string>& ChangeableTables() {
  static const std::vector<std::string> tables = [] {
    std::vector<std::string> names;
    for (const schema::TableDef& table : schema::detail::PolicyTables()) {
      // The factor trace records computations; it is no policy.
      if (Upper(std::string(table.name)) == "SS_BCFATS_YSJK") continue;
      names.push_back(Upper(std::string(table.name)));
    }
    // The self-pay ratios and per-category limits of policy 1's schemes.
    names.push_back("NB_SFMXZFBL");
    return names;
  }();
  return tables;
}

// All or nothing: the first statement that is refused ends the check with its number and reason. A
// text with only blanks and comments gives an empty list, not an error.
Result<std::vector<std::string>> CheckChangeFile(const std::string& text) {
  auto db = ParserDatabase();
  if (!db.ok()) return db.status();
  const std::set<std::string> writable(ChangeableTables().begin(), ChangeableTables().end());
  Authorization auth{&writable, {}};
  // Set only after ParserDatabase has finished, since the authorizer would refuse its CREATE TABLE
  // statements.
  sqlite3_set_authorizer(db->get(), &Authorize, &auth);

  std::vector<std::string> statements;
  const char* rest = text.c_str();
  const char* end = rest + text.size();
  int number = 0;
  while (rest < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* next = nullptr;
    auth.refusal.clear();
    // Compiles one statement and sets next just behind it. Nothing is stepped, so each statement
    // is checked against the same empty tables, whatever the ones before it would have changed.
    const int rc = sqlite3_prepare_v2(db->get(), rest, static_cast<int>(end - rest), &stmt, &next);
    if (stmt == nullptr && rc == SQLITE_OK) break;  // only blanks and comments are left
    ++number;
    // Takes the text as written, with comments in front and the semicolon: "UPDATE a ...; DELETE
    // FROM b ...;" gives two entries.
    const std::string statement(rest, next != nullptr ? next : end);
    const std::string label = "变更文件第" + std::to_string(number) + "条语句";
    if (rc != SQLITE_OK) {
      // The authorizer's reason goes first, because SQLite itself would say little more than that
      // the statement is not authorized.
      std::string why = auth.refusal.empty() ? sqlite3_errmsg(db->get()) : auth.refusal;
      sqlite3_finalize(stmt);
      return Result<std::vector<std::string>>::Error(label + "不允许: " + why);
    }
    // A plain SELECT passes the authorizer, which has to allow reads, so it is caught here. The
    // question must be asked before the statement is finalized.
    const bool reads_only = sqlite3_stmt_readonly(stmt) != 0;
    sqlite3_finalize(stmt);
    if (reads_only) {
      return Result<std::vector<std::string>>::Error(label +
                                                     "不允许: 只允许INSERT、UPDATE、DELETE语句");
    }
    statements.push_back(statement);
    rest = next;
  }
  return statements;
}

namespace {

// ---- The replay -----------------------------------------------------------

// The claims the replay takes out of the year: settled, not refunded,
// outpatient, inpatient and case-group claims.
constexpr char kYearClaims[] =
    " FROM NB_BXJL WHERE ZHND = ? AND BXZT = 4 AND (GLZF IS NULL OR GLZF = 0)"
    " AND BXLX IN (1, 2, 4)";
// A case-group pre-settlement marks its header TBCLB 9. In case-group mode
// (claim type 4) it prices the stay by its group's price, which the replay
// does not repeat; in quota mode (claim type 2) it is the ordinary
// computation under the case-group policy, which the replay runs again.
constexpr int kCaseGroupCategory = 9;
constexpr int kCaseGroupClaimType = 4;
// Out of the year while waiting for its turn: no year sum counts a claim
// in this state (they count BXZT 4, or the live states, or GLZF 0/NULL).
constexpr int kWaitingStatus = 0;
constexpr int kCaseGroupPolicy = 5;
constexpr char kCaseGroupReason[] =
    "病种结算: 补偿由病种核定价格经病种政策(5)计算, 模拟不重算, 按原补偿计入";
constexpr int kWaitingLink = 2;
// The claim id the lines no claim settled carry during the run: none has
// it, and it reads neither as unsettled (NULL, 0) nor as settled (> 0).
constexpr int kSetAsideLines = -1;

struct StoredClaim {
  int64_t bxid = 0;
  std::string djlsh, grbh, ickh;
  std::string hospital;  // JGMC of the registration
  int bxlx = 0;
  int tbclb = 0;
  Decimal zjje, zfje, bxje;
  Decimal xzshje, yqjj, days;  // what the claim added to the account rows
  bool case_group() const { return bxlx == kCaseGroupClaimType; }
  bool quota() const { return bxlx != kCaseGroupClaimType && tbclb == kCaseGroupCategory; }
  // Settlement adds a claim to its account rows unless it is a case-group
  // mode claim (type 4), which counts in none.
  bool in_accounts() const { return bxlx != kCaseGroupClaimType; }
  // Another claim of the year was settled from the same registration (an
  // interim settlement): the claim's lines are told from the other's.
  bool shares_registration = false;
};

std::string LinesTable(int bxlx) { return bxlx == 1 ? "NB_MZZLXMMX" : "NB_ZYZLXMMX"; }

// A null or unreadable value becomes a default Decimal; a SUM over no rows is such a null.
Decimal Dec(const Value& v) { return v.as_decimal().value_or(Decimal()); }

Result<std::vector<StoredClaim>> ReadClaims(Transaction& session, int year) {
  Result<RowSet> rows =
      session.Query(std::string("SELECT BXID, DJLSH, GRBH, ICKH, BXLX, TBCLB, ZJJE, ZFJE, BXJE,"
                                " XZSHJE, YQJJ, SJZYTS, CASE WHEN BXLX = 1 THEN"
                                " (SELECT m.JGMC FROM NB_MZZLINFO m WHERE m.DJLSH = NB_BXJL.DJLSH)"
                                " ELSE (SELECT z.JGMC FROM NB_ZYZLINFO z"
                                " WHERE z.DJLSH = NB_BXJL.DJLSH) END") +
                        kYearClaims + " ORDER BY DJRQ, BXID",
                    {Value(year)});
  if (!rows.ok())
    return Result<std::vector<StoredClaim>>::Error("读取结算记录失败: " + rows.error());
  std::vector<StoredClaim> claims;
  for (const std::vector<Value>& row : rows->rows) {
    StoredClaim c;
    c.bxid = row[0].as_integer().value_or(0);
    c.djlsh = row[1].as_text();
    c.grbh = row[2].as_text();
    c.ickh = row[3].as_text();
    c.bxlx = static_cast<int>(row[4].as_integer().value_or(0));
    c.tbclb = static_cast<int>(row[5].as_integer().value_or(0));
    c.zjje = Dec(row[6]);
    c.zfje = Dec(row[7]);
    c.bxje = Dec(row[8]);
    c.xzshje = Dec(row[9]);
    c.yqjj = Dec(row[10]);
    c.days = settlement_detail::StoredDays(
        row[11].is_null() ? std::nullopt : std::optional<std::string>(row[11].as_text()));
    c.hospital = row[12].is_null() ? std::string() : row[12].as_text();
    claims.push_back(std::move(c));
  }
  std::map<std::pair<std::string, int>, int> per_registration;
  for (const StoredClaim& c : claims) ++per_registration[{c.djlsh, c.bxlx}];
  for (StoredClaim& c : claims) c.shares_registration = per_registration[{c.djlsh, c.bxlx}] > 1;
  return claims;
}

// Charges and paid share per charge category, from a claim's category
// totals (ZJE, BCSHJE) and its payout.
std::map<std::string, CategoryAmounts> Allocate(const RowSet& rows, const Decimal& paid) {
  std::map<std::string, CategoryAmounts> out;
  Decimal weight_sum, charge_sum;
  for (const auto& row : rows.rows) {
    weight_sum += Dec(row[2]);
    charge_sum += Dec(row[1]);
  }
  // A payout of 300 over compensable amounts 600 and 400 gives 180 and 120. When these add up to
  // nothing the charges are the weights, and when the charges do too, no share is given.
  const bool by_compensable = weight_sum.Sign() > 0;
  const Decimal denominator = by_compensable ? weight_sum : charge_sum;
  for (const auto& row : rows.rows) {
    CategoryAmounts& a = out[row[0].as_text()];
    a.charges += Dec(row[1]);
    if (denominator.Sign() > 0) {
      // Multiplied before dividing, to keep the precision. Each share is rounded alone: 100 over
      // three equal weights gives 33.33 three times, so the shares need not add up to the payout.
      a.paid += (paid * (by_compensable ? Dec(row[2]) : Dec(row[1])) / denominator).Round(2);
    }
  }
  return out;
}

class Replay {
 public:
  Replay(Transaction& session, HeldUnitOfWork& unit, const SimulationOptions& options)
      : session_(session), unit_(unit), options_(options) {}

  // Takes every claim of the year out of the year: out of the sums over the
  // claim headers (by its state) and out of the totals of its person's and
  // family's account rows, as a refund takes it out.
  Status Prepare(const std::vector<StoredClaim>& claims) {
    session_.SelectInto("SELECT ZCBH FROM NB_BCLBDMDZ WHERE BCDMLB = ?", {Value(4)},
                        {&inpatient_policy_});
    session_.Execute(
        std::string("UPDATE NB_BXJL SET BXZT = ?, GLZF = ? WHERE BXID IN (SELECT BXID") +
            kYearClaims + ")",
        {Value(kWaitingStatus), Value(kWaitingLink), Value(options_.year)});
    if (session_.SQLCode != 0) return Status::Error("结算记录准备失败: " + session_.SQLErrText);
    if (Status read = ReadClaimRows(); !read.ok()) return read;
    // The lines of a claim count as unsettled again, as they were when it
    // was pre-settled; all at once, except where two claims of the year
    // share a registration: those are told apart claim by claim (Compute).
    // First the lines of the year's registrations that no claim settled
    // (uploaded after the last settlement) are set aside, so that what
    // reads as unsettled is only ever the lines of the claim in hand.
    for (int bxlx : {1, 2}) {
      const std::string waiting =
          " FROM NB_BXJL WHERE ZHND = ? AND BXZT = ? AND GLZF = ? AND BXLX = ?";
      const std::vector<Value> key = {Value(options_.year), Value(kWaitingStatus),
                                      Value(kWaitingLink), Value(bxlx)};
      std::vector<Value> aside = {Value(kSetAsideLines)};
      aside.insert(aside.end(), key.begin(), key.end());
      session_.Execute("UPDATE " + LinesTable(bxlx) +
                           " SET BXID = ? WHERE (BXID IS NULL OR BXID = 0) AND DJLSH IN"
                           " (SELECT DJLSH" +
                           waiting + ")",
                       aside);
      if (session_.SQLCode != 0) return Status::Error("费用明细准备失败: " + session_.SQLErrText);
      std::vector<Value> params = key;
      params.insert(params.end(), key.begin(), key.end());
      session_.Execute(
          "UPDATE " + LinesTable(bxlx) + " SET BXID = NULL WHERE BXID IN (SELECT BXID" + waiting +
              " AND DJLSH IN (SELECT DJLSH" + waiting + " GROUP BY DJLSH HAVING COUNT(*) = 1))",
          params);
      if (session_.SQLCode != 0) return Status::Error("费用明细准备失败: " + session_.SQLErrText);
    }
    // One change per person and claim type: the sums of their claims.
    std::map<std::tuple<int, std::string, std::string>, settlement_detail::ClaimAmounts> sums;
    for (const StoredClaim& claim : claims) {
      if (!claim.in_accounts()) continue;
      auto [it, fresh] = sums.try_emplace({claim.bxlx, claim.ickh, claim.grbh});
      settlement_detail::ClaimAmounts& a = it->second;
      if (fresh) a.claims = Decimal();
      a.fyze += claim.zjje;
      a.xzshje += claim.xzshje;
      a.bxje += claim.bxje;
      a.yqjj += claim.yqjj;
      a.days += claim.days;
      a.claims += Decimal(1);
    }
    for (const auto& [whose, amounts] : sums) {
      const auto& [bxlx, ickh, grbh] = whose;
      if (settlement_detail::ApplyClaimToAccounts(session_, amounts, bxlx, -1, options_.year, ickh,
                                                  grbh, nullptr) != 0) {
        return Status::Error("账户累计准备失败: " + session_.SQLErrText);
      }
    }
    return Status::Ok();
  }

  // Computes the claim and brings it back into the year. A claim whose
  // computation fails is listed with the engine's message and comes back
  // with its stored amounts. An error when the year cannot be brought to
  // the state the claims after it must see: the replay cannot go on.
  Result<ClaimOutcome> Run(const StoredClaim& claim) {
    ClaimOutcome out;
    out.bxid = claim.bxid;
    out.djlsh = claim.djlsh;
    out.grbh = claim.grbh;
    out.bxlx = claim.bxlx;
    out.charges = claim.zjje;
    out.paid_before = claim.bxje;
    out.paid_after = claim.bxje;
    out.hospital = claim.hospital;
    out.policy = claim.bxlx == 1 ? kOutpatientPolicy
                                 : static_cast<int>(inpatient_policy_.value_or(kInpatientPolicy));
    if (claim.quota()) out.policy = kCaseGroupPolicy;
    if (claim.case_group()) {
      // Not computed again: it comes back at its turn as it was settled.
      out.policy = kCaseGroupPolicy;
      out.not_replayed = kCaseGroupReason;
      if (!Restore(claim, claim.bxje, nullptr, false, false)) return Fatal(claim, "回放失败: ");
      return out;
    }
    const RowSet& by_lines = Rows(own_lines_, claim.bxid);
    const std::string mark = "zanq_claim";
    if (!unit_.Mark(mark)) return Fatal(claim, "保存点失败: ");
    std::string failure;
    s_hospital_fyjs record;
    const bool computed = Compute(claim, out, record, by_lines, failure);
    const RowSet& stored_totals = Rows(stored_totals_, claim.bxid);
    const bool stored_before = !stored_totals.rows.empty();
    out.before = Allocate(stored_before ? stored_totals : by_lines, claim.bxje);
    if (computed) {
      out.paid_after = record.bxje;
      ComputedFigures figures;
      figures.compensable = record.xzshje;
      figures.deductible = record.zfdje;
      figures.scheme_paid = record.xzjj;
      figures.assistance = record.yqjj;
      figures.paid = record.bxje;
      figures.capped = record.fdbj;
      out.computed = std::move(figures);
      bool stored_after = false;
      Result<std::map<std::string, CategoryAmounts>> after =
          Categories(claim, "SELECT SFXM, ZJE, BCSHJE FROM NB_BXJL_SFXM_YJS WHERE DJLSH = ?",
                     Value(claim.djlsh), record.bxje, by_lines, stored_after);
      if (!after.ok()) return after.status();
      out.after = std::move(after.value());
      if (Restore(claim, record.bxje, &record, stored_before, stored_after)) {
        if (!unit_.Release(mark)) return Fatal(claim, "保存点失败: ");
        return out;
      }
      failure = "回放失败: " + session_.SQLErrText;
    }
    // The claim keeps its stored amounts for the claims after it.
    if (!unit_.UndoTo(mark) || !unit_.Release(mark)) return Fatal(claim, "保存点失败: ");
    out.failure = failure;
    out.paid_after = claim.bxje;
    out.after = out.before;
    out.computed.reset();
    if (!Restore(claim, claim.bxje, nullptr, false, false)) return Fatal(claim, "回放失败: ");
    return out;
  }

 private:
  Result<ClaimOutcome> Fatal(const StoredClaim& claim, const std::string& what) {
    return Result<ClaimOutcome>::Error("补偿记录" + std::to_string(claim.bxid) + what +
                                       session_.SQLErrText);
  }

  // The claim's charges and payout by charge category: from the category
  // totals when the claim has them (inpatient claims), else from its cost
  // lines by charge category, weighted by their eligible amounts.
  Result<std::map<std::string, CategoryAmounts>> Categories(const StoredClaim& claim,
                                                            const std::string& totals,
                                                            const Value& key, const Decimal& paid,
                                                            const RowSet& by_lines, bool& stored) {
    Result<RowSet> rows = session_.Query(totals, {key});
    if (!rows.ok()) return Status::Error("收费项目合计读取失败: " + rows.error());
    stored = !rows->rows.empty();
    if (stored) return Allocate(*rows, paid);
    return Allocate(by_lines, paid);
  }

  // Every claim's own lines (those marked with its id, on its registration)
  // by charge category, read once before any is unsettled: they do not
  // change with the policy, and are what the computation of the claim reads
  // as unsettled. And its stored category totals, which only its own return
  // rewrites.
  Status ReadClaimRows() {
    Result<RowSet> totals = session_.Query(
        "SELECT s.BXID, s.SFXM, s.ZJE, s.BCSHJE FROM NB_BXJL_SFXM s JOIN NB_BXJL b"
        " ON b.BXID = s.BXID WHERE b.ZHND = ? AND b.BXZT = ? AND b.GLZF = ?",
        {Value(options_.year), Value(kWaitingStatus), Value(kWaitingLink)});
    if (!totals.ok()) return Status::Error("收费项目合计读取失败: " + totals.error());
    for (std::vector<Value>& row : totals->rows) {
      const int64_t bxid = row[0].as_integer().value_or(0);
      row.erase(row.begin());
      stored_totals_[bxid].rows.push_back(std::move(row));
    }
    for (int bxlx : {1, 2}) {
      Result<RowSet> rows = session_.Query(
          "SELECT l.BXID, l.FYGB, SUM(l.ZJE), SUM(l.SHJE) FROM " + LinesTable(bxlx) +
              " l JOIN NB_BXJL b ON b.BXID = l.BXID AND b.DJLSH = l.DJLSH"
              " WHERE b.ZHND = ? AND b.BXZT = ? AND b.GLZF = ? AND b.BXLX = ?"
              " GROUP BY l.BXID, l.FYGB",
          {Value(options_.year), Value(kWaitingStatus), Value(kWaitingLink), Value(bxlx)});
      if (!rows.ok()) return Status::Error("费用明细读取失败: " + rows.error());
      for (std::vector<Value>& row : rows->rows) {
        const int64_t bxid = row[0].as_integer().value_or(0);
        row.erase(row.begin());
        own_lines_[bxid].rows.push_back(std::move(row));
      }
    }
    return Status::Ok();
  }

  static const RowSet& Rows(const std::map<int64_t, RowSet>& by_claim, int64_t bxid) {
    static const RowSet kNone;
    auto it = by_claim.find(bxid);
    return it == by_claim.end() ? kNone : it->second;
  }

  // The hospital's institution class (NB_YYZD.JGLB), read once per
  // hospital: the replay changes no hospital. nullopt when the read fails.
  std::optional<std::string> InstitutionClass(const std::string& hospital) {
    auto it = institution_class_.find(hospital);
    if (it != institution_class_.end()) return it->second;
    std::optional<std::string> jglb;
    session_.SelectInto("SELECT JGLB FROM NB_YYZD WHERE YYBH = ?", {Value(hospital)}, {&jglb});
    if (session_.SQLCode == -1) return std::nullopt;
    return institution_class_[hospital] = jglb.value_or("");
  }

  bool Compute(const StoredClaim& claim, const ClaimOutcome& out, s_hospital_fyjs& record,
               const RowSet& by_lines, std::string& failure) {
    // A claim that shares its registration: only its own lines count as
    // unsettled while it is computed (Prepare did the others').
    const std::string lines = LinesTable(claim.bxlx);
    if (claim.shares_registration) {
      session_.Execute("UPDATE " + lines + " SET BXID = NULL WHERE DJLSH = ? AND BXID = ?",
                       {Value(claim.djlsh), Value(static_cast<long long>(claim.bxid))});
      if (session_.SQLCode != 0) {
        failure = "费用明细读取失败: " + session_.SQLErrText;
        return false;
      }
    }
    // The claim's lines by charge category: their sums are the totals the
    // computation is handed (the report's shares of a claim without stored
    // category totals come from them too).
    std::optional<Decimal> total, compensable;
    for (const std::vector<Value>& row : by_lines.rows) {
      if (!row[1].is_null()) total = total.value_or(Decimal()) + Dec(row[1]);
      if (!row[2].is_null()) compensable = compensable.value_or(Decimal()) + Dec(row[2]);
    }
    // The case-group service's quota computation is handed the header's
    // total and its total less the self-paid part, not the lines' sums.
    if (claim.quota()) {
      total = claim.zjje;
      compensable = claim.zjje - claim.zfje;
    }
    const std::optional<std::string> jglb = InstitutionClass(out.hospital);
    if (!jglb) {
      failure = "医疗机构读取失败: " + session_.SQLErrText;
      return false;
    }
    std::optional<int64_t> djid = Decimal::Parse(claim.djlsh).value_or(Decimal()).ToInt64();
    record.bxid = static_cast<int32_t>(djid.value_or(0));
    record.djlsh = claim.djlsh;
    record.ickh = claim.ickh;
    record.grbh = claim.grbh;
    record.zhnd = options_.year;
    record.zhlx = 0;  // the computation reads the account type itself
    record.bczhlb = claim.tbclb;
    record.fyze = claim.zjje;
    record.ztje = claim.zfje;
    record.jglb = *jglb;
    record.fdbj = false;
    if (gf_fyyjs(session_, total.value_or(Decimal()), compensable.value_or(Decimal()), std::nullopt,
                 out.policy, 2, record) != 1) {
      failure = "结算不成功!" + record.as_out;
      return false;
    }
    if (claim.shares_registration) {
      session_.Execute("UPDATE " + lines + " SET BXID = ? WHERE DJLSH = ? AND BXID IS NULL",
                       {Value(static_cast<long long>(claim.bxid)), Value(claim.djlsh)});
      if (session_.SQLCode != 0) {
        failure = "费用明细恢复失败: " + session_.SQLErrText;
        return false;
      }
    }
    return true;
  }

  // Adds `sign` times the claim, with the amounts given, to its account
  // rows, as settlement adds a claim.
  bool ApplyToAccounts(const StoredClaim& claim, const Decimal& xzshje, const Decimal& bxje,
                       const Decimal& yqjj, int sign) {
    settlement_detail::ClaimAmounts amounts;
    amounts.fyze = claim.zjje;
    amounts.xzshje = xzshje;
    amounts.bxje = bxje;
    amounts.yqjj = yqjj;
    amounts.days = claim.days;
    return settlement_detail::ApplyClaimToAccounts(session_, amounts, claim.bxlx, sign,
                                                   options_.year, claim.ickh, claim.grbh,
                                                   nullptr) == 0;
  }

  // Brings the claim back into the year with `paid` (and, when given, the
  // other amounts and the category totals of its new computation): into the
  // sums over the claim headers and into its account rows' totals, so that
  // the person's later claims see it.
  // `stored_before` / `stored_after`: the claim has category totals stored /
  // computed (a claim without either has none to replace).
  bool Restore(const StoredClaim& claim, const Decimal& paid, const s_hospital_fyjs* record,
               bool stored_before, bool stored_after) {
    const Value id(static_cast<long long>(claim.bxid));
    if (record == nullptr) {
      session_.Execute("UPDATE NB_BXJL SET BXZT = 4, GLZF = NULL WHERE BXID = ?", {id});
      return session_.SQLCode == 0 &&
             (!claim.in_accounts() ||
              ApplyToAccounts(claim, claim.xzshje, claim.bxje, claim.yqjj, +1));
    }
    session_.Execute(
        "UPDATE NB_BXJL SET BXZT = 4, GLZF = NULL, BXJE = ?, XZJJ = ?, YQJJ = ?, ZFJE = ?,"
        " ZFDJE = ?, XZSHJE = ?, YQSHJE = ? WHERE BXID = ?",
        {paid, record->xzjj, record->yqjj, record->zfje, record->zfdje, record->xzshje,
         record->yqshje, id});
    if (session_.SQLCode != 0) return false;
    if (stored_before) {
      session_.Execute("DELETE FROM NB_BXJL_SFXM WHERE BXID = ?", {id});
      if (session_.SQLCode != 0) return false;
    }
    if (stored_after) {
      session_.Execute(
          "INSERT INTO NB_BXJL_SFXM (BXID, SFXM, ZJE, SHJE, BCSHJE)"
          " SELECT ?, SFXM, ZJE, SHJE, BCSHJE FROM NB_BXJL_SFXM_YJS WHERE DJLSH = ?",
          {id, Value(claim.djlsh)});
      if (session_.SQLCode != 0) return false;
    }
    return ApplyToAccounts(claim, record->xzshje, paid, record->yqjj, +1);
  }

  Transaction& session_;
  HeldUnitOfWork& unit_;
  const SimulationOptions& options_;
  std::optional<int64_t> inpatient_policy_;
  std::map<std::string, std::string> institution_class_;
  std::map<int64_t, RowSet> own_lines_;      // by claim id: charge category, ZJE, SHJE
  std::map<int64_t, RowSet> stored_totals_;  // by claim id: SFXM, ZJE, BCSHJE
};

}  // namespace

namespace {

// The ten largest differences so far, to know which claims' lines to keep
// while they are at hand.
class Leaders {
 public:
  bool Enters(const Decimal& difference) {
    const Decimal size = difference.Abs();
    if (sizes_.size() < kMostChanged) {
      sizes_.insert(size);
      return true;
    }
    // An equal one does not enter: the earlier claim is listed first.
    if (!(size > *sizes_.begin())) return false;
    sizes_.erase(sizes_.begin());
    sizes_.insert(size);
    return true;
  }

 private:
  std::multiset<Decimal> sizes_;
};

Result<SimulationResult> Replayed(Transaction& session, const SimulationOptions& options) {
  // The unit changes every claim of the year and keeps none of it: where
  // the connection can, it holds the changes in memory.
  for (const std::string& large : session.dialect().LargeUnitStatements()) {
    session.ExecuteImmediate(large);
    if (session.SQLCode != 0) {
      return Result<SimulationResult>::Error("无法开始模拟: " + session.SQLErrText);
    }
  }
  HeldUnitOfWork unit(session);
  if (!unit.ok()) {
    return Result<SimulationResult>::Error("无法开始模拟: " + session.SQLErrText);
  }
  int number = 0;
  for (const std::string& statement : options.changes) {
    ++number;
    session.ExecuteImmediate(statement);
    if (session.SQLCode != 0) {
      return Result<SimulationResult>::Error("变更文件第" + std::to_string(number) +
                                             "条语句执行失败: " + session.SQLErrText);
    }
  }
  Result<std::vector<StoredClaim>> claims = ReadClaims(session, options.year);
  if (!claims.ok()) return claims.status();

  Replay replay(session, unit, options);
  if (Status s = replay.Prepare(*claims); !s.ok()) return s;
  SimulationResult result;
  Leaders leaders;
  const long total = static_cast<long>(claims->size());
  long done = 0;
  for (const StoredClaim& claim : *claims) {
    if (options.interrupted != nullptr && options.interrupted->load()) {
      result.interrupted = true;
      break;
    }
    Result<ClaimOutcome> run = replay.Run(claim);
    if (!run.ok()) return run.status();
    ClaimOutcome outcome = std::move(run.value());
    outcome.reported = (options.hospital.empty() || outcome.hospital == options.hospital) &&
                       (!options.policy || *options.policy == outcome.policy);
    if (outcome.reported && outcome.computed && !outcome.difference().IsZero() &&
        leaders.Enters(outcome.difference())) {
      Result<std::vector<AmountLine>> lines = ComputedLines(session, outcome.djlsh, outcome.policy);
      if (!lines.ok()) return lines.status();
      outcome.computed->lines = std::move(lines.value());
    }
    result.claims.push_back(std::move(outcome));
    ++done;
    if (options.progress) options.progress(done, total);
  }
  return result;
}

}  // namespace

std::vector<size_t> MostChangedClaims(const SimulationResult& result, size_t limit) {
  std::vector<size_t> claims;
  for (size_t i = 0; i < result.claims.size(); ++i) {
    const ClaimOutcome& c = result.claims[i];
    if (c.reported && c.failure.empty() && !c.difference().IsZero()) claims.push_back(i);
  }
  std::stable_sort(claims.begin(), claims.end(), [&](size_t a, size_t b) {
    return result.claims[a].difference().Abs() > result.claims[b].difference().Abs();
  });
  if (claims.size() > limit) claims.resize(limit);
  return claims;
}

Result<SimulationResult> SimulateYear(Transaction& session, const SimulationOptions& options) {
  Result<SimulationResult> result = Replayed(session, options);
  if (!result.ok() || result->interrupted) return result;
  // The unit is rolled back: the claims are read as they were settled.
  for (size_t i : MostChangedClaims(*result, kMostChanged)) {
    ClaimOutcome& c = result->claims[i];
    if (!c.computed) continue;
    Result<ClaimExplanation> e = ExplainClaim(session, {c.bxid, std::nullopt});
    if (!e.ok()) {
      c.why = "说明读取失败: " + e.error();
      continue;
    }
    c.why = ChangeSummary(FiguresOf(*e, c.policy), *c.computed);
  }
  return result;
}

}  // namespace zanq::insight
