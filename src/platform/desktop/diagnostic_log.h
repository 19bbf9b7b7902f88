#pragma once
// The diagnostic log: where a headless process shows what a desktop would
// have shown (alert boxes, the connection dialog). Lines go to standard
// error, or to the file named by ZANQ_DIAGNOSTIC_LOG when that is set.
// Callers never pass secrets (passwords, connect strings).
// Thread rules: safe to call from any thread.

#include <string_view>

namespace zanq {

void WriteDiagnostic(std::string_view line);

}  // namespace zanq
