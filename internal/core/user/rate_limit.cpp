/*
 * Buckets are refilled without a timer: each call works out how many tokens came back since the
 * last one.
 */
#include "internal/core/user/rate_limit.h"

#include <algorithm>

namespace morvane::user {

// The lower limit of 1 keeps a period of zero from dividing by zero.
RateLimit::RateLimit(int burst, std::chrono::seconds period, size_t capacity)
    : burst_(burst),
      per_second_(static_cast<double>(burst) /
                  static_cast<double>(std::max<int64_t>(period.count(), 1))),
      buckets_(capacity) {}

bool RateLimit::Allow(std::string_view key, Clock::time_point now) {
  std::lock_guard lock(mu_);
  Bucket& b = buckets_.FindOrAdd(key, Bucket{burst_, now});
  // A clock that went back refills nothing.
  const double elapsed = std::max(0.0, std::chrono::duration<double>(now - b.last).count());
  // With a burst of 5 per 10 seconds, 0.5 tokens return each second, so an empty bucket admits
  // again after 2 seconds.
  b.tokens = std::min(burst_, b.tokens + elapsed * per_second_);
  // Were `last` to move back with the clock, the same span would be refilled twice.
  b.last = std::max(b.last, now);
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

}  // namespace morvane::user
