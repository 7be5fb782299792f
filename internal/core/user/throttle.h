// A throttle of failed attempts by key (a client address): after `max_failures` failures
// within `window` of the first one, the key is refused until that window has passed.
//
// It guards the password change, whose wrong current passwords must neither lock the account
// (anyone could lock anyone out) nor be a fast way to guess it. The table holds at most
// `max_keys` keys; when full, keys whose window has passed are dropped first, and a key that
// still finds no room is refused (a flood of new addresses cannot empty the table of the
// addresses being throttled).
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace morvane::user {

class FailureThrottle {
 public:
  using Clock = std::chrono::system_clock;

  FailureThrottle(int max_failures, std::chrono::seconds window, size_t max_keys);

  // Whether `key` may try now.
  bool Allowed(std::string_view key, Clock::time_point now);
  // Counts a failed attempt of `key`.
  void Failed(std::string_view key, Clock::time_point now);

 private:
  struct Entry {
    Clock::time_point first;
    int failures = 0;
  };
  void DropExpired(Clock::time_point now);  // REQUIRES: mu_ held

  // Constant after construction.
  const int max_failures_;
  const std::chrono::seconds window_;
  const size_t max_keys_;

  std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;  // GUARDED_BY(mu_)
};

}  // namespace morvane::user
