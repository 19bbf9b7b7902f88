#pragma once
// The compensation of a policy for one claim (gf_getfybc): the schemes of
// the policy that apply to the claim (scheme_selection.h), the compensation
// of each, the best of them, and the special-amount lines that record how
// the best one was made up.
//
// One scheme s, starting from the compensable amount passed in:
//   1. compensable-amount adjustments (NB_TSBCLCKZ, KBCORBC 1) give K;
//   2. the standard eligible amount S (NB_BCFASJDETAIL.JSGS_BZSHJE when
//      SFQY_BZSHJE > 0, else 0);
//   3. policies 2 to 5: deductible line Q (at most K) and accumulated amount
//      L (bands.h); zfdje = Q; when S > K the compensation bxje_ff of S; the
//      banded compensation C of K. Policy 7 (medical assistance): Q, L and C
//      the same way, without zfdje and bxje_ff. Other policies: C = 0;
//   4. compensation adjustments (KBCORBC 2, policies 2 to 5 and 7) add their
//      signed values T to C; for 2 to 5 each positive one is written as a
//      special-amount line at once;
//   5. the caps (caps.h) on C, and, when S > K, on bxje_ff + T.
// The scheme with the largest positive C is the best. Its band breakdown is
// written as special-amount lines (JECODE = the band's position, the amount
// earned in the band beyond what the second band computation earned there).
//
// Special-amount lines (NB_BXJL_QT_YJS, one per DJLSH, JECODE and ZCCSBH)
// are committed one by one as they are written; lines written before a
// failure stay.
//
// Every function runs on `session`, which must be connected and, because
// the line writer commits, should not hold a unit of work the caller means
// to roll back. `functions` as in bands.h. Thread rules: the session's.

#include <optional>
#include <string>
#include <vector>

#include "engine/bands.h"
#include "engine/caps.h"
#include "platform/dataset/data_set.h"
#include "platform/dataset/expression.h"
#include "platform/db/transaction.h"
#include "platform/status.h"
#include "platform/text/decimal.h"
#include "schema/records.h"

