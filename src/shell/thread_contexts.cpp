/*
 * Gives each client thread with live objects one shared application context, and keeps the count
 * of objects and server locks. ClaimThreadContext looks up or takes an entry under the creation
 * lock held by its caller, while ReleaseThreadContext takes that lock itself. A claim's serial
 * ties it to the entry it came from. When a thread ends, ThreadEnd clears its entry.
 */
#include "shell/thread_contexts.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace zanq::shell {
namespace {

struct Entry {
  pid_t thread_id = 0;  // 0: free
  uint64_t serial = 0;
  std::shared_ptr<AppContext> context;
  long use_count = 0;
};

std::array<Entry, kThreadTableSize>& Table() {
  static std::array<Entry, kThreadTableSize> table;
  return table;
}

uint64_t next_serial = 1;  // guarded by the creation lock
std::atomic<long> object_count{0};
std::atomic<long> server_locks{0};

// Reads the shared table, so callers hold the creation lock. FindEntry(0) finds a free entry.
Entry* FindEntry(pid_t thread_id) {
  for (Entry& e : Table()) {
    if (e.thread_id == thread_id) return &e;
  }
  return nullptr;
}

// Clears the thread's entry when the thread ends. Objects that outlive
// their thread keep their context through their own reference.
struct ThreadEnd {
  bool armed = false;
  ~ThreadEnd() {
    if (!armed) return;
    std::lock_guard<std::recursive_timed_mutex> hold(CreationLock());
    if (Entry* e = FindEntry(CurrentThreadId())) *e = Entry{};
  }
};
thread_local ThreadEnd thread_end;

}  // namespace

std::recursive_timed_mutex& CreationLock() {
  static std::recursive_timed_mutex lock;
  return lock;
}

pid_t CurrentThreadId() {
  thread_local const pid_t id = static_cast<pid_t>(::syscall(SYS_gettid));
  return id;
}

HRESULT ClaimThreadContext(ThreadClaim* claim) {
  const pid_t self = CurrentThreadId();
  Entry* entry = FindEntry(self);
  // An entry whose count fell to 0 keeps its thread id but has no context; it fails this test and
  // is refilled below.
  if (entry != nullptr && entry->use_count > 0 && entry->context) {
    ++entry->use_count;
    *claim = ThreadClaim{self, entry->serial, entry->context};
    return S_OK;
  }
  if (entry == nullptr) entry = FindEntry(0);
  if (entry == nullptr) return ZANQ_E_CONTEXT_FULL;
  std::shared_ptr<AppContext> context;
  try {
    context = AppContext::RenewForThisThread();
  } catch (...) {
    return ZANQ_E_NEW_CONTEXT;
  }
  thread_end.armed = true;
  *entry = Entry{self, next_serial++, context, 1};
  *claim = ThreadClaim{self, entry->serial, std::move(context)};
  return S_OK;
}

void ReleaseThreadContext(ThreadClaim& claim) {
  {
    std::lock_guard<std::recursive_timed_mutex> hold(CreationLock());
    Entry* entry = FindEntry(claim.thread_id);
    // If the thread id now belongs to a newer thread, the serial differs and that thread's count
    // is left alone.
    if (entry != nullptr && entry->serial == claim.serial && entry->use_count > 0 &&
        --entry->use_count == 0) {
      entry->context.reset();
      // Released on its own thread: the thread's current context goes too,
      // with its database session.
      if (claim.thread_id == CurrentThreadId() && AppContext::ExistsForThisThread() &&
          &AppContext::ForThisThread() == claim.context.get()) {
        AppContext::EndForThisThread();
      }
    }
  }
  // Done after the lock is let go, as this may be the last reference and destroy the context.
  claim.context.reset();
}

void AddObjectCount() { object_count.fetch_add(1); }
void DropObjectCount() { object_count.fetch_sub(1); }
long ObjectCount() { return object_count.load() + server_locks.load(); }

bool ChangeServerLocks(bool lock) {
  if (lock) {
    server_locks.fetch_add(1);
    return true;
  }
  long current = server_locks.load();
  while (current > 0) {
    // A failed exchange reloads current, so the count cannot drop below 0 when several threads
    // unlock at once.
    if (server_locks.compare_exchange_weak(current, current - 1)) return true;
  }
  return false;
}

}  // namespace zanq::shell
