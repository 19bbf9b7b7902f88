/*
 * Gives a test its own connection to a database with the full schema, and fills the tables the
 * engine reads. SetUp connects and creates the schema, after which the Add functions turn plain
 * structs into INSERT statements that all run through Exec on the one session_. Parameters are
 * bound by position, so a column list and its value list must change together. A failing statement
 * marks the test as failed but does not stop it.
 */
#include "engine/engine_db_fixture.h"

#include "schema/create_schema.h"

namespace zanq::testing::claims {

void EngineDbTest::SetUp() {
  DbTest::SetUp();
  // A failed ASSERT in the base SetUp only leaves that function, so its outcome has to be tested
  // here before db() is used.
  if (IsSkipped() || HasFatalFailure()) return;
  session_ = db().Connect();
  ASSERT_TRUE(session_->connected()) << session_->SQLErrText;
  Status created = CreateSchema(*session_);
  ASSERT_TRUE(created.ok()) << created.message();
}

void EngineDbTest::TearDown() {
  // session_ is still null when SetUp returned early.
  if (session_ && session_->connected()) session_->Disconnect();
  session_.reset();
  DbTest::TearDown();
}

void EngineDbTest::Exec(const std::string& sql, const std::vector<Value>& params) {
  session_->Execute(sql, params);
  EXPECT_EQ(session_->SQLCode, 0) << sql << ": " << session_->SQLErrText;
}

Value EngineDbTest::Scalar(const std::string& sql, const std::vector<Value>& params) {
  Value v;
  session_->SelectInto(sql, params, {&v});
  // Only -1 counts as an error; a query that finds no row passes and leaves v NULL.
  EXPECT_NE(session_->SQLCode, -1) << sql << ": " << session_->SQLErrText;
  return v;
}

void EngineDbTest::AddClaims(const std::vector<ClaimRow>& claims) {
  for (const ClaimRow& c : claims) {
    Exec(
        "INSERT INTO NB_BXJL (BXID, ZHND, ICKH, GRBH, BXLX, BXZT, KSMC, GLZF, DJRQ,"
        " ZJJE, ZFJE, ZFDJE, XZJJ, YQJJ, BXJE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?,"
        " ?, ?, ?, ?, ?, ?)",
        {c.bxid, c.zhnd, c.ickh, c.grbh, c.bxlx, c.bxzt, c.ksmc, Value(c.glzf), At(c.djrq),
         Dec(c.zjje), Dec(c.zfje), Dec(c.zfdje), Dec(c.xzjj), Dec(c.yqjj), Dec(c.bxje)});
  }
}

void EngineDbTest::AddFactors(const std::vector<FactorRow>& factors) {
  for (const FactorRow& f : factors) {
    // A definition is shared between policies, and the first one wins. If policies 1 and 2 both
    // name factor "A", with values "1" and "5", one definition with "1" is stored and both
    // policies are linked to it.
    if (Scalar("SELECT COUNT(*) FROM NB_BCFAXGYSB WHERE XGYS = ?", {f.xgys}).as_integer() == 0) {
      // The value fills both statement columns, so the factor yields the same for settlement type
      // 1, which reads the first, as for other types, which read the second.
      Exec(
          "INSERT INTO NB_BCFAXGYSB (XGYS, YSLX, XGYS_QZSQL1, XGYS_QZSQL2, XSKZ)"
          " VALUES (?, ?, ?, ?, ?)",
          {f.xgys, f.yslx, f.value, f.value, f.xskz});
    }
    Exec("INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (?, ?)", {f.policy, f.xgys});
  }
}

void EngineDbTest::AddSchemes(const std::vector<SchemeRow>& schemes) {
  for (const SchemeRow& s : schemes) {
    Exec(
        "INSERT INTO NB_BCFASJDETAIL (ZCCSBH, ND, CSFABH, CSFALJBD, SFQY_BZSHJE, JSGS_BZSHJE_SH)"
        " VALUES (?, ?, ?, ?, 0, ?)",
        {s.policy, s.nd, s.csfabh, s.csfaljbd, Value(s.jsgs_bzshje_sh)});
  }
}

void EngineDbTest::AddBands(const std::vector<BandRow>& bands) {
  for (const BandRow& b : bands) {
    Exec(
        "INSERT INTO CS_BCBL (ND, ZCCSBH, CSFABH, JEXX, JESX, BXBL, YXBJ)"
        " VALUES (?, ?, ?, ?, ?, ?, 1)",
        {b.nd, b.policy, b.csfabh, Dec(b.jexx), Dec(b.jesx), Dec(b.bxbl)});
  }
}

void EngineDbTest::AddLimits(const std::vector<LimitRow>& limits) {
  for (const LimitRow& l : limits) {
    // An unset xebl is stored as NULL, not as 0, while XMLX is fixed at 3.
    Exec(
        "INSERT INTO NB_SFMXZFBL (XMXH, XMLX, CSFABH, ZFBL, XETYPE, XE, XEBL)"
        " VALUES (?, 3, ?, ?, ?, ?, ?)",
        {l.category, l.csfabh, Dec(l.zfbl), l.xetype, Dec(l.xe),
         l.xebl ? Value(Dec(*l.xebl)) : Value()});
  }
}

void EngineDbTest::AddCostLines(const std::vector<CostLine>& lines) {
  for (const CostLine& c : lines) {
    Exec("INSERT INTO NB_ZYZLXMMX (DJLSH, JZXH, FYGB, ZJE, SHJE, BXID) VALUES (?, ?, ?, ?, ?, ?)",
         {c.djlsh, c.jzxh, c.fygb, Dec(c.zje), Dec(c.shje), Value(c.bxid)});
  }
}

void EngineDbTest::AddPerson(std::string_view grbh, std::string_view ickh, int zhnd) {
  Exec("INSERT INTO NB_GRZH (GRBH, ICKH, ZHND) VALUES (?, ?, ?)",
       {std::string(grbh), std::string(ickh), zhnd});
}

void EngineDbTest::SetParameter(std::string_view key, std::string_view value) {
  // Deleting first lets a test override a parameter that CreateSchema has already seeded.
  Exec("DELETE FROM GY_XTCS WHERE XTSB = ? AND CSMC = ?", {100, std::string(key)});
  Exec("INSERT INTO GY_XTCS (XTSB, CSMC, CSZ, BZ, MRZ) VALUES (?, ?, ?, ?, ?)",
       {100, std::string(key), std::string(value), "test", std::string(value)});
}

Decimal EngineDbTest::Dec(std::string_view text) {
  std::optional<Decimal> d = Decimal::Parse(text);
  // EXPECT is used because ASSERT needs a void function; a bad text fails the test and yields a
  // default Decimal.
  EXPECT_TRUE(d.has_value()) << "bad decimal in a fixture: " << text;
  return d.value_or(Decimal());
}

DateTime EngineDbTest::At(std::string_view text) {
  std::optional<DateTime> d = DateTime::Parse(text);
  EXPECT_TRUE(d.has_value()) << "bad datetime in a fixture: " << text;
  return d.value_or(DateTime());
}

}  // namespace zanq::testing::claims
