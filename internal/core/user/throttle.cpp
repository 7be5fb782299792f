/*
 * Failures are counted per key in a window that starts at the key's first failure. Callers ask
 * Allowed before an attempt and report a bad one through Failed; Allowed itself counts nothing.
 * Expired entries go only when their key returns or the table is full.
 */
#include "internal/core/user/throttle.h"

namespace morvane::user {

FailureThrottle::FailureThrottle(int max_failures, std::chrono::seconds window, size_t max_keys)
    : max_failures_(max_failures), window_(window), max_keys_(max_keys) {}

void FailureThrottle::DropExpired(Clock::time_point now) {
  // The end is exclusive: a window of 60 seconds opened at 100 is over at exactly 160.
  std::erase_if(entries_, [&](const auto& kv) { return now >= kv.second.first + window_; });
}

bool FailureThrottle::Allowed(std::string_view key, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(std::string(key));
  if (it == entries_.end()) {
    if (entries_.size() < max_keys_) return true;
    DropExpired(now);
    return entries_.size() < max_keys_;
  }
  if (now >= it->second.first + window_) {
    entries_.erase(it);
    return true;
  }
  return it->second.failures < max_failures_;
}

void FailureThrottle::Failed(std::string_view key, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(std::string(key));
  if (it != entries_.end() && now >= it->second.first + window_) {
    entries_.erase(it);
    it = entries_.end();
  }
  if (it == entries_.end()) {
    if (entries_.size() >= max_keys_) DropExpired(now);
    // When every slot holds a running window, the failure goes unrecorded rather than evicting a
    // throttled key.
    if (entries_.size() >= max_keys_) return;
    it = entries_.emplace(std::string(key), Entry{now, 0}).first;
  }
  ++it->second.failures;
}

}  // namespace morvane::user
