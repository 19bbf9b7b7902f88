/*
 * Prepares the current thread's own application session for compensation tests and fills the
 * policy, person and claim tables through it. SetUp points that session at the test database and
 * creates the schema; the Add functions then insert rows, and Record and Factors build the input
 * that belongs to those rows. Lines reads back the stored special amounts for comparison. Since
 * the session belongs to the thread and not to the fixture, connection and statement hook must be
 * reset between tests.
 */
#include "engine/fixture.h"

#include <cstdio>
#include <ostream>

#include "common/unit_of_work.h"
#include "core/app_context.h"
#include "engine/factors.h"
#include "schema/create_schema.h"

namespace zanq::testing {
namespace {

// An unset field becomes NULL, which stays distinct from an empty text or a 0 that a case sets on
// purpose.
Value Opt(const std::optional<std::string>& v) { return v ? Value(*v) : Value(); }
Value Opt(const std::optional<int>& v) { return v ? Value(*v) : Value(); }

}  // namespace

// GoogleTest finds this overload through the argument's namespace and uses it to show readable
// lines when a comparison fails.
void PrintTo(const SpecialLine& line, std::ostream* os) {
  *os << "{" << line.jecode << ", \"" << line.jemc << "\", " << line.je.ToString() << ", "
      << line.zccsbh << "}";
}

void CompensationDbTest::SetUp() {
  DbTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  Transaction& s = session();
  // The thread's session may still be connected from earlier use, so it is closed before new
  // connection settings are filled in; Connect then uses those.
  if (s.connected()) s.Disconnect();
  db().FillSession(s);
  s.Connect();
  ASSERT_TRUE(s.connected()) << s.SQLErrText;
  Status created = CreateSchema(s);
  ASSERT_TRUE(created.ok()) << created.message();
}

void CompensationDbTest::TearDown() {
  // A skipped SetUp never asks for the session, so the context is tested for first instead of
  // being requested just for cleanup.
  if (AppContext::ExistsForThisThread()) {
    Transaction& s = session();
    // A hook set by one test would otherwise stay on the shared session and run during the next.
    s.set_statement_hook(nullptr);
    if (s.connected()) s.Disconnect();
  }
  DbTest::TearDown();
}

Transaction& CompensationDbTest::session() { return AppContext::ForThisThread().sqlca(); }

void CompensationDbTest::Exec(const std::string& sql, const std::vector<Value>& params) {
  session().Execute(sql, params);
  EXPECT_EQ(session().SQLCode, 0) << sql << ": " << session().SQLErrText;
}

Value CompensationDbTest::Scalar(const std::string& sql, const std::vector<Value>& params) {
  Value v;
  session().SelectInto(sql, params, {&v});
  // A missing row is no failure here: only -1 is, and v then keeps its NULL.
  EXPECT_NE(session().SQLCode, -1) << sql << ": " << session().SQLErrText;
  return v;
}

void CompensationDbTest::SetParameter(std::string_view key, std::string_view value) {
  // Removes the seeded or earlier row first, so the key ends up with exactly the value given here.
  Exec("DELETE FROM GY_XTCS WHERE XTSB = ? AND CSMC = ?", {100, std::string(key)});
  Exec("INSERT INTO GY_XTCS (XTSB, CSMC, CSZ, BZ, MRZ) VALUES (?, ?, ?, ?, ?)",
       {100, std::string(key), std::string(value), "test", std::string(value)});
}

void CompensationDbTest::AddFactor(const FactorRow& row) {
  // The last definition of a code wins, for every policy linked to it: adding "A" for policy 1 and
  // again for policy 2 leaves both with the second statement. Links are not deleted, so the same
  // policy and code should be added once.
  Exec("DELETE FROM NB_BCFAXGYSB WHERE XGYS = ?", {row.xgys});
  // Both statement columns get the same text, so the settlement type does not change what the
  // factor yields.
  Exec(
      "INSERT INTO NB_BCFAXGYSB (XGYS, YSLX, XGYS_QZSQL1, XGYS_QZSQL2, XSKZ)"
      " VALUES (?, ?, ?, ?, ?)",
      {row.xgys, row.yslx, row.statement, row.statement, row.xskz});
  Exec("INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (?, ?)", {row.policy, row.xgys});
}

void CompensationDbTest::AddScheme(const SchemeRow& row) {
  Exec(
      "INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH, CSFALJBD, JSGS_BZSHJE, SFQY_BZSHJE,"
      " JSGS_BZSHJE_SH) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {row.policy, row.year, row.csfabh, Opt(row.csfaljbd), Opt(row.jsgs_bzshje),
       Opt(row.sfqy_bzshje), Opt(row.jsgs_bzshje_sh)});
}

