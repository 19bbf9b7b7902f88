#pragma once
// Scheme selection: which schemes (CSFABH) of a policy apply to a claim, the
// first phase of the compensation function gf_getfybc.
//
// A policy holds per account year one or more schemes (NB_BCFASJDETAIL).
// Each scheme's logic expression CSFALJBD is a text of entries
// "code:value;" for some of the policy's factors. With several schemes, a
// scheme applies when for every selection factor (xskz = 1) of the claim's
// factor set either
//   - the factor code does not occur anywhere in CSFALJBD (a plain substring
//     test: a code inside another code or inside a value counts), or
//   - CSFALJBD contains "code:faz;", tested only when faz is not empty.
// A single scheme applies without looking at the factors.
//
// Thread rules: the session's thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/data_set.h"
#include "platform/db/transaction.h"
#include "schema/records.h"

namespace zanq {

// Messages of the selection (in the record's as_out).
inline constexpr char kNoSchemeMessage[] = "没有相关的补偿政策方案，请与管理远联系";
inline constexpr char kNoMatchingSchemeMessage[] = "没找到有效的补偿政策方案!";

// Selects the schemes of policy ai_zxbh for account year
// ast_hospital_fyjs.zhnd. On success returns 1 and sets as_schemes to the
// numbers of the schemes that apply, in the database's row order. Returns -1
// with the message in ast_hospital_fyjs.as_out when the policy has no scheme
// for the year (also when they cannot be read) or none applies.
//
// With several schemes the factor set is left filtered to its selection
// factors ("xskz = 1"); the formula functions clear that filter.
int select_schemes(Transaction& session, s_hospital_fyjs& ast_hospital_fyjs, int ai_zxbh,
                   DataSet& ads_xgysz, std::vector<std::string>& as_schemes);

// A selection factor as the scheme test reads it: its code and the claim's
// value faz (nullopt or empty: no value).
struct SelectionFactor {
  std::string code;
  std::optional<std::string> faz;
};

// The rows the factor set shows, as selection factors (xgys, faz).
std::vector<SelectionFactor> shown_selection_factors(const DataSet& factor_set);

// The selection test of one scheme logic expression: true when, for every
// factor, its code does not occur in csfaljbd or csfaljbd holds
// "code:faz;" with faz not empty. True when there is no factor.
bool scheme_matches(std::string_view csfaljbd, const std::vector<SelectionFactor>& factors);
// The same against the rows the factor set shows.
bool scheme_matches(const std::string& csfaljbd, const DataSet& selection_factors);

// Whether a policy's only scheme is tested like several are.
enum class SingleScheme {
  kApplies,  // the compensation: a single scheme applies without a test
  kTested,   // per-category limits and self-pay ratios: every scheme is tested
};

// The scheme numbers (CSFABH) of the rows of a d_fybx_bcfa_detail data set
// whose logic the factors pass, in row order.
std::vector<std::string> matching_schemes(const DataSet& scheme_rows,
                                          const std::vector<SelectionFactor>& factors,
                                          SingleScheme single);

// The schemes of policy 1 (self-pay ratios and per-category limits) for the
// person and year of `key`: its selection factors, each valued with
// settlement type 2 (a value that cannot be read or is blank counts as none,
// a factor without code restricts nothing), tested against every scheme of
// the year. Empty when the policy has no scheme for the year or none passes.
std::vector<std::string> limit_policy_schemes(Transaction& session, s_xgys_data key);

}  // namespace zanq
