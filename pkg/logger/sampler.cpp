/*
 * Picks a counter by level and message hash, starts or continues its window, and tests the
 * resulting count against the sampling rule.
 */
#include "pkg/logger/sampler.h"

namespace morvane::logger {
namespace {

uint32_t Fnv32a(std::string_view s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

size_t LevelIndex(Level level) {
  switch (level) {
    case Level::kDebug:
      return 0;
    case Level::kInfo:
      return 1;
    case Level::kWarn:
      return 2;
    case Level::kError:
      return 3;
  }
  return 1;
}

}  // namespace

bool Sampler::Allow(Level level, std::string_view msg, int64_t now_ns) {
  // kCounters is a power of two, so the mask yields an index below 4096.
  Counter& c = counters_[LevelIndex(level)][Fnv32a(msg) & (kCounters - 1)];
  uint64_t n;
  int64_t reset_at = c.reset_at.load(std::memory_order_acquire);
  if (reset_at > now_ns) {
    n = c.count.fetch_add(1, std::memory_order_acq_rel) + 1;
  } else {
    // The window ran out: the first thread to swap the deadline opens a new one.
    c.count.store(1, std::memory_order_release);
    if (c.reset_at.compare_exchange_strong(reset_at, now_ns + kTick.count(),
                                           std::memory_order_acq_rel)) {
      n = 1;
    } else {
      n = c.count.fetch_add(1, std::memory_order_acq_rel) + 1;
    }
  }
  // Counts 1 to 5, 10 and 15 pass, 6 to 9 do not; the first test keeps the subtraction from
  // wrapping.
  return n <= kFirst || (n - kFirst) % kThereafter == 0;
}

}  // namespace morvane::logger