void CompensationDbTest::AddDeductible(const DeductibleRow& row) {
  Exec(
      "INSERT INTO CS_BCQFX_FDLJ (ZHND, ZCCSBH, CSFABH, SCFX, QFXJSGS, LJQFX, FDLJBL,"
      " BCFWJELJGS) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {row.year, row.policy, row.csfabh, Opt(row.scfx), Opt(row.qfxjsgs), Opt(row.ljqfx),
       Opt(row.fdljbl), Opt(row.bcfwjeljgs)});
}

void CompensationDbTest::AddBands(const std::vector<BandRow>& rows) {
  for (const BandRow& b : rows) {
    // An unset bxbl is stored as NULL, which lets a band carry only a formula in jsgs.
    Exec(
        "INSERT INTO CS_BCBL (ND, ZCCSBH, CSFABH, JEXX, JESX, BXBL, JSGS, YXBJ)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {b.year, b.policy, b.csfabh, Dec(b.jexx), Dec(b.jesx),
         b.bxbl ? Value(Dec(*b.bxbl)) : Value(), Opt(b.jsgs), b.yxbj});
  }
}

void CompensationDbTest::AddCaps(const std::vector<CapRow>& rows) {
  for (const CapRow& c : rows) {
    Exec(
        "INSERT INTO CS_BCXE (ZHND, ZCCSBH, CSFABH, ZYFDJE, JSGS, YXBJ, XETYPE)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)",
        {c.year, c.policy, c.csfabh, c.zyfdje ? Value(Dec(*c.zyfdje)) : Value(), Opt(c.jsgs), 1,
         Opt(c.xetype)});
  }
}

void CompensationDbTest::AddAdjustments(const std::vector<AdjustmentRow>& rows) {
  for (const AdjustmentRow& a : rows) {
    // Numbers the row one above the highest XH: 1 in an empty table, 8 after 7. The query runs
    // again for each row because it must see the insert before it.
    const int64_t xh =
        Scalar("SELECT COALESCE(MAX(XH), 0) + 1 FROM NB_TSBCLCKZ").as_integer().value_or(1);
    Exec(
        "INSERT INTO NB_TSBCLCKZ (XH, KBCORBC, ORDERBY, ZHND, ZCBH, ZCFABH, ZJBZ, JSGS, JECODE,"
        " JEMC) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {Value(static_cast<long long>(xh)), a.kbcorbc, a.orderby, a.year, a.policy, a.csfabh,
         a.zjbz, a.jsgs, Opt(a.jecode), a.jemc});
  }
}

void CompensationDbTest::AddPerson(const PersonRow& p) {
  Exec(
      "INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, ZHLX, MLMZFYZE, MZZLCS, MZFYZE, MLZYFYZE, ZYZLCS,"
      " ZYFYZE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {p.ickh, p.grbh, p.zhnd, p.zhlx, Dec(p.mlmzfyze), p.mzzlcs, Dec(p.mzfyze), Dec(p.mlzyfyze),
       p.zyzlcs, Dec(p.zyfyze)});
}

void CompensationDbTest::AddEarlierClaims(const std::vector<EarlierClaimRow>& rows) {
  for (const EarlierClaimRow& c : rows) {
    // The card and the settled state 4 are fixed; grbh varies, so claims of several persons can
    // share the fixture's card.
    Exec(
        "INSERT INTO NB_BXJL (BXID, ZHND, ICKH, GRBH, BXLX, BXZT, KSMC, GLZF, XZJJ, YQJJ)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {c.bxid, c.zhnd, kFixtureCard, c.grbh, c.bxlx, 4, c.ksmc, Opt(c.glzf), Dec(c.xzjj),
         Dec(c.yqjj)});
  }
}

void CompensationDbTest::AddInpatientRegistration(std::optional<int> jblb,
                                                  const std::string& djlsh) {
  Exec(
      "INSERT INTO NB_ZYZLINFO (DJLSH, ICKH, GRBH, ZHND, JZLX, JBLB, DJZT)"
      " VALUES (?, ?, ?, ?, ?, ?, ?)",
      {djlsh, kFixtureCard, kFixturePerson, kFixtureYear, "2", Opt(jblb), 0});
}

