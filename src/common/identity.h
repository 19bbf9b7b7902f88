#pragma once
// Identifiers drawn from the counter table GY_IDENTITY (one row per counter:
// TNAME the counter's name, VALUE the last identifier handed out).

#include <optional>
#include <string_view>

#include "platform/db/transaction.h"

namespace zanq {

// Reserves an_needcount new identifiers under the counter as_tablename (the
// name exactly as given) and returns the first of them; the block is
// first .. first + an_needcount - 1. A counter that does not exist yet is
// created so that the first identifier is 1. Returns -1 for a count that is
// missing or below 1 (nothing touched) and when the counter cannot be
// advanced, created or read back, or the reservation cannot be committed.
//
// Runs its own unit of work and always ends it with a commit or a rollback,
// so it also commits or rolls back whatever the session had pending: call it
// while no unit of work of your own is open. The row lock taken by the
// UPDATE serialises clients drawing from the same counter; a failed update,
// and a counter that another session created since this one found it
// missing, are tried again, three attempts in all.
long gf_get_max(Transaction& ao_environment, std::string_view as_tablename,
                std::optional<long> an_needcount);

}  // namespace zanq
