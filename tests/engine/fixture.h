#pragma once
// CompensationDbTest: a small database for the compensation engine that a
// test extends row by row: the policy tables of one or more policies
// (factors, schemes, deductible rows, bands, caps, adjustments), a person's
// account row, earlier claims, a registration and its cost lines; and a
// settlement record filled as the pre-settlement service fills it before
// the computation.
//
// The session is the thread's own (AppContext's sqlca), connected to the
// test database, so that engine parts working on the thread's session see
// the same rows. Every builder takes a plain struct whose fields default to
// the common case (year 2009, policy 2, scheme "1", person "P1" of card
// "C1", registration "1001"): a table of cases names only what it varies.
// Amounts and formulas are texts, so no binary floating point enters a
// fixture; an optional field left empty is stored as NULL.
//
// Runs on SQLite always and on PostgreSQL when ZANQ_TEST_ODBC is set.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/data_set.h"
#include "platform/db/transaction.h"
#include "platform/text/decimal.h"
#include "schema/records.h"
#include "support/test_db.h"

namespace zanq::testing {

inline constexpr int kFixtureYear = 2009;
inline constexpr char kFixtureDjlsh[] = "1001";
inline constexpr char kFixturePerson[] = "P1";
inline constexpr char kFixtureCard[] = "C1";

// A factor of a policy: its definition (kind 1: the stored text is the
// value) and its place in the policy's factor list.
struct FactorRow {
  int policy = 2;
  std::string xgys = "F1";
  int yslx = 1;
  std::string statement = "1";  // XGYS_QZSQL1 and XGYS_QZSQL2
  int xskz = 0;                 // 1: takes part in scheme selection
};

struct SchemeRow {
  int policy = 2;
  int year = kFixtureYear;
  std::string csfabh = "1";
  std::optional<std::string> csfaljbd = std::nullopt;
  std::optional<std::string> jsgs_bzshje = std::nullopt;
  std::optional<int> sfqy_bzshje = std::nullopt;
  std::optional<std::string> jsgs_bzshje_sh = std::nullopt;
};

// CS_BCQFX_FDLJ.
struct DeductibleRow {
  int policy = 2;
  int year = kFixtureYear;
  std::string csfabh = "1";
  std::optional<int> scfx = 1;
  std::optional<std::string> qfxjsgs = std::nullopt;
  std::optional<int> ljqfx = std::nullopt;
  std::optional<int> fdljbl = std::nullopt;
  std::optional<std::string> bcfwjeljgs = std::nullopt;
};

// CS_BCBL.
struct BandRow {
  std::string jexx = {};
  std::string jesx = {};
  std::optional<std::string> bxbl = std::nullopt;
  std::optional<std::string> jsgs = std::nullopt;
  int yxbj = 1;
  int policy = 2;
  int year = kFixtureYear;
  std::string csfabh = "1";
};

// CS_BCXE.
struct CapRow {
  std::optional<int> xetype = std::nullopt;
  std::optional<std::string> zyfdje = std::nullopt;
  std::optional<std::string> jsgs = std::nullopt;
  int policy = 2;
  int year = kFixtureYear;
  std::string csfabh = "1";
};

// NB_TSBCLCKZ.
struct AdjustmentRow {
  int kbcorbc = 2;  // 1 compensable amount, 2 compensation
  int zjbz = 1;     // 1 add, 2 subtract
  std::string jsgs = {};
  std::optional<int> jecode = std::nullopt;
  std::string jemc = {};
  int orderby = 1;
  int policy = 2;
  int year = kFixtureYear;
  std::string csfabh = "1";
};

// NB_GRZH.
struct PersonRow {
  std::string grbh = kFixturePerson;
  std::string ickh = kFixtureCard;
  int zhnd = kFixtureYear;
  int zhlx = 1;
  std::string mlmzfyze = "0", mzfyze = "0", mlzyfyze = "0", zyfyze = "0";
  int mzzlcs = 0, zyzlcs = 0;
};

// NB_BXJL (an earlier claim of the person).
struct EarlierClaimRow {
  int32_t bxid = 0;
  int bxlx = 1;
  std::string ksmc = "1";
  std::optional<int> glzf = std::nullopt;
  std::string xzjj = "0", yqjj = "0";
  std::string grbh = kFixturePerson;
  int zhnd = kFixtureYear;
};

// A line of NB_BXJL_QT_YJS as read back.
struct SpecialLine {
  int64_t jecode = 0;
  std::string jemc = {};
  Decimal je;
  int64_t zccsbh = 0;
  bool operator==(const SpecialLine&) const = default;
};
void PrintTo(const SpecialLine& line, std::ostream* os);

class CompensationDbTest : public DbTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  Transaction& session();

  void Exec(const std::string& sql, const std::vector<Value>& params = {});
  Value Scalar(const std::string& sql, const std::vector<Value>& params = {});
  void SetParameter(std::string_view key, std::string_view value);

  void AddFactor(const FactorRow& row);
  void AddScheme(const SchemeRow& row);
  void AddDeductible(const DeductibleRow& row);
  void AddBands(const std::vector<BandRow>& rows);
  void AddCaps(const std::vector<CapRow>& rows);
  void AddAdjustments(const std::vector<AdjustmentRow>& rows);
  void AddPerson(const PersonRow& row = {});
  void AddEarlierClaims(const std::vector<EarlierClaimRow>& rows);
  // An inpatient registration (NB_ZYZLINFO) with its disease category.
  void AddInpatientRegistration(std::optional<int> jblb, const std::string& djlsh = kFixtureDjlsh);
  // `count` unsettled inpatient cost lines of the registration, spread over
  // `categories` charge categories ("01", "02", ...), each line of ZJE
  // `amount` and SHJE `eligible`; inserted in one unit of work.
  void AddCostLines(int count, int categories, const std::string& amount,
                    const std::string& eligible, const std::string& djlsh = kFixtureDjlsh);

  // Policy 2 with one factor, one scheme and the bands [0, 1000] at 0.5 and
  // [1000, 5000] at 0.6 (the most common case of the tests).
  void AddOrdinaryPolicy(int policy = 2);

  // The settlement record as the pre-settlement service fills it.
  static s_hospital_fyjs Record();
  // The factor set of `policy` with its values loaded for Record().
  DataSet Factors(int policy = 2);
  // The registration's special-amount lines, ordered by policy and code.
  std::vector<SpecialLine> Lines(const std::string& djlsh = kFixtureDjlsh);

  static Decimal Dec(std::string_view text);
};

}  // namespace zanq::testing
