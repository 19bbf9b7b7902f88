// zanq commands: every command name the message bus may send, the service
// method it reaches, and whether this build serves it.

#include <iomanip>
#include <iostream>

#include "cli_commands.h"
#include "core/command_table.h"

namespace zanq::cli {

// Built on the first call and constant afterwards, so the pointers FindCommandDescription returns
// into it stay valid. The table only supplies wording: RunCommands lists what DispatchedCommands
// holds, and an entry here without a counterpart there is not printed.
const std::vector<CommandDescription>& CommandDescriptions() {
  static const std::vector<CommandDescription> kDescriptions = {
      {"GetYpml_Zan", "f_getypml", "drug catalog download"},
      {"GetZlml_Zan", "f_getfyml", "service item catalog download"},
      {"GetJbcode_Zan", "f_getjbcode", "disease catalog download"},
      {"GetJbcode_Drgs_Zan", "f_getjbcode_drgs", "case-group disease catalog download"},
      {"CheckGrzh_Zan", "f_checkgrzh", "personal account check"},
      {"Mzdj_Zan", "f_mzdj", "outpatient visit registration"},
      {"Zydj_Zan", "f_zydj", "inpatient admission registration"},
      {"FybxYjs_Zan", "f_fyyjs", "pre-settlement"},
      {"FybxJs_Zan", "f_fyjs", "settlement"},
      {"ReSaveFybx_Zan", "f_resavefybx", "cancellation and refund of a settled claim"},
      {"CancleZydj_Zan", "f_canclezydj", "cancellation of a registration"},
      {"GetDzmlByItem_Zan", "f_getdzmlbyitem", "catalog mapping of one item"},
      {"UploadDzml_Zan", "f_uploaddzml", "catalog mapping upload"},
      {"UploadFyxx_Zan", "f_uploadfyxx", "cost detail upload"},
      {"Gdczdj_Zan", "f_gdczdj", "family deposit registration"},
      {"MrdzMx_Zan", "f_mrdzmx", "daily reconciliation details"},
      {"ExecuteSQLData_Zan", "write_sqldata", "data service: run a statement"},
      {"GetSQLData_Zan", "get_sqldata", "data service: rows of a query as INSERT statements"},
      {"GetData_Zan", "get_data", "data service: rows of a query as comma-separated text"},
      {"GetResult_Zan", "get_result", "settlement check of a registration"},
  };
  return kDescriptions;
}

// The match is exact, including case.
const CommandDescription* FindCommandDescription(const std::string& name) {
  for (const CommandDescription& d : CommandDescriptions()) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

int RunCommands() {
  // setw holds for the next output only and is repeated for each column, while left stays in
  // force. The widths add up to 59, so the service text starts in column 60. A longer value is not
  // cut but pushes the rest to the right; GetJbcode_Drgs_Zan, with 18 characters, still fits its
  // 20.
  std::cout << std::left << std::setw(20) << "command" << std::setw(18) << "method" << std::setw(9)
            << "msgType" << std::setw(12) << "this build"
            << "service\n";
  for (const DispatchedCommand& command : DispatchedCommands()) {
    const CommandDescription* d = FindCommandDescription(command.name);
    // A dispatched command without a description is still listed, with "?" as its method and an
    // empty service, so a gap in the descriptions hides no command.
    std::cout << std::left << std::setw(20) << command.name << std::setw(18)
              << (d != nullptr ? d->method : "?") << std::setw(9) << command.msg_type
              << std::setw(12) << (command.served ? "served" : "not served")
              << (d != nullptr ? d->service : "") << "\n";
  }
  for (const ForwardingPrefix& prefix : ForwardingPrefixes()) {
    // The parentheses join prefix and "<name>" into one string first, so that setw pads the two
    // together.
    std::cout << std::left << std::setw(20) << (prefix.prefix + "<name>") << std::setw(18)
              << "f_command_zf" << std::setw(9) << prefix.msg_type << std::setw(12) << "served"
              << "forwarded to the bus's service <name>\n";
  }
  std::cout << "Any other name is answered with the caller's own text in the reply.\n";
  return kExitDone;
}

}  // namespace zanq::cli
