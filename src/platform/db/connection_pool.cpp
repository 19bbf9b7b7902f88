/*
 * Keeps idle database connections for reuse and checks that one still works before handing it out.
 * A session calls Take; on null it opens its own connection and reports it with CountOpened, and
 * later ends with either Give or CountDiscarded, which keeps in_use_ balanced. The idle lists and
 * counters are shared under mu_, while probing and closing connections happen outside it so that a
 * slow database does not hold up other threads. The public operations that change the pool first
 * drop what a parent process left behind.
 */
#include "platform/db/connection_pool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace zanq {

namespace {

// A count over no rows still yields one row, and that row is what Probe waits for.
constexpr const char* kProbe = "select count ( *) from sysobjects where 1 =0";

// Statement texts built at run time (data services) would otherwise grow the
// cache without end on a long-lived connection; every cached statement is
// closed between operations, so dropping them all is safe.
constexpr size_t kMaxCachedStatements = 512;

// Device and inode together name a file whatever its path. On failure both outputs keep their old
// values.
bool FileIdentity(const std::string& path, uint64_t& device, uint64_t& inode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  device = static_cast<uint64_t>(st.st_dev);
  inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace

PhysicalConnection::PhysicalConnection(std::unique_ptr<DriverConnection> driver)
    : driver_(std::move(driver)) {}

PhysicalConnection::~PhysicalConnection() { statements_.clear(); }

// The returned statement belongs to the cache. The pointer holds until a later Prepare empties the
// full cache or the connection is destroyed.
Result<DriverStatement*> PhysicalConnection::Prepare(std::string_view sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second.get();
  Result<std::unique_ptr<DriverStatement>> prepared = driver_->Prepare(sql);
  if (!prepared.ok()) return prepared.status();
  // Done after the new text has been prepared, so a failing one costs no cached statements. With
  // 512 cached, the next new text drops them all and leaves one.
  if (statements_.size() >= kMaxCachedStatements) statements_.clear();
  DriverStatement* out = prepared->get();
  statements_.emplace(std::string(sql), std::move(prepared).value());
  return out;
}

void PhysicalConnection::RememberFile(const std::string& path) {
  path_ = path;
  // If the file cannot be read now there is nothing to compare with later; the empty path makes
  // SameFile answer true.
  if (!FileIdentity(path, device_, inode_)) path_.clear();
}

bool PhysicalConnection::SameFile() const {
  if (path_.empty()) return true;
  uint64_t device = 0, inode = 0;
  return FileIdentity(path_, device, inode) && device == device_ && inode == inode_;
}

// Goes through Prepare, so after the first probe the statement comes from the cache unless that
// has been emptied.
bool PhysicalConnection::Probe() {
  Result<DriverStatement*> stmt = Prepare(kProbe);
  if (!stmt.ok()) return false;
  Status run = (*stmt)->Execute({});
  bool ok = run.ok();
  if (ok) {
    Result<bool> row = (*stmt)->Next();
    ok = row.ok() && *row;
  }
  (*stmt)->Close();
  return ok;
}

ConnectionPool& ConnectionPool::Shared() {
  static ConnectionPool pool;
  return pool;
}

ConnectionPool::~ConnectionPool() { Clear(); }

// Needs mu_ held. An owner_ of 0 means the pool has not been used yet, so the process merely
// claims it.
void ConnectionPool::ForgetParentsLocked() {
  const long self = static_cast<long>(::getpid());
  if (owner_ == self) return;
  if (owner_ != 0) {
    for (auto& [login, list] : idle_) {
      // Releasing the pointer leaks the object on purpose: its destructor would close a connection
      // the parent still uses.
      for (Idle& e : list) (void)e.connection.release();  // the parent's to close
    }
    idle_.clear();
    idle_count_ = 0;
    in_use_ = 0;
  }
  owner_ = self;
}

// Needs mu_ held. An entry given back at second 100 with 300 seconds of idle time is removed from
// second 400 on. Expired entries move to the caller's list, which must outlive the lock.
void ConnectionPool::ExpireLocked(Clock::time_point now, std::deque<Idle>& closed) {
  ForgetParentsLocked();
  for (auto it = idle_.begin(); it != idle_.end();) {
    std::deque<Idle>& list = it->second;
    while (!list.empty() && list.front().expires <= now) {
      closed.push_back(std::move(list.front()));
      list.pop_front();
      --idle_count_;
      ++discarded_;
    }
    it = list.empty() ? idle_.erase(it) : std::next(it);
  }
}

std::unique_ptr<PhysicalConnection> ConnectionPool::Take(const std::string& key,
                                                         const std::string& login) {
  // Each round removes its candidate from the pool, so repeated failures end with null once no
  // matching entry is left.
  for (;;) {
    std::deque<Idle> closed;  // closed after the lock is released
    std::unique_ptr<PhysicalConnection> candidate;
    {
      std::lock_guard<std::mutex> lock(mu_);
      ExpireLocked(Now(), closed);
      auto it = idle_.find(login);
      if (it != idle_.end()) {
        std::deque<Idle>& list = it->second;
        // The same login under another password: its password changed.
        for (auto e = list.begin(); e != list.end();) {
          if (e->key != key) {
            closed.push_back(std::move(*e));
            e = list.erase(e);
            --idle_count_;
            ++discarded_;
          } else {
            ++e;
          }
        }
        if (!list.empty()) {
          // The most recently used one: the likeliest to be alive.
          candidate = std::move(list.back().connection);
          list.pop_back();
          --idle_count_;
          // Counted as in use while still being probed; a failed probe takes it back below.
          ++in_use_;
        }
        if (list.empty()) idle_.erase(it);
      }
    }
    closed.clear();
    if (candidate == nullptr) return nullptr;
    // Runs without the lock. No other thread can reach the candidate, since it has already left
    // the list.
    if (candidate->SameFile() && candidate->Probe()) {
      std::lock_guard<std::mutex> lock(mu_);
      ++reused_;
      return candidate;
    }
    candidate.reset();
    std::lock_guard<std::mutex> lock(mu_);
    --in_use_;
    ++discarded_;
  }
}

void ConnectionPool::CountOpened() {
  std::lock_guard<std::mutex> lock(mu_);
  ForgetParentsLocked();
  ++opened_;
  ++in_use_;
}

void ConnectionPool::CountDiscarded() {
  std::lock_guard<std::mutex> lock(mu_);
  ForgetParentsLocked();
  --in_use_;
  ++discarded_;
}

void ConnectionPool::Give(const std::string& key, const std::string& login,
                          std::unique_ptr<PhysicalConnection> connection,
                          const PoolSettings& settings) {
  std::deque<Idle> closed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    --in_use_;
    const Clock::time_point now = Now();
    // Comes before the list is looked up: expired entries must not take up room, and a list
    // emptied here is erased from the map.
    ExpireLocked(now, closed);
    std::deque<Idle>& list = idle_[login];
    // With size 8, a login with 7 idle connections takes one more and one with 8 does not. The
    // newcomer is then closed and the older ones stay. A size or idle time of zero keeps nothing.
    const bool room = settings.size > 0 && settings.idle.count() > 0 &&
                      static_cast<int64_t>(list.size()) < settings.size &&
                      idle_count_ < kMaxIdleTotal;
    if (room) {
      // Added at the back, where Take looks for the most recently used one.
      list.push_back(Idle{key, std::move(connection), now + settings.idle});
      ++idle_count_;
    } else {
      ++discarded_;
    }
    if (list.empty()) idle_.erase(login);
  }
  // A connection that found no room closes here, outside the lock.
  connection.reset();
}

void ConnectionPool::Clear() {
  // Swapped out under the lock and destroyed when the function returns, after the lock is gone.
  // Connections held by sessions are not touched.
  std::unordered_map<std::string, std::deque<Idle>> closed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ForgetParentsLocked();
    closed.swap(idle_);
    discarded_ += idle_count_;
    idle_count_ = 0;
  }
}

PoolFigures ConnectionPool::Figures() const {
  // One lock for all five figures, so they belong to the same moment. Nothing is expired here, so
  // idle can include entries past their time.
  std::lock_guard<std::mutex> lock(mu_);
  return PoolFigures{idle_count_, in_use_, opened_, reused_, discarded_};
}

}  // namespace zanq