namespace zanq {

// Messages left in the record's as_out (besides those of the selection).
inline constexpr char kDeductibleErrorMessage[] = "起伏线维护有误，请联系管理员!";
inline constexpr char kAccumulationErrorMessage[] = "累计可补偿金额维护有误，请联系管理员!";
inline constexpr char kAssistanceDeductibleErrorMessage[] = "医疗救助起伏线维护有误，请联系管理员!";
inline constexpr char kAssistanceAccumulationErrorMessage[] =
    "医疗救助累计可补偿金额维护有误，请联系管理员!";
inline constexpr char kBandLineErrorMessage[] = "NB_BXJL_QT表记录保存失败，请联系管理员!";

// Policy numbers with a fixed meaning in the compensation.
inline constexpr int kMedicalAssistancePolicy = 7;
inline constexpr int kSpecialCarePolicy = 8;
// 2 outpatient, 3 inpatient, 4, 5 case group: the ordinary compensation.
inline bool is_ordinary_policy(int policy) { return policy >= 2 && policy <= 5; }

// What one scheme gives a claim, step by step as above.
struct SchemeCompensation {
  std::string scheme;            // CSFABH
  Decimal k;                     // compensable amount after the KBCORBC 1 adjustments
  Decimal q;                     // deductible line, at most K (policies 2 to 5 and 7)
  Decimal l;                     // accumulated amount of the year
  int placement = 0;             // LJQFX: the deductible occupies the lowest bands
  int accumulation = 0;          // FDLJBL: the bands run on top of L
  Decimal s;                     // standard eligible amount
  Decimal m;                     // special care: the standard amount K is raised to
  Decimal bxje_ff;               // compensation of the standard amount
  Decimal zfdje;                 // deductible line (policies 2 to 5)
  Decimal t;                     // sum of the compensation adjustments (KBCORBC 2)
  Decimal before_caps;           // banded compensation plus T
  Decimal c;                     // the compensation after the caps
  int cap_flag = 0;              // set by a cap or a fixed amount
  std::vector<AppliedCap> caps;  // the cap rows that changed C
  BandedCompensation bands;
};

// The best of computed schemes: the first with the largest compensation
// above 0; nullptr when none compensates anything.
const SchemeCompensation* best_scheme(const std::vector<SchemeCompensation>& schemes);

// Every scheme of policy ai_zxbh that applies to the claim, computed as
// gf_getfybc computes them, in the selection's order; nothing is written
// (the special-amount lines are withheld) and the record's result fields are
// left alone (as_out takes a failure's reason). 1, or -1 as gf_getfybc.
int compensation_of_schemes(Transaction& session, const Decimal& adc_kbje,
                            s_hospital_fyjs& ast_hospital_fyjs, int ai_zxbh, DataSet& ads_xgysz,
                            const FunctionRegistry* functions,
                            std::vector<SchemeCompensation>& schemes_out);

// The compensation of policy ai_zxbh for compensable amount adc_kbje (>= 0),
// or -1 with the reason in ast_hospital_fyjs.as_out: no scheme for the year
// or none that applies, a negative deductible line, accumulation switched on
// without its formula, a band line that cannot be written; and -1 with
// as_out unchanged when a compensation adjustment's line cannot be written.
// Reads zhnd and djlsh of the record; on success sets bz (the explanation of
// the best scheme, "" when no scheme compensates anything) and bxje (the
// result), and, when a scheme compensates, xzjj, fdbj, shje_ff, bxje_ff,
// sfje_bc and (policies 2 to 5) zfdje from the best scheme. ai_jslx is not
// used. The factor set ads_xgysz must hold the claim's factor values; its
// filter may be left changed.
Decimal gf_getfybc(Transaction& session, const Decimal& adc_kbje,
                   s_hospital_fyjs& ast_hospital_fyjs, int ai_zxbh, int ai_jslx, DataSet& ads_xgysz,
                   const FunctionRegistry* functions = nullptr);

// While an object of this class lives on a thread, the special-amount line
// writer of that thread (gf_bxjl_qttsfy, and so every computation on the
// thread) writes and removes nothing and reports success. A computation run
// only to learn an amount (the case-group computation prices hypothetical
// totals of a registration) thus leaves the registration's lines as the
// last real computation wrote them. Scopes nest.
class SpecialAmountLinesWithheld {
 public:
  SpecialAmountLinesWithheld();
  ~SpecialAmountLinesWithheld();
  SpecialAmountLinesWithheld(const SpecialAmountLinesWithheld&) = delete;
  SpecialAmountLinesWithheld& operator=(const SpecialAmountLinesWithheld&) = delete;
  // True inside such a scope on the calling thread.
  static bool active();
};

// Writes one special-amount line (ai_zfpb other than 2): replaces the lines
// of (as_djlsh, ai_jecode, ai_zccsbh) by (as_djlsh, ai_jecode, as_fymc,
// ad_je, ai_zccsbh) in a unit of work of its own. False, writing nothing,
// for a NULL registration or code and for an amount not above 0; false after
// a rollback when the insert fails (the database's text stays in the
// session's SQLErrText). With ai_zfpb 2 removes every line of the
// registration instead (true also when it had none).
// REQUIRES: no unit of work of the caller's is open on `session` (this one
// commits or rolls back whatever is pending).
bool gf_bxjl_qttsfy(Transaction& session, const std::optional<std::string>& as_djlsh,
                    const Decimal& ad_je, std::optional<int> ai_jecode, const std::string& as_fymc,
                    int ai_zfpb, int ai_zccsbh);

// The special adjustments of scheme as_fabh (d_fybx_tsbclckz, in ORDERBY
// order), bound to `session`; an error when they cannot be read.
Result<DataSet> retrieve_adjustments(Transaction& session, int ai_zxbh, const std::string& as_fabh,
                                     int ai_zhnd);

// K: adc_kbje plus the signed values of the compensable-amount adjustments
// (KBCORBC 1) among `adjustments`. Leaves the adjustments' filter changed.
Decimal adjust_compensable_amount(DataSet& adjustments, DataSet& ads_xgys, const Decimal& adc_kbje,
                                  const FunctionRegistry* functions);

// T: the sum of the signed values of the compensation adjustments (KBCORBC
// 2). When as_djlsh is given, each positive value is written as the line
// (JECODE, JEMC) of the adjustment under policy ai_zccsbh; nullopt when
// such a write fails. Leaves the adjustments' filter changed.
std::optional<Decimal> adjust_compensation(Transaction& session, DataSet& adjustments,
                                           DataSet& ads_xgys,
                                           const std::optional<std::string>& as_djlsh,
                                           int ai_zccsbh, const FunctionRegistry* functions);

// Writes the band lines of a best scheme's breakdown pair (see the top of
// this file) under policy ai_zccsbh; false at the first line that cannot
// be written.
bool write_band_lines(Transaction& session, const std::string& as_djlsh, const s_fybx_fdje_bc& all,
                      const s_fybx_fdje_bc& lj, int ai_zccsbh);

}  // namespace zanq
