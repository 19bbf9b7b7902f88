/*
 * Runs the three setting checks in a fixed order and keeps the non-empty messages, an empty one
 * meaning no error.
 */
#include "core/settings.h"

#include "common/scramble.h"
#include "platform/desktop/desktop.h"
#include "platform/text/codepage.h"

namespace zanq {

std::vector<std::string> SettingErrors() {
  std::vector<std::string> errors;
  for (std::string error :
       {AnsiCodePageSettingError(), DialogSettingsError(), LoginKeySettingError()}) {
    if (!error.empty()) errors.push_back(std::move(error));
  }
  return errors;
}

}  // namespace zanq
