/*
 * Answers alerts and connection dialogs without a screen, and holds the process's current desktop
 * in one slot. The countdown and the retry bound come from the environment through SettingError,
 * which both the startup check and EnvInt use, so they agree on what is valid. The slot is filled
 * on the first CurrentDesktop call and has no lock.
 */
#include "platform/desktop/desktop.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/desktop/diagnostic_log.h"

namespace zanq {
namespace {

constexpr long kMaxDialogSetting = 86400;  // a day, in seconds or answers

struct DialogSetting {
  const char* name;
  long lowest;
  const char* meaning;
};
constexpr DialogSetting kCountdown{"ZANQ_DIALOG_COUNTDOWN", 0, "seconds, 0 to 86400"};
constexpr DialogSetting kMaxRetries{"ZANQ_DIALOG_MAX_RETRIES", -1,
                                    "answers, 0 to 86400 (-1: no bound)"};

// "" when the variable is unset, empty or a whole number in range.
std::string SettingError(const DialogSetting& setting) {
  const char* v = std::getenv(setting.name);
  if (v == nullptr || *v == '\0') return "";
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(v, &end, 10);
  // Each test refuses one kind of text: end == v means no digits, a nonzero *end means a tail as
  // in "30s", and errno catches overflow of long.
  if (end != v && *end == '\0' && errno == 0 && n >= setting.lowest && n <= kMaxDialogSetting) {
    return "";
  }
  return std::string(setting.name) + "=" + v + ": not a whole number of " + setting.meaning;
}

// A value out of its range is not used: the diagnostic log says so.
int EnvInt(const DialogSetting& setting, int fallback) {
  const char* v = std::getenv(setting.name);
  if (v == nullptr || *v == '\0') return fallback;
  if (std::string error = SettingError(setting); !error.empty()) {
    WriteDiagnostic(error + "; using " + std::to_string(fallback));
    return fallback;
  }
  // SettingError has accepted the text, so the number is at most 86400 and fits an int.
  return static_cast<int>(std::strtol(v, nullptr, 10));
}

std::unique_ptr<Desktop>& CurrentSlot() {
  static std::unique_ptr<Desktop> slot;
  return slot;
}

}  // namespace

HeadlessDesktop::HeadlessDesktop()
    : HeadlessDesktop(EnvInt(kCountdown, 30), EnvInt(kMaxRetries, -1)) {}

std::string DialogSettingsError() {
  std::string countdown = SettingError(kCountdown);
  std::string retries = SettingError(kMaxRetries);
  // With at most one error, joining the two strings gives that error or ""; the separator is
  // needed only for two.
  if (countdown.empty() || retries.empty()) return countdown + retries;
  return countdown + "; " + retries;
}

int DialogCountdownSetting() { return EnvInt(kCountdown, 30); }
int DialogMaxRetriesSetting() { return EnvInt(kMaxRetries, -1); }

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
  // "a.ini|||db|||timeout" splits into a.ini, db and timeout. The search resumes at first + 3 to
  // step over the separator just found.
  size_t second = first == std::string::npos ? first : shown.find("|||", first + 3);
  std::string file = first == std::string::npos ? shown : shown.substr(0, first);
  std::string section =
      second == std::string::npos ? "" : shown.substr(first + 3, second - first - 3);
  std::string error = second == std::string::npos ? "" : shown.substr(second + 3);
  WriteDiagnostic("[数据库连接错误 - " + file + " - " + section + "] " + error);
  // With a bound of 2, two calls answer Retry and the third answers Abort and resets the count, so
  // the next connection gets its full share. A bound of 0 aborts at once.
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
  // Also runs after SetDesktop(nullptr), so the settings are read from the environment again.
  if (!slot) slot = std::make_unique<HeadlessDesktop>();
  return *slot;
}

std::unique_ptr<Desktop> SetDesktop(std::unique_ptr<Desktop> desktop) {
  auto& slot = CurrentSlot();
  std::unique_ptr<Desktop> previous = std::move(slot);
  slot = std::move(desktop);
  // May be null when nothing was installed or created yet. References from CurrentDesktop stay
  // valid only while the caller keeps this object.
  return previous;
}

}  // namespace zanq
