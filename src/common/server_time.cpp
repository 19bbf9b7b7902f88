#include "common/server_time.h"

#include <optional>

namespace zanq {

DateTime gf_server_date(Transaction& ao_environment) {
  std::optional<DateTime> ldt_now;
  ao_environment.SelectInto("SELECT SYS_DATE FROM V_SYSDATE", {}, {&ldt_now});
  return ldt_now.value_or(DateTime());
}

}  // namespace zanq
