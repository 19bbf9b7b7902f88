#pragma once
// EngineDbTest: a schema-complete test database (SQLite always, PostgreSQL
// when ZANQ_TEST_ODBC is set) and small builders for the rows the engine's
// accumulation, assistance and per-category tests read: settled claim
// headers, parameters, policy schemes, bands and cost lines.
//
// Each builder takes a plain struct whose fields default to the common case
// (year 2009, card "C1", person "P1", a settled ordinary outpatient claim),
// so a table of cases names only what it varies. The namespace keeps these
// row structs apart from the compensation fixture's rows of the same names. Amounts are decimal
// texts
// ("12.50") so that no binary floating point enters a fixture.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/transaction.h"
#include "platform/text/datetime.h"
#include "platform/text/decimal.h"
#include "support/test_db.h"

namespace zanq::testing::claims {

inline constexpr int kYear = 2009;

// One NB_BXJL header.
struct ClaimRow {
  int32_t bxid = 0;
  int zhnd = kYear;
  std::string ickh = "C1";
  std::string grbh = "P1";
  int bxlx = 1;  // 1 outpatient, 2 inpatient
  int bxzt = 4;  // 4 settled, 97 being written
  std::string ksmc = "1";
  std::optional<int> glzf = std::nullopt;
  std::string djrq = "2009-03-01 10:00:00";
  std::string zjje = "0", zfje = "0", zfdje = "0", xzjj = "0", yqjj = "0", bxje = "0";
};

// A factor of a policy (NB_BCFAXGYSB + NB_BCFAZCCSSJ). YSLX 1: `value` is
// the value itself; YSLX 2: `value` is the statement that yields it.
struct FactorRow {
  int policy = 0;
  std::string xgys;
  int yslx = 1;
  std::string value;
  int xskz = 1;
};

// A scheme of a policy (NB_BCFASJDETAIL).
struct SchemeRow {
  int policy = 0;
  std::string csfabh;
  std::string csfaljbd;
  int nd = kYear;
  std::optional<std::string> jsgs_bzshje_sh = std::nullopt;
};

// A ratio band (CS_BCBL), valid (YXBJ 1).
struct BandRow {
  int policy = 0;
  std::string csfabh;
  std::string jexx, jesx, bxbl;
  int nd = kYear;
};

// A per-category limit row (NB_SFMXZFBL, item kind 3).
struct LimitRow {
  std::string category;
  std::string csfabh;
  std::string zfbl = "0";
  int xetype = 0;
  std::string xe = "0";
  std::optional<std::string> xebl = std::nullopt;
};

// An uploaded inpatient cost line (NB_ZYZLXMMX); unsettled unless bxid set.
struct CostLine {
  std::string djlsh;
  int jzxh = 0;
  std::string fygb;
  std::string zje, shje;
  std::optional<int> bxid = std::nullopt;
};

class EngineDbTest : public DbTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  Transaction& session() { return *session_; }

  // Runs a statement; the test fails when it fails.
  void Exec(const std::string& sql, const std::vector<Value>& params = {});
  // A single value (NULL when there is no row).
  Value Scalar(const std::string& sql, const std::vector<Value>& params = {});

  void AddClaims(const std::vector<ClaimRow>& claims);
  void AddFactors(const std::vector<FactorRow>& factors);
  void AddSchemes(const std::vector<SchemeRow>& schemes);
  void AddBands(const std::vector<BandRow>& bands);
  void AddLimits(const std::vector<LimitRow>& limits);
  void AddCostLines(const std::vector<CostLine>& lines);
  // The person's account row of the year (NB_GRZH).
  void AddPerson(std::string_view grbh, std::string_view ickh, int zhnd = kYear);
  // GY_XTCS row of system 100, replaced when it exists.
  void SetParameter(std::string_view key, std::string_view value);

  static Decimal Dec(std::string_view text);
  static DateTime At(std::string_view text);

 private:
  std::unique_ptr<Transaction> session_;
};

}  // namespace zanq::testing::claims
