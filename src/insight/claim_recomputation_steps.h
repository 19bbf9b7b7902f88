#pragma once
// The pieces the recomputations of a claim share (claim_recomputation.cpp,
// claim_case_group.cpp): the factor set loaded for a policy, the schemes
// shown, the chosen scheme's steps set against the stored lines, and the
// two steps the pre-settlement adds after a policy's compensation.
//
// REQUIRES: as claim_recomputation.h; thread rules: the session's thread.

#include <optional>
#include <vector>

#include "engine/compensation.h"
#include "insight/claim_explanation.h"
#include "platform/dataset/data_set.h"
#include "platform/dataset/expression.h"
#include "platform/db/transaction.h"
#include "platform/status.h"
#include "schema/records.h"

namespace zanq::insight::detail {

// The settlement record the pre-settlement computed the claim with.
s_hospital_fyjs RecordOf(const ClaimExplanation& e);

// Retrieves `factors` for `policy` and loads the claim's values as the
// pre-settlement does (settlement type 2, no trace) into `shown`; false
// when the policy has no factors.
bool LoadFactors(Transaction& session, DataSet& factors, int policy, const ClaimExplanation& e,
                 std::vector<FactorFigure>& shown);

// The schemes with their names and what each would pay, the best marked.
void ShowSchemes(Transaction& session, int policy, int year,
                 const std::vector<SchemeCompensation>& schemes, const SchemeCompensation* best,
                 std::vector<SchemeFigure>& out);

// The steps of the chosen scheme, its bands as the engine writes their
// lines (the first computation's amount in each band less the second's)
// set against the stored `lines` of `policy`; with no lines (a computation
// that keeps none) each band's paid amount is the recomputed one. True when
// every band agrees.
bool StepsOf(const SchemeCompensation& best, int policy, const std::vector<AmountLine>* lines,
             SchemeSteps& out);

// What a step after the policy's compensation starts from, and what the
// claim keeps of it.
struct AddedStepInput {
  Decimal kbcje;                         // the compensable amount computed on
  Decimal before;                        // the compensation before the step
  std::optional<Decimal> stored;         // nullopt: the claim keeps no amount of the step
  std::optional<Decimal> stored_base;    // assistance: YQSHJE
  const std::vector<AmountLine>* lines;  // nullptr: the claim keeps no line of the step
};

// The special-care step (policy 8) on in.kbcje less in.before.
Status RecomputeSpecialCare(Transaction& session, DataSet& factors,
                            const FunctionRegistry* functions, const ClaimExplanation& e,
                            const AddedStepInput& in, AddedCompensation& out);

// The medical assistance step (policy 7): its formula over in.before, then
// the policy on that amount. `claim_policy` is the claim's own.
Status RecomputeAssistance(Transaction& session, DataSet& factors,
                           const FunctionRegistry* functions, const ClaimExplanation& e,
                           int claim_policy, const AddedStepInput& in, AddedCompensation& out);

}  // namespace zanq::insight::detail