void CompensationDbTest::AddCostLines(int count, int categories, const std::string& amount,
                                      const std::string& eligible, const std::string& djlsh) {
  // One transaction covers all the lines, which spares a commit per row when count is large.
  ASSERT_EQ(gf_begin_transaction(session()), 1);
  const Decimal zje = Dec(amount);
  const Decimal shje = Dec(eligible);
  for (int i = 1; i <= count; ++i) {
    char category[16];
    std::snprintf(category, sizeof category, "%02d", (i - 1) % categories + 1);
    // FYXH repeats after 50 lines, running from 1001 to 1049 and then 1000. Execute is called
    // directly so that the ASSERT below can end the loop at the first failing row.
    session().Execute(
        "INSERT INTO NB_ZYZLXMMX (DJLSH, JZXH, FYXH, XMLX, FYGB, FYMC, ZJE, SHJE)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {djlsh, i, std::to_string(1000 + i % 50), 1, std::string(category), "item", zje, shje});
    ASSERT_EQ(session().SQLCode, 0) << session().SQLErrText;
  }
  ASSERT_EQ(gf_commit_transaction(session()), 1) << session().SQLErrText;
}

void CompensationDbTest::AddOrdinaryPolicy(int policy) {
  // The code is built from the policy number, such as "F7" for policy 7, because AddFactor
  // replaces a definition with the same code and would otherwise alter another policy's factor.
  AddFactor({.policy = policy, .xgys = "F" + std::to_string(policy)});
  AddScheme({.policy = policy});
  // The bands meet at 1000, leaving no gap between 0 and 5000: ratio 0.5 below that amount and 0.6
  // above it.
  AddBands({{.jexx = "0", .jesx = "1000", .bxbl = "0.5", .policy = policy},
            {.jexx = "1000", .jesx = "5000", .bxbl = "0.6", .policy = policy}});
}

// Uses the same card, person, year and registration constants as the row builders, so that the
// record matches the rows they insert. A caller gets a fresh copy to vary.
s_hospital_fyjs CompensationDbTest::Record() {
  s_hospital_fyjs r;
  r.bxid = 1001;
  r.djlsh = kFixtureDjlsh;
  r.ickh = kFixtureCard;
  r.grbh = kFixturePerson;
  r.zhnd = kFixtureYear;
  r.zhlx = 1;
  r.bczhlb = 1;
  r.jglb = "1";
  return r;
}

DataSet CompensationDbTest::Factors(int policy) {
  Result<DataSet> set = create_factor_set(session());
  EXPECT_TRUE(set.ok()) << set.error();
  if (!set.ok()) return DataSet();
  // A policy without factors gives 0 rows and passes; only a negative count is an error.
  EXPECT_GE(set->Retrieve({Value(policy)}), 0) << set->error();
  // The key is copied from Record, so factor statements see the same claim as the calculation. A
  // test that changes its own record does not change these values.
  const s_hospital_fyjs r = Record();
  s_xgys_data key;
  key.grbh = r.grbh;
  key.ickh = r.ickh;
  key.zhnd = r.zhnd;
  key.bxid = r.bxid;
  key.djlsh = r.djlsh;
  // Any type but 1 selects the second statement; AddFactor stores the same text in both.
  load_factor_values(session(), *set, key, 2);
  return std::move(set).value();
}

std::vector<SpecialLine> CompensationDbTest::Lines(const std::string& djlsh) {
  std::vector<SpecialLine> out;
  // The fixed order lets a test compare the whole vector, whatever order the rows were written in.
  Result<RowSet> rows = session().Query(
      "SELECT JECODE, JEMC, JE, ZCCSBH FROM NB_BXJL_QT_YJS WHERE DJLSH = ?"
      " ORDER BY ZCCSBH, JECODE",
      {Value(djlsh)});
  EXPECT_TRUE(rows.ok()) << rows.error();
  if (!rows.ok()) return out;
  for (const std::vector<Value>& r : rows->rows) {
    // NULL numbers turn into -1, so a missing amount shows up in a comparison instead of passing
    // for 0.
    out.push_back({r[0].as_integer().value_or(-1), r[1].as_text(),
                   r[2].as_decimal().value_or(Decimal(-1)), r[3].as_integer().value_or(-1)});
  }
  return out;
}

Decimal CompensationDbTest::Dec(std::string_view text) {
  std::optional<Decimal> d = Decimal::Parse(text);
  // The failure names the bad text, and the default Decimal lets the caller run on to its end.
  EXPECT_TRUE(d.has_value()) << "bad decimal in a fixture: " << text;
  return d.value_or(Decimal());
}

}  // namespace zanq::testing
