#include "engine/engine_db_fixture.h"

#include "schema/create_schema.h"

namespace zanq::testing {

void EngineDbTest::SetUp() {
  DbTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  session_ = db().Connect();
  ASSERT_TRUE(session_->connected()) << session_->SQLErrText;
  Status created = CreateSchema(*session_);
  ASSERT_TRUE(created.ok()) << created.message();
}

void EngineDbTest::TearDown() {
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

void EngineDbTest::SetParameter(std::string_view key, std::string_view value) {
  Exec("DELETE FROM GY_XTCS WHERE XTSB = ? AND CSMC = ?", {100, std::string(key)});
  Exec("INSERT INTO GY_XTCS (XTSB, CSMC, CSZ, BZ, MRZ) VALUES (?, ?, ?, ?, ?)",
       {100, std::string(key), std::string(value), "test", std::string(value)});
}

Decimal EngineDbTest::Dec(std::string_view text) {
  std::optional<Decimal> d = Decimal::Parse(text);
  EXPECT_TRUE(d.has_value()) << "bad decimal in a fixture: " << text;
  return d.value_or(Decimal());
}

DateTime EngineDbTest::At(std::string_view text) {
  std::optional<DateTime> d = DateTime::Parse(text);
  EXPECT_TRUE(d.has_value()) << "bad datetime in a fixture: " << text;
  return d.value_or(DateTime());
}

}  // namespace zanq::testing
