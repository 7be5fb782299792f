// A bounded pool of connections with an idle limit and a connection lifetime.
//
// Acquire() hands out an idle connection, opens a new one while fewer than max_open exist,
// or waits until one comes back. Waiters are served in the order they came: a connection that
// comes back goes straight to the oldest waiter (or the place of a closed one does), so a
// thread that acquires again at once cannot keep taking it from threads that wait (on SQLite,
// with its one connection, the upload writer would otherwise starve every other statement).
// A connection older than max_lifetime (when above 0) is closed instead of being reused; one
// that comes back while max_idle are already idle, or that reports broken(), is closed.
// Limits below 1 mean: max_open no limit, max_idle none kept idle. Connections are opened and
// closed outside the pool's lock.
//
// Thread-safety: Acquire and the leases' release may run on any thread. A Lease itself is
// used by one thread, and every lease must end before the pool does.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "pkg/errors/error.h"

namespace morvane::orm {

struct PoolLimits {
  int64_t max_open = 1;
  int64_t max_idle = 1;
  std::chrono::nanoseconds max_lifetime{0};
};

template <class C>  // C has `bool broken() const`
class BasicPool {
 public:
  using Clock = std::chrono::steady_clock;
  using Factory = std::function<Result<std::unique_ptr<C>>()>;

  class Lease {
   public:
    Lease(Lease&& other) noexcept
        : pool_(std::exchange(other.pool_, nullptr)), entry_(std::move(other.entry_)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (pool_ != nullptr) pool_->Release(std::move(entry_));
    }
    C& operator*() const { return *entry_.conn; }
    C* operator->() const { return entry_.conn.get(); }

   private:
    friend class BasicPool;
    struct Entry {
      std::unique_ptr<C> conn;
      Clock::time_point born;
    };
    Lease(BasicPool* pool, Entry entry) : pool_(pool), entry_(std::move(entry)) {}
    BasicPool* pool_;
    Entry entry_;
  };

  BasicPool(Factory factory, PoolLimits limits, std::function<Clock::time_point()> now = Clock::now)
      : factory_(std::move(factory)),
        max_open_(limits.max_open < 1 ? INT64_MAX : limits.max_open),
        max_idle_(std::clamp<int64_t>(limits.max_idle, 0, max_open_)),
        max_lifetime_(limits.max_lifetime),
        now_(std::move(now)) {}

  // A connection for one user; fails only when a new connection cannot be opened.
  Result<Lease> Acquire() {
    std::vector<Entry> expired;  // closed after the lock is released
    std::unique_lock lock(mu_);
    if (waiters_.empty()) {
      while (!idle_.empty()) {
        Entry entry = std::move(idle_.back());
        idle_.pop_back();
        if (!Expired(entry)) {
          lock.unlock();
          return Lease(this, std::move(entry));
        }
        --open_;
        expired.push_back(std::move(entry));
      }
    }
    if (waiters_.empty() && open_ < max_open_) {
      ++open_;
    } else {
      Waiter waiter;
      waiters_.push_back(&waiter);
      waiter.cv.wait(lock, [&] { return waiter.served; });
      if (waiter.entry) {
        lock.unlock();
        return Lease(this, std::move(*waiter.entry));
      }
      // Served with the place of a connection that was closed: open_ counts it already.
    }
    lock.unlock();
    expired.clear();
    const auto born = now_();
    auto conn = factory_();
    if (!conn) {
      std::unique_lock relock(mu_);
      --open_;
      ServeNextWithPlace(relock);
      return Unexpected(conn.error());
    }
    return Lease(this, Entry{std::move(*conn), born});
  }

  int64_t open() const {
    std::lock_guard lock(mu_);
    return open_;
  }
  int64_t idle() const {
    std::lock_guard lock(mu_);
    return static_cast<int64_t>(idle_.size());
  }
  // Threads waiting in Acquire.
  int64_t waiting() const {
    std::lock_guard lock(mu_);
    return static_cast<int64_t>(waiters_.size());
  }
  int64_t max_open() const { return max_open_; }
  int64_t max_idle() const { return max_idle_; }

 private:
  using Entry = typename Lease::Entry;

  bool Expired(const Entry& e) const {
    return max_lifetime_.count() > 0 && now_() - e.born >= max_lifetime_;
  }

  // One thread waiting in Acquire: served with a connection, or with the place of one.
  struct Waiter {
    std::condition_variable cv;
    bool served = false;
    std::optional<Entry> entry;
  };

  void Release(Entry entry) {
    std::unique_lock lock(mu_);
    if (entry.conn->broken() || Expired(entry) ||
        (waiters_.empty() && static_cast<int64_t>(idle_.size()) >= max_idle_)) {
      --open_;
      ServeNextWithPlace(lock);
      entry.conn.reset();
      return;
    }
    if (waiters_.empty()) {
      idle_.push_back(std::move(entry));
      return;
    }
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    next->entry = std::move(entry);
    next->served = true;
    next->cv.notify_one();  // under the lock: the waiter owns its condition
  }

  // A place has come free: the oldest waiter gets it to open a connection of its own.
  void ServeNextWithPlace(std::unique_lock<std::mutex>& lock) {
    (void)lock;
    if (waiters_.empty() || open_ >= max_open_) return;
    ++open_;
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    next->served = true;
    next->cv.notify_one();
  }

  const Factory factory_;
  const int64_t max_open_;
  const int64_t max_idle_;
  const std::chrono::nanoseconds max_lifetime_;
  const std::function<Clock::time_point()> now_;

  mutable std::mutex mu_;
  std::deque<Entry> idle_;       // GUARDED_BY(mu_)
  std::deque<Waiter*> waiters_;  // GUARDED_BY(mu_): oldest first, each on its thread's stack
  int64_t open_ = 0;             // GUARDED_BY(mu_): idle plus leased connections
};

}  // namespace morvane::orm
