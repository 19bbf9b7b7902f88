#pragma once
// What the case-group services share (settlement/case_group_*.cpp): the
// claim types and markers a case-group pre-settlement leaves, the breakdown
// lines 18 to 27, and the checks that settlement and refund repeat behind
// their locks.
//
// A case-group pre-settlement leaves the inpatient header of the stay (BXLX
// 2 in quota mode, 4 in case-group mode) with TBCLB 9 and the registration
// with DRGS 1; settlement copies exactly such a header, so a stay whose last
// pre-settlement was an ordinary one (TBCLB 4) is not settled as a case
// group.

#include <optional>
#include <string>

#include "platform/db/transaction.h"
#include "platform/text/decimal.h"
#include "schema/records.h"

namespace zanq::case_group {

// The policy number of the case-group computations.
inline constexpr int kPolicy = 5;
// DBZJSMODEL: 1 quota mode, 2 case-group mode.
inline constexpr long kCaseGroupMode = 2;
// Claim types (BXLX) of the two modes.
inline constexpr long kQuotaClaimType = 2;
inline constexpr long kCaseGroupClaimType = 4;
// TBCLB of a header a case-group pre-settlement wrote.
inline constexpr int kCategory = 9;
// ZCCSBH of the breakdown lines.
inline constexpr int kLinePolicy = 5;

// One breakdown line of NB_BXJL_QT_YJS: its code, name and the record field
// holding its amount.
struct BreakdownLine {
  int jecode;
  const char* jemc;
  Decimal s_hospital_fyjs::*amount;
};
inline constexpr BreakdownLine kBreakdownLines[] = {
    {18, "病种核定价格", &s_hospital_fyjs::sum18},
    {19, "实际医疗费用", &s_hospital_fyjs::sum19},
    {20, "合疗负担金额", &s_hospital_fyjs::sum20},
    {21, "个人负担金额", &s_hospital_fyjs::sum21},
    {22, "医院盈利", &s_hospital_fyjs::sum22},
    {23, "按比例补偿费用", &s_hospital_fyjs::sum23},
    {24, "按比例补偿个人负担", &s_hospital_fyjs::sum24},
    {25, "按比例补偿合疗负担", &s_hospital_fyjs::sum25},
    {26, "自费部分费用", &s_hospital_fyjs::sum26},
    {27, "自费部分个人负担金额", &s_hospital_fyjs::sum27},
};

// The group code of disease `code` (blanks around it ignored): the first
// CODE of GY_JBBM with that ICD10 and ABZJS 1; 0 when there is none, the
// read fails or the code is beyond an int (of_checkjbbm_drgs).
int GroupOfDisease(Transaction& session, const std::string& code);

// A group's row of GY_JBBM_DRGS at an institution class.
struct GroupRow {
  std::optional<Decimal> price;  // BZJG
  std::optional<Decimal> cap;    // GRZFJE: the cap of the patient share
};

// The group row of `code` at institution class `jglb`: without a treatment
// mode (mzfs 0) the group's own row, otherwise the row of that mode for the
// group or for any group of the same diagnosis. Rows are taken in a fixed
// order so that the same data always gives the same price. SQLCode 100: no
// row; -1: the read failed.
GroupRow ReadGroup(Transaction& session, long code, const std::string& jglb, long mzfs);

// The inpatient pre-settlement header of a stay, whichever case-group mode
// (or none) last wrote it (presettlement::HeaderOfVisit of a stay).
inline constexpr char kInpatientHeader[] = "BXLX IN (2, 4)";

// The settlement's refusal of a settled stay.
inline std::string SettledMessage(const std::string& djlsh) {
  return "补偿流水号为" + djlsh + "补偿单已成功结算";
}

}  // namespace zanq::case_group
