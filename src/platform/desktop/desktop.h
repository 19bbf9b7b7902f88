#pragma once
// Desktop: the modal alert box and the connection-settings dialog of the
// host's desktop. A server process has no desktop, so the default is
// headless: alerts go to the diagnostic log and the dialog counts down and
// answers "Retry" by itself, as the real dialog does when nobody is there.
// Tests install their own Desktop to script the answers.
// Thread rules: the current desktop is process-wide; install it before use.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zanq {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Shows a modal alert box and returns when it is closed.
  virtual void AlertBox(const std::string& title, const std::string& text) = 0;
  // The connection-settings dialog. `parm` is
  // "<ini file>|||<section>|||<error text>". Answers "Retry" (try to connect
  // again) or "Abort" (give up); a dialog may have rewritten the section of
  // the INI file before answering "Retry".
  virtual std::string ConnectionDialog(const std::string& parm) = 0;
  // Told when a connect succeeded, so a bound on consecutive retries starts
  // again from zero.
  virtual void ConnectSucceeded() {}
};

// Alert boxes to the diagnostic log; the dialog waits `countdown_seconds`
// (the real dialog's countdown) and answers "Retry". After `max_retries`
// "Retry" answers in a row (negative: no bound) it answers "Abort", so that a
// person at a terminal is never left waiting forever.
class HeadlessDesktop : public Desktop {
 public:
  // Countdown from ZANQ_DIALOG_COUNTDOWN (seconds, default 30) and the bound
  // from ZANQ_DIALOG_MAX_RETRIES (default: none).
  HeadlessDesktop();
  HeadlessDesktop(int countdown_seconds, int max_retries);

  void AlertBox(const std::string& title, const std::string& text) override;
  std::string ConnectionDialog(const std::string& parm) override;
  void ConnectSucceeded() override { retries_given_ = 0; }

  void set_max_retries(int n) { max_retries_ = n; }
  void set_countdown_seconds(int s) { countdown_seconds_ = s; }

 private:
  int countdown_seconds_;
  int max_retries_;
  int retries_given_ = 0;
};

// A scripted desktop for tests: records the alerts and answers the dialog
// from a function.
class ScriptedDesktop : public Desktop {
 public:
  explicit ScriptedDesktop(std::function<std::string(const std::string& parm)> answer)
      : answer_(std::move(answer)) {}
  void AlertBox(const std::string& title, const std::string& text) override {
    alerts.push_back(title + "|" + text);
  }
  std::string ConnectionDialog(const std::string& parm) override {
    dialogs.push_back(parm);
    return answer_(parm);
  }
  std::vector<std::string> alerts;
  std::vector<std::string> dialogs;

 private:
  std::function<std::string(const std::string&)> answer_;
};

// "" when ZANQ_DIALOG_COUNTDOWN and ZANQ_DIALOG_MAX_RETRIES are unset or
// valid; otherwise what is wrong, naming the setting. An invalid value is
// not used (the default applies and the diagnostic log says so).
std::string DialogSettingsError();
// The two settings' values: the countdown (default 30) and the bound on
// retries (default -1, none).
int DialogCountdownSetting();
int DialogMaxRetriesSetting();

Desktop& CurrentDesktop();
// Installs `desktop` for the process; nullptr restores the headless default.
// Returns the previous one (for tests that restore it).
std::unique_ptr<Desktop> SetDesktop(std::unique_ptr<Desktop> desktop);

}  // namespace zanq
