#pragma once
// The database server's clock. Every time the system stores is the server's
// time, read through the one-row view V_SYSDATE (column SYS_DATE).

#include "platform/db/transaction.h"
#include "platform/text/datetime.h"

namespace zanq {

// SELECT SYS_DATE FROM V_SYSDATE. When the statement fails or gives NULL the
// result is the unset datetime, DateTime() (0001-01-01 00:00:00); callers do
// not test it. Inside a request (common/request_reads.h) the time is read
// once: every later call of the request gives the time first read.
DateTime gf_server_date(Transaction& ao_environment);

}  // namespace zanq
