// A one-way stop flag that background loops wait on between their passes.
//
// A loop sleeps with WaitUntil and wakes either at its deadline or at once when Stop is
// called, so an owner can stop and join its loops without waiting out their intervals.
// Thread-safe; Stop may be called any number of times.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace morvane::async {

class StopSignal {
 public:
  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void Stop() {
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    cv_.notify_all();
  }

  bool stopped() const {
    std::lock_guard lock(mu_);
    return stopped_;
  }

  // Waits until `deadline` or Stop. True when the deadline came and no stop was asked for.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    return !cv_.wait_until(lock, deadline, [this] { return stopped_; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;  // GUARDED_BY(mu_)
};

}  // namespace morvane::async
