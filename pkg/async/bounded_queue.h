// A bounded first-in-first-out queue between producer and consumer threads.
//
// Push waits while the queue is full and Pop waits while it is empty, so a full queue slows its
// producers down to the pace of its consumers. Producers that wait for room are woken together
// once a quarter of the queue is free, not one by one at every pop: under a steady overload a
// wake-up per item costs the consumers more than the items themselves. Close wakes everyone:
// later pushes fail and pops drain what is left, then fail. Thread-safe.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace morvane::async {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity)
      : capacity_(capacity == 0 ? 1 : capacity),
        wake_pushers_at_(capacity_ - std::max<size_t>(1, capacity_ / 4)) {}

  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Waits for room, then appends. False when the queue is closed.
  bool Push(T value) {
    std::unique_lock lock(mu_);
    while (!closed_ && items_.size() >= capacity_) {
      ++waiting_pushers_;
      const uint64_t round = wake_round_;
      not_full_.wait(lock, [&] { return closed_ || wake_round_ != round; });
      --waiting_pushers_;
    }
    if (closed_) return false;
    items_.push_back(std::move(value));
    lock.unlock();
    not_empty_.notify_one();
    return true;
  }

  // Waits for an entry and takes the oldest. Nullopt once closed and drained.
  std::optional<T> Pop() {
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [this] { return closed_ || !items_.empty(); });
    return TakeLocked(lock);
  }

  // As Pop, waiting at most `timeout`.
  template <class Rep, class Period>
  std::optional<T> PopFor(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mu_);
    not_empty_.wait_for(lock, timeout, [this] { return closed_ || !items_.empty(); });
    return TakeLocked(lock);
  }

  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    not_full_.notify_all();
    not_empty_.notify_all();
  }

  size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  size_t capacity() const { return capacity_; }

 private:
  std::optional<T> TakeLocked(std::unique_lock<std::mutex>& lock) {
    if (items_.empty()) return std::nullopt;
    std::optional<T> value(std::move(items_.front()));
    items_.pop_front();
    // Sizes move by one, so a queue that was full passes this size on its way down.
    const bool wake = waiting_pushers_ > 0 && items_.size() == wake_pushers_at_;
    if (wake) ++wake_round_;
    lock.unlock();
    if (wake) not_full_.notify_all();
    return value;
  }

  const size_t capacity_;
  const size_t wake_pushers_at_;  // waiting producers are woken when the size falls to this
  mutable std::mutex mu_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<T> items_;         // GUARDED_BY(mu_)
  size_t waiting_pushers_ = 0;  // GUARDED_BY(mu_)
  uint64_t wake_round_ = 0;     // GUARDED_BY(mu_); counts the wake-ups of waiting producers
  bool closed_ = false;         // GUARDED_BY(mu_)
};

}  // namespace morvane::async
