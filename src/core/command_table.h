#pragma once
// What is_execute dispatches, as data: every command name of its table with
// the reply's msgType and whether this build serves it, and the forwarding
// prefixes. `zanq commands` and the command reference's check read it.

#include <string>
#include <vector>

namespace zanq {

struct DispatchedCommand {
  std::string name;  // exact, case-sensitive ("FybxYjs_Zan")
  int msg_type = 1;
  bool served = false;  // false: answered as an unlisted name in this build
};

// In the table's order.
std::vector<DispatchedCommand> DispatchedCommands();

struct ForwardingPrefix {
  std::string prefix;  // "Z1_", "Z2_"
  int msg_type = 1;
};
std::vector<ForwardingPrefix> ForwardingPrefixes();

}  // namespace zanq
