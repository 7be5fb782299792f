// Sampling of repeated log messages, so that a flood of one message cannot fill the disk.
//
// Entries are counted per level and message in windows of one second: the first 5 of a window
// are written, then every 5th. Counters sit in a fixed table of 4096 per level indexed by a
// 12-bit hash of the message, so two messages of equal hash share a counter. Thread-safe: all
// counters are atomics.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "pkg/logger/level.h"

namespace morvane::logger {

class Sampler {
 public:
  static constexpr uint64_t kFirst = 5;
  static constexpr uint64_t kThereafter = 5;
  static constexpr std::chrono::nanoseconds kTick = std::chrono::seconds(1);

  // True when the entry is to be written. `now_ns` is any monotonic time in nanoseconds.
  bool Allow(Level level, std::string_view msg, int64_t now_ns);

 private:
  struct Counter {
    std::atomic<int64_t> reset_at{0};
    std::atomic<uint64_t> count{0};
  };
  static constexpr size_t kCounters = 4096;
  static constexpr size_t kLevels = 4;

  std::array<std::array<Counter, kCounters>, kLevels> counters_;
};

}  // namespace morvane::logger
