#pragma once
// The service object's request methods by name: every method that takes a
// request text and leaves an answer text (as_in, as_out). The `zanq call`
// command reaches them by name.

#include <string>
#include <string_view>
#include <vector>

namespace zanq {

class n_qelm_dll;

using RequestMethod = int (*)(n_qelm_dll& self, std::string& as_in, std::string& as_out);

// nullptr when no request method has that name (names are exact).
RequestMethod FindRequestMethod(std::string_view name);
std::vector<std::string> RequestMethodNames();

}  // namespace zanq
