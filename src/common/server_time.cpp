#include "common/server_time.h"

#include <optional>

#include "common/request_reads.h"

namespace zanq {

DateTime gf_server_date(Transaction& ao_environment) {
  RequestReads* request = RequestReads::Current();
  if (request != nullptr) {
    if (std::optional<DateTime> kept = request->server_time(ao_environment)) {
      AnswerFromRequestReads(ao_environment);
      return *kept;
    }
  }
  std::optional<DateTime> ldt_now;
  ao_environment.SelectInto("SELECT SYS_DATE FROM V_SYSDATE", {}, {&ldt_now});
  if (request != nullptr && ao_environment.SQLCode == 0 && ldt_now) {
    request->keep_server_time(ao_environment, *ldt_now);
  }
  return ldt_now.value_or(DateTime());
}

}  // namespace zanq
