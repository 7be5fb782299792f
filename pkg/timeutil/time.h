// `Time`: one point in time as stored in rows and shown to the console, and the one reader of
// date-time texts ("2006-01-02T15:04:05.5+08:00" and its looser stored forms).
//
// Written to JSON as "2006-01-02 15:04:05" in local time, read from JSON as RFC 3339 (fraction
// and zone allowed), stored as NULL when zero (pkg/orm maps it to a column). A plain value type;
// thread-compatible. ParseDateTime is a pure function; thread-safe.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::timeutil {

// Which texts ParseDateTime accepts. Both read "2006-01-02", a separator, "15:04:05", an
// optional fraction of any length (nanoseconds kept) and a zone.
enum class DateTimeForm {
  // RFC 3339: 'T' or 't'; seconds 0-59; a zone "Z", "z" or "+08:00" is required.
  kRFC3339,
  // What databases give back: ' ' or 'T'; seconds up to 60; a zone "Z", "z", "+08",
  // "+08:00", "+0800" or none, which means UTC.
  kStored,
};

// The point in time the whole of `text` names; nullopt when it is not of `form`.
std::optional<std::chrono::system_clock::time_point> ParseDateTime(std::string_view text,
                                                                   DateTimeForm form);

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

}  // namespace morvane::timeutil
