#pragma once
// The service object's request methods by name: the members of the member
// table (core/member_table.h) that take a request text and leave an answer
// text (as_in, as_out) and return a number. The `zanq call` command reaches
// them by name; the list cannot differ from what the automation interface
// offers because both come from the one table.

#include <string>
#include <string_view>
#include <vector>

namespace zanq {

class n_qelm_dll;
struct Member;

// nullptr when no request method of this build has that name (names are
// exact, as the operator types them).
const Member* FindRequestMethod(std::string_view name);
std::vector<std::string> RequestMethodNames();

// Calls `method` with the caller's texts. A by-value request is passed as a
// copy, so the caller's as_in changes only for a by-reference one.
// REQUIRES: method came from FindRequestMethod.
int CallRequestMethod(const Member& method, n_qelm_dll& self, std::string& as_in,
                      std::string& as_out);

}  // namespace zanq
