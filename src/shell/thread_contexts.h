#pragma once
// The shell's process-wide state: the creation lock, the table of the
// client threads that hold objects, and the object count.
//
// Every client thread that holds objects has one entry: its thread id, its
// application context (a counted reference) and the number of its live
// objects. The first object of a thread gives the thread a fresh context;
// later objects of the thread share it; when the thread's last object goes,
// the entry lets go of the context, so the next object starts afresh. An
// entry is cleared when its thread ends.
//
// Thread rules: every function may be called from any thread; the table is
// guarded by the creation lock, the object count is atomic.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/app_context.h"
#include "zanq/zanq_com.h"

namespace zanq::shell {

// How long a caller waits for the creation lock before the call fails (it
// never goes on without the lock).
inline constexpr std::chrono::seconds kLockWait{30};
inline constexpr int kThreadTableSize = 256;

std::recursive_timed_mutex& CreationLock();

// The calling thread's id as the kernel numbers threads.
pid_t CurrentThreadId();

// One object's claim on its thread's entry.
struct ThreadClaim {
  pid_t thread_id = 0;
  uint64_t serial = 0;  // tells a reused thread id from the thread that made the claim
  std::shared_ptr<AppContext> context;
};

// Claims the calling thread's context for a new object: the shared one
// when the thread holds objects, otherwise a fresh one. S_OK, or
// ZANQ_E_CONTEXT_FULL / ZANQ_E_NEW_CONTEXT.
// REQUIRES: the creation lock is held.
HRESULT ClaimThreadContext(ThreadClaim* claim);
// Gives a claim back: decrements the count of the thread that made it
// (whichever thread releases), and lets that thread's context go at 0.
// Waits for the creation lock without limit (a release cannot fail).
void ReleaseThreadContext(ThreadClaim& claim);

// Live objects plus server locks.
void AddObjectCount();
void DropObjectCount();
long ObjectCount();
// LockServer: false when unlocking more than was locked.
bool ChangeServerLocks(bool lock);

}  // namespace zanq::shell
