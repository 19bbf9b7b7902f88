#include "platform/desktop/desktop.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/desktop/diagnostic_log.h"

namespace zanq {
namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  if (end == v || *end != '\0' || n < -1 || n > 86400) return fallback;
  return static_cast<int>(n);
}

std::unique_ptr<Desktop>& CurrentSlot() {
  static std::unique_ptr<Desktop> slot;
  return slot;
}

}  // namespace

HeadlessDesktop::HeadlessDesktop()
    : HeadlessDesktop(EnvInt("ZANQ_DIALOG_COUNTDOWN", 30), EnvInt("ZANQ_DIALOG_MAX_RETRIES", -1)) {}

HeadlessDesktop::HeadlessDesktop(int countdown_seconds, int max_retries)
    : countdown_seconds_(countdown_seconds), max_retries_(max_retries) {}

void HeadlessDesktop::AlertBox(const std::string& title, const std::string& text) {
  WriteDiagnostic("[" + title + "] " + text);
}

std::string HeadlessDesktop::ConnectionDialog(const std::string& parm) {
  // The parameter carries the file, the section and the driver's error
  // text; none of them holds a password.
  std::string shown = parm;
  size_t first = shown.find("|||");
  size_t second = first == std::string::npos ? first : shown.find("|||", first + 3);
  std::string file = first == std::string::npos ? shown : shown.substr(0, first);
  std::string section =
      second == std::string::npos ? "" : shown.substr(first + 3, second - first - 3);
  std::string error = second == std::string::npos ? "" : shown.substr(second + 3);
  WriteDiagnostic("[数据库连接错误 - " + file + " - " + section + "] " + error);
  if (max_retries_ >= 0 && retries_given_ >= max_retries_) {
    retries_given_ = 0;
    WriteDiagnostic("connection dialog: no more retries, answering Abort");
    return "Abort";
  }
  ++retries_given_;
  if (countdown_seconds_ > 0) std::this_thread::sleep_for(std::chrono::seconds(countdown_seconds_));
  return "Retry";
}

Desktop& CurrentDesktop() {
  auto& slot = CurrentSlot();
  if (!slot) slot = std::make_unique<HeadlessDesktop>();
  return *slot;
}

std::unique_ptr<Desktop> SetDesktop(std::unique_ptr<Desktop> desktop) {
  auto& slot = CurrentSlot();
  std::unique_ptr<Desktop> previous = std::move(slot);
  slot = std::move(desktop);
  return previous;
}

}  // namespace zanq
