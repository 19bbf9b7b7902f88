#pragma once
// Physical connections and the process's pool of them.
//
// A session (Transaction) holds one PhysicalConnection while it is
// connected: the driver connection and the statements prepared on it. When
// the session's pooling is on, DISCONNECT ends the unit of work as it always
// does (rollback, or commit with CommitOnDisconnect='Yes') and hands the
// physical connection, statements and all, to the pool instead of closing
// it; the next CONNECT of any session of the process with the same target
// and login takes it back. A connection whose unit could not be ended is
// closed, never pooled. One taken from the pool must first answer the
// liveness probe (and, for an SQLite file, still be the file its path
// names); one that does not is closed and the next is tried.
//
// The key is the full target the driver would open (file, or connect string
// with the login and its password): a login whose password changed, in the
// database's SS_LOGIN or in the INI file, opens a new connection at its next
// connect, and the idle connections of the old password are closed then.
// Keys hold passwords: they stay in memory and are never logged or shown.
//
// Thread rules: the pool may be used from any thread; a physical connection
// is used by one thread at a time (the session that holds it). A process
// forked from one with idle connections does not use them: they share their
// sockets and files with the parent, so the child leaves them untouched
// (neither used nor closed) and opens its own.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/db/driver.h"

namespace zanq {

// A driver connection and the statements prepared on it, by their text.
class PhysicalConnection {
 public:
  explicit PhysicalConnection(std::unique_ptr<DriverConnection> driver);
  ~PhysicalConnection();
  PhysicalConnection(const PhysicalConnection&) = delete;
  PhysicalConnection& operator=(const PhysicalConnection&) = delete;

  DriverConnection& driver() { return *driver_; }
  const DriverConnection& driver() const { return *driver_; }

  // The statement prepared for `sql`, prepared once per connection.
  Result<DriverStatement*> Prepare(std::string_view sql);
  size_t prepared_count() const { return statements_.size(); }

  // For a connection to a database file: remembers which file `path` names
  // now, so that a file replaced or removed since is noticed.
  void RememberFile(const std::string& path);
  // False when the file remembered is no longer the one its path names.
  bool SameFile() const;

  // Runs the liveness probe the component uses for its database status
  // ("select count ( *) from sysobjects where 1 =0"); false when it fails.
  bool Probe();

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  // Declared before the statements so they are destroyed after them.
  std::unique_ptr<DriverConnection> driver_;
  std::unordered_map<std::string, std::unique_ptr<DriverStatement>, TextHash, std::equal_to<>>
      statements_;
  std::string path_;
  uint64_t device_ = 0, inode_ = 0;
};

// How a session uses the pool. Off by default: a session configured from
// the INI file (f_connect) turns it on unless the file says otherwise.
struct PoolSettings {
  bool enabled = false;
  // Idle connections kept per target and login.
  int size = 8;
  // An idle connection older than this is closed instead of reused.
  std::chrono::seconds idle{300};
};

// The pool's figures, for the server's metrics and health answers.
struct PoolFigures {
  int64_t idle = 0;       // connections waiting in the pool now
  int64_t in_use = 0;     // pooled-session connections held by sessions now
  int64_t opened = 0;     // physical connections opened for pooled sessions
  int64_t reused = 0;     // connects served from the pool
  int64_t discarded = 0;  // closed: failed the probe, expired, over the size, or not ended
};

class ConnectionPool {
 public:
  using Clock = std::chrono::steady_clock;

  // The process's pool.
  static ConnectionPool& Shared();

  ConnectionPool() = default;
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // An idle connection for `key` that answers the probe, or null. Idle
  // connections of the same login under another password are closed.
  // `login` is the key without its password.
  std::unique_ptr<PhysicalConnection> Take(const std::string& key, const std::string& login);
  // Counts a connection opened for a pooled session (it is in use).
  void CountOpened();
  // Takes back a connection whose unit of work has ended. Kept for `key`
  // unless the pool already holds settings.size idle ones for it.
  void Give(const std::string& key, const std::string& login,
            std::unique_ptr<PhysicalConnection> connection, const PoolSettings& settings);
  // A pooled session's connection that is closed rather than given back.
  void CountDiscarded();

  // Closes every idle connection (a tool that replaces a database file
  // under a running process calls it first).
  void Clear();

  PoolFigures Figures() const;

  // For tests: the time the pool reads.
  void set_clock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

 private:
  struct Idle {
    std::string key;
    std::unique_ptr<PhysicalConnection> connection;
    Clock::time_point expires;
  };
  // In a process forked since the pool was last used: forgets the parent's
  // idle connections without closing them.
  void ForgetParentsLocked();
  // Removes the expired entries; the caller closes them outside the lock.
  void ExpireLocked(Clock::time_point now, std::deque<Idle>& closed);
  Clock::time_point Now() const { return clock_ ? clock_() : Clock::now(); }

  mutable std::mutex mu_;
  // Idle connections of all logins together never exceed this, whatever
  // the sessions' settings: a process that reaches many databases (a test
  // run) does not keep a file or server session open for each.
  static constexpr int64_t kMaxIdleTotal = 128;
  // By login; newest last.
  std::unordered_map<std::string, std::deque<Idle>> idle_;
  int64_t idle_count_ = 0;
  int64_t in_use_ = 0;
  int64_t opened_ = 0;
  int64_t reused_ = 0;
  int64_t discarded_ = 0;
  long owner_ = 0;  // the process the idle connections belong to
  std::function<Clock::time_point()> clock_;
};

}  // namespace zanq
