// `Time`: one point in time as stored in rows and shown to the console.
//
// Written to JSON as "2006-01-02 15:04:05" in local time, read from JSON as RFC 3339 (fraction
// and zone allowed), stored as NULL when zero. A plain value type; thread-compatible.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::orm {

class Time {
 public:
  using Clock = std::chrono::system_clock;

  Time() = default;
  explicit Time(Clock::time_point tp) : tp_(tp) {}
  static Time Now() { return Time(Clock::now()); }

  bool IsZero() const { return tp_ == Clock::time_point{}; }
  Clock::time_point time_point() const { return tp_; }

  // "2006-01-02 15:04:05" in local time.
  std::string Format() const;

  // Parses "2006-01-02T15:04:05Z", "2006-01-02T15:04:05.123+08:00", ...
  static Result<Time> ParseRFC3339(std::string_view text);

  friend bool operator==(const Time&, const Time&) = default;
  friend auto operator<=>(const Time&, const Time&) = default;

 private:
  Clock::time_point tp_{};
};

}  // namespace morvane::orm
