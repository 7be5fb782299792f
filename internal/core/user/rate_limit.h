// A rate limit by key (a client address): a bucket of `burst` tokens per key, refilled
// evenly at `burst` tokens per `period`; each event takes one, and a key with an empty bucket
// is refused until a token has come back.
//
// It keeps the captcha from being asked for without end from one address. At most `capacity`
// keys are held (LruTable): under a flood of addresses the key used least recently goes and
// starts again with a full bucket, as a new address would.
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string_view>

#include "internal/core/user/lru_table.h"

namespace morvane::user {

class RateLimit {
 public:
  using Clock = std::chrono::system_clock;

  RateLimit(int burst, std::chrono::seconds period, size_t capacity);

  // Takes a token of `key` at `now`; false, taking nothing, when its bucket is empty.
  bool Allow(std::string_view key, Clock::time_point now);

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point last;  // when `tokens` was counted
  };

  // Constant after construction.
  const double burst_;
  const double per_second_;

  std::mutex mu_;
  LruTable<Bucket> buckets_;  // GUARDED_BY(mu_)
};

}  // namespace morvane::user
