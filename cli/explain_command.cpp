// zanq explain: why a claim paid what it paid.

#include <iostream>

#include "cli_commands.h"
#include "insight/claim_explanation.h"

namespace zanq::cli {

int RunExplain(const ExplainOptions& options) {
  if (options.format != "text" && options.format != "json") {
    std::cerr << "zanq explain: --format is text or json, not '" << options.format << "'\n";
    return kExitUsage;
  }
  std::unique_ptr<Transaction> session = OpenServiceDatabase(options.dir, "explain");
  if (!session) return kExitUnreachable;
  insight::ClaimKey key;
  if (options.bxid) key.bxid = *options.bxid;
  if (!options.djid.empty()) key.djlsh = options.djid;
  Result<insight::ClaimExplanation> e = insight::ExplainClaim(*session, key);
  session->Disconnect();
  if (!e.ok()) {
    std::cerr << "zanq explain: " << e.error() << "\n";
    return kExitRefused;
  }
  std::cout << (options.format == "json" ? insight::ExplanationJson(*e)
                                         : insight::ExplanationText(*e));
  // A recomputation that disagrees with the stored figures is a finding the
  // caller must see.
  return e->recomputed.done && !e->recomputed.agrees ? kExitRefused : kExitDone;
}

}  // namespace zanq::cli
