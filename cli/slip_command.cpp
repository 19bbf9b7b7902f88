// zanq slip: the printable settlement slip of a claim.

#include <fstream>
#include <iostream>

#include "cli_commands.h"
#include "insight/claim_explanation.h"
#include "insight/settlement_slip.h"

namespace zanq::cli {

// Explains one claim from the service database and renders it as HTML, to stdout when the file
// name is empty or "-", otherwise to that file, replacing its content. The session is disconnected
// before the result is examined, so a refused claim leaves none open.
int RunSlip(const SlipOptions& options) {
  std::unique_ptr<Transaction> session = OpenServiceDatabase(options.dir, "slip");
  if (!session) return kExitUnreachable;
  Result<insight::ClaimExplanation> e = insight::ExplainClaim(*session, {options.bxid, {}});
  session->Disconnect();
  if (!e.ok()) {
    std::cerr << "zanq slip: " << e.error() << "\n";
    return kExitRefused;
  }
  const std::string html = insight::SettlementSlipHtml(*e);
  if (options.out_file.empty() || options.out_file == "-") {
    std::cout << html;
    return kExitDone;
  }
  std::ofstream out(options.out_file, std::ios::binary | std::ios::trunc);
  out << html;
  out.close();
  // Stream errors stick and close() flushes, so this one test catches a failed open, write or
  // flush.
  if (!out) {
    std::cerr << "zanq slip: cannot write " << options.out_file << "\n";
    return kExitUnreachable;
  }
  std::cout << "zanq slip: claim " << options.bxid << " written to " << options.out_file << "\n";
  return kExitDone;
}

}  // namespace zanq::cli
