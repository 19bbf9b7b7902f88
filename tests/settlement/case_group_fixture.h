#pragma once
// CaseGroupTest: the settlement fixture's hospital, family and person, made
// ready for the case-group services: a valid card, the case-group policy 5
// paying 80 % of any amount (one factor, one scheme, one band), disease
// groups with their prices at the hospital's class "1", a service and a
// drug catalog with every case-group class, and stays whose cost lines the
// tests choose.
//
// The stay of StandardStay (serial "5001", header ZJJE 3100, ZFJE 150):
//   service S1 (group class 1)   ZJE 400  SHJE 300
//   service S2 (self-paid)       ZJE 100
//   service S3 (by ratio)        ZJE 200  SHJE 150
//   drug D1 (self-paid)          ZJE 50
//   drug D2 (ordinary)           ZJE 2250 SHJE 2250
//   drug "S1" (a drug line with a service's code; no drug class) ZJE 100
// So z1 400, s1 300, self-paid 150, ratio share 50, group
// cost g0 = 3100 - 400 - 150 - 50 = 2500.

#include <map>
#include <string>
#include <vector>

#include "settlement/settlement_fixture.h"

namespace zanq::testing::claims {

// Disease codes: K35 is group 101 (price by the test), K65 group 102 (a
// complication with a patient-share cap of 400), J18 a disease that is no
// case group, K80 group 103 without a price at class "1".
inline constexpr char kGroupDisease[] = "K35";
inline constexpr char kComplication[] = "K65";

struct StayLine {
  int xmlx;  // 1 drug, 2 service
  std::string fyxh;
  std::string zje, shje;
  long bxid = 0;
};

class CaseGroupTest : public SettlementTest {
 protected:
  void SetUp() override;

  // The group price of K35 at class "1".
  void SetGroupPrice(const std::string& price);
  // DBZJSMODEL: 1 quota mode, 2 case-group mode.
  void SetMode(int mode) { SetParameter("DBZJSMODEL", std::to_string(mode)); }

  // An admission of H1 in state 0 with its header (BXLX 2, ZJJE the sum of
  // its unsettled lines, ZFJE `zfje`) and lines.
  void SeedStay(const std::string& djlsh, const std::vector<StayLine>& lines,
                const std::string& zfje = "150");
  void StandardStay(const std::string& djlsh = "5001") { SeedStay(djlsh, StandardLines()); }
  static std::vector<StayLine> StandardLines();

  using Fields = std::map<std::string, std::string>;
  // The pre-settlement request of stay `djlsh` with an invoice of 3100.
  static Fields PresettleFields(const std::string& djlsh = "5001", Fields changes = {});
  static std::string PresettleRequest(const Fields& fields);
  static std::string CaseGroupSettleRequest(const std::string& djlsh, const std::string& fphm,
                                            Fields changes = {});
  static std::string CaseGroupRefundRequest(long bxid, const std::string& invoice,
                                            const std::string& op = "op2");

  Answer Presettle(const std::string& request);
  Answer SettleStay(const std::string& request);
  Answer RefundClaim(const std::string& request);

  // Pre-settles and settles stay `djlsh` (invoice "FP" + djlsh); the claim id.
  long PresettleAndSettle(const std::string& djlsh);

  // The amount of line `jecode` of the stay's pre-settlement lines.
  Decimal Line(const std::string& djlsh, int jecode);
  // The value of item `name` of the answer's `result` element ("<none>").
  static std::string Item(const Answer& answer, const std::string& name);
};

}  // namespace zanq::testing::claims
