#include "engine/presettlement_compute.h"

#include <string>

#include "common/parameter_table.h"
#include "engine/assistance.h"
#include "engine/compensation.h"
#include "engine/compensation_functions.h"
#include "engine/computation_writes.h"
#include "engine/factors.h"
#include "engine/formula.h"
#include "engine/preferential_care.h"
#include "engine/presettlement_compute_steps.h"

namespace zanq {
namespace {

// The person's year totals from the account row and the earlier claims
// (policies 2 and 3). A read that fails leaves the fields as they were; a
// sum over no row is 0 (a NULL total would make every total after it NULL).
void LoadYearTotals(Transaction& session, s_hospital_fyjs& record, int policy) {
  const bool outpatient = policy == kOutpatientPolicy;
  const std::string account_sums =
      outpatient ? "SELECT SUM(COALESCE(MLMZFYZE, 0)), SUM(COALESCE(MZZLCS, 0)),"
                   " SUM(COALESCE(MZFYZE, 0)) FROM NB_GRZH WHERE GRBH = ? AND ZHND = ?"
                 : "SELECT SUM(COALESCE(MLZYFYZE, 0)), SUM(COALESCE(ZYZLCS, 0)),"
                   " SUM(COALESCE(ZYFYZE, 0)) FROM NB_GRZH WHERE GRBH = ? AND ZHND = ?";
  std::optional<Decimal> catalogue, visits, costs;
  session.SelectInto(account_sums, {Value(record.grbh), Value(static_cast<long>(record.zhnd))},
                     {&catalogue, &visits, &costs});
  if (session.SQLCode == 0) {
    record.sum07 = catalogue.value_or(Decimal());
    record.sum08 = visits.value_or(Decimal());
    record.sum33 = costs.value_or(Decimal());
  }

  std::optional<Decimal> compensated;
  session.SelectInto(
      "SELECT SUM(COALESCE(XZJJ, 0)) FROM NB_BXJL WHERE GRBH = ? AND ZHND = ? AND BXLX = ?"
      " AND KSMC = ? AND (GLZF IS NULL OR GLZF = 0)",
      {Value(record.grbh), Value(static_cast<long>(record.zhnd)), Value(outpatient ? 1 : 2),
       Value("1")},
      {&compensated});
  if (session.SQLCode == 0) record.sum06 = compensated.value_or(Decimal());
}

// sum05 and the year's medical assistance of the person (sum13 outpatient,
// sum14 inpatient), read for every policy.
void LoadClaimTotals(Transaction& session, s_hospital_fyjs& record) {
  std::optional<Decimal> code50;
  session.SelectInto("SELECT SUM(JE) FROM NB_BXJL_QT_YJS WHERE DJLSH = ? AND JECODE = 50",
                     {Value(record.djlsh)}, {&code50});
  if (session.SQLCode == 0) record.sum05 = code50.value_or(Decimal());

  std::optional<Decimal> outpatient, inpatient;
  session.SelectInto(
      "SELECT SUM(CASE WHEN BXLX = 1 THEN COALESCE(YQJJ, 0) ELSE 0 END),"
      " SUM(CASE WHEN BXLX = 2 THEN COALESCE(YQJJ, 0) ELSE 0 END)"
      " FROM NB_BXJL WHERE GRBH = ? AND ZHND = ? AND BXLX IN (1, 2)"
      " AND (GLZF IS NULL OR GLZF = 0)",
      {Value(record.grbh), Value(static_cast<long>(record.zhnd))}, {&outpatient, &inpatient});
  if (session.SQLCode == 0) {
    record.sum13 = outpatient.value_or(Decimal());
    record.sum14 = inpatient.value_or(Decimal());
  }
}

// The maternal and child insurance amount: reported, not deducted.
Decimal MaternalAmount(Transaction& session, const s_hospital_fyjs& record) {
  const int64_t deduction = ReadParameterInteger(session, Param::kFybxkje);
  if (deduction <= 0) return Decimal();
  std::optional<int64_t> count;
  session.SelectInto("SELECT COUNT(*) FROM NB_ZYZLINFO WHERE JBLB = 1 AND DJLSH = ?",
                     {Value(record.djlsh)}, {&count});
  if (session.SQLCode != 0 || count.value_or(0) < 1) return Decimal();
  const Decimal amount(static_cast<long long>(deduction));
  return record.kbcje > amount ? amount : record.kbcje;
}

}  // namespace

std::string missing_factors_message(int policy) {
  return "请先维护好对应的政策(" + std::to_string(policy) + ")因素!";
}

namespace {

int ComputeClaim(Transaction& session, const Decimal& adc_zje, const Decimal& adc_kbje,
                 int ai_blzcbh, int ai_jslx, s_hospital_fyjs& ast_hospotal_fyjs) {
  s_hospital_fyjs& record = ast_hospotal_fyjs;
  const int policy = ai_blzcbh;

  // 1. Account type of the person's account row of the claim's year.
  std::optional<int64_t> zhlx;
  session.SelectInto("SELECT ZHLX FROM NB_GRZH WHERE GRBH = ? AND ZHND = ?",
                     {Value(record.grbh), Value(static_cast<long>(record.zhnd))}, {&zhlx});
  if (session.SQLCode == 0 && zhlx) record.zhlx = static_cast<int16_t>(*zhlx);

  // 2. The policy's factor set.
  Result<DataSet> factors = create_factor_set(session);
  if (!factors.ok() || factors->Retrieve({Value(policy)}) <= 0) {
    record.as_out = missing_factors_message(policy);
    return -1;
  }

  // 3. The claim's factor values, and their trace.
  s_xgys_data key;
  key.grbh = record.grbh;
  key.ickh = record.ickh;
  key.zhnd = record.zhnd;
  key.bxid = record.bxid;
  key.djlsh = record.djlsh;
  load_factor_values(session, *factors, key, 2);
  trace_factor_values(session, *factors, record.bxid, kTraceMainPolicy);

  // 4.
  record.jslb = 2;

  // 5-7. The excess over the per-category limits comes off the compensable
  // amount.
  const std::optional<Decimal> limited = presettlement_category_excess(session, record);
  if (!limited) return -1;
  const Decimal excess = *limited;
  record.kbcje = adc_kbje;
  record.kbcje_old = adc_kbje;
  record.fyze = adc_zje;
  if (excess.Sign() > 0) {
    record.cekbcje = excess;
    record.kbcje = adc_kbje - excess;
  } else {
    record.cekbcje = Decimal();
  }
  record.zfje = record.fyze - record.kbcje;

  // 8.
  record.fydxdeje = MaternalAmount(session, record);

  // 9. The policy's compensation; one registry serves every formula of the
  // claim.
  CompensationFunctions functions(session);
  const Decimal bxje =
      gf_getfybc(session, record.kbcje, record, policy, ai_jslx, *factors, &functions.registry());
  if (bxje.IsNegative()) return -1;

  // 10-11.
  if (policy == kOutpatientPolicy || policy == kInpatientPolicy) {
    LoadYearTotals(session, record, policy);
  }
  LoadClaimTotals(session, record);

  // 12.
  record.bxje = bxje;

  // 13. Special-care group compensation.
  record.yfje = Decimal();
  if (special_care_step(session, record, ai_jslx, *factors, &functions.registry()) < 0) {
    return -1;
  }

  // 14. Medical assistance.
  Decimal assistance_amount;
  if (medical_assistance_step(session, record, policy, ai_jslx, *factors, &functions.registry(),
                              assistance_amount) < 0) {
    return -1;
  }

  // 15.
  record.ztje = record.fyze - record.bxje;
  record.xzshje = record.kbcje;
  record.yqshje = assistance_amount;
  record.sum04 = record.kbcje;
  record.sum06 += record.bxje;
  record.sum07 += record.kbcje;
  record.sum08 += Decimal(1);
  record.sum10 += record.fyze;
  record.sum13 += record.yqjj;
  record.sum14 += record.yqjj;
  record.sum33 += record.fyze;
  return 1;
}

}  // namespace

int gf_fyyjs(Transaction& session, const Decimal& adc_zje, const Decimal& adc_kbje,
             const std::optional<DateTime>& /*adt_fprq*/, int ai_blzcbh, int ai_jslx,
             s_hospital_fyjs& ast_hospotal_fyjs) {
  // A policy formula that does not parse fails the whole computation: its
  // 0 would otherwise pay (or deduct) what no policy says.
  FormulaFailureScope formulas;
  // What the computation writes, written when it ends (the special-amount
  // lines only when it succeeded).
  ComputationWrites writes;
  const int result =
      ComputeClaim(session, adc_zje, adc_kbje, ai_blzcbh, ai_jslx, ast_hospotal_fyjs);
  const bool computed = result == 1 && !formulas.failure();
  std::string error;
  const ComputationWrites::Outcome written =
      writes.Write(session, ast_hospotal_fyjs.djlsh, computed, &error);
  // The totals are written at step 5: their failure came first.
  if (written == ComputationWrites::Outcome::kCategoriesFailed) {
    ast_hospotal_fyjs.as_out = error;
    return -1;
  }
  if (formulas.failure()) {
    ast_hospotal_fyjs.as_out = *formulas.failure();
    return -1;
  }
  if (result != 1) return result;
  if (written == ComputationWrites::Outcome::kLinesFailed) {
    ast_hospotal_fyjs.as_out = error;
    return -1;
  }
  return result;
}

}  // namespace zanq
