/*
 * Stamps a line with the time and appends it to the configured file, falling back to stderr if
 * that cannot be opened; a process-wide mutex keeps lines from different threads from mixing.
 */
#include "platform/desktop/diagnostic_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/text/datetime.h"

namespace zanq {

void WriteDiagnostic(std::string_view line) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  std::string text = DateTime::Now().ToString() + " " + std::string(line) + "\n";
  const char* path = std::getenv("ZANQ_DIAGNOSTIC_LOG");
  if (path != nullptr && *path != '\0') {
    if (std::FILE* f = std::fopen(path, "ab")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
      return;
    }
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace zanq
