#include "common/identity.h"

#include <cstdint>
#include <string>

#include "common/unit_of_work.h"

namespace zanq {

namespace {

constexpr int kUpdateAttempts = 3;

constexpr const char* kAdvance = "UPDATE GY_IDENTITY SET VALUE = VALUE + ? WHERE TNAME = ?";
constexpr const char* kCount = "SELECT count(*) FROM GY_IDENTITY WHERE TNAME = ?";
constexpr const char* kCreate =
    "INSERT INTO GY_IDENTITY (TNAME, VALUE, ORIGIN_VALUE, INC_VALUE) VALUES (?, ?, 1, 1)";
constexpr const char* kRead = "SELECT VALUE FROM GY_IDENTITY WHERE TNAME = ?";

// Rows of the counter; 0 also when the count itself fails.
int64_t CountRows(Transaction& t, const std::string& name) {
  std::optional<int64_t> count = 0;
  t.SelectInto(kCount, {name}, {&count});
  return count.value_or(0);
}

}  // namespace

long gf_get_max(Transaction& ao_environment, std::string_view as_tablename,
                std::optional<long> an_needcount) {
  if (!an_needcount || *an_needcount < 1) return -1;
  const long need = *an_needcount;
  const std::string name(as_tablename);
  Transaction& t = ao_environment;

  // The reason outlives the rollback (which clears the session's error), so
  // a caller's "...出错:" message always says what went wrong.
  auto fail = [&t, &name] {
    std::string reason = t.SQLErrText;
    gf_rollback_transaction(t);
    t.SQLCode = -1;
    t.SQLErrText = reason.empty() ? "GY_IDENTITY: 计数器" + name + "取号失败" : reason;
    return -1L;
  };
  // The reservation only exists once it is committed: a failed commit hands
  // out nothing.
  auto finish = [&t, &fail](long new_value, long need) {
    if (gf_commit_transaction(t) != 1) return fail();
    return new_value - need + 1;
  };
  int retries = 0;
  // A counter another session created since this one found it missing
  // (the insert hit its key): the advance is tried again, within the same
  // attempts, rather than failing the caller.
  auto created_meanwhile = [&]() -> bool {
    const std::string reason = t.SQLErrText;
    gf_rollback_transaction(t);
    if (CountRows(t, name) > 0 && ++retries < kUpdateAttempts) return true;
    t.SQLCode = -1;
    t.SQLErrText = reason;
    return false;
  };

  for (;;) {
    // An update that finds no row is no error for the drivers, so a value
    // read after it could be that of a counter another session has just
    // created: the same identifiers twice. A counter is therefore advanced
    // only once it is seen to exist (counters are never removed), and a
    // missing one is created holding this session's block, which its key
    // makes one session's alone.
    if (CountRows(t, name) == 0) {
      gf_begin_transaction(t);
      t.Execute(kCreate, {name, need});
      if (t.SQLCode == 0) return finish(need, need);
      if (!created_meanwhile()) return -1;
      continue;
    }
    gf_begin_transaction(t);
    t.Execute(kAdvance, {need, name});
    if (t.SQLCode != 0) {
      // A lock conflict (or a counter gone meanwhile): try again.
      if (++retries >= kUpdateAttempts) return fail();
      gf_rollback_transaction(t);
      continue;
    }
    std::optional<int64_t> new_value;
    t.SelectInto(kRead, {name}, {&new_value});
    if (t.SQLCode != 0 || !new_value || *new_value < need) return fail();
    return finish(static_cast<long>(*new_value), need);
  }
}

}  // namespace zanq
