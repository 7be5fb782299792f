// A value that one task replaces whole while others read it.
//
// For fields of shared table entries that are too wide for std::atomic (texts, lists): Store
// swaps in a new value and Load hands out a copy, both under one small lock, so a reader
// never sees a half-written value. Thread-safe.
#pragma once

#include <mutex>
#include <utility>

namespace morvane::async {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // A copy of the current value.
  T Load() const {
    std::lock_guard lock(mu_);
    return value_;
  }

  // Replaces the value; the old one is destroyed outside the lock.
  void Store(T value) {
    {
      std::lock_guard lock(mu_);
      std::swap(value_, value);
    }
  }

 private:
  mutable std::mutex mu_;
  T value_{};  // GUARDED_BY(mu_)
};

}  // namespace morvane::async
