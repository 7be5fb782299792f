// The two kinds of schedule behind ParseSchedule: six cron fields evaluated in local time, and
// a fixed interval.
//
// Thread-safety: both are immutable; Next may run on any thread at the same time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "crontab/schedule.h"

namespace morvane::crontab {

// The values each field allows, one bit a value (bit n set: value n allowed).
struct FieldSet {
  uint64_t seconds = 0;       // 0..59
  uint64_t minutes = 0;       // 0..59
  uint64_t hours = 0;         // 0..23
  uint64_t days = 0;          // 1..31
  uint64_t months = 0;        // 1..12
  uint64_t weekdays = 0;      // 0..6, Sunday = 0
  bool days_any = false;      // day of month was "*" or "?"
  bool weekdays_any = false;  // day of week was "*" or "?"
};

// True when some date can match: a restricted day of month alone must fit a chosen month.
bool CanEverMatch(const FieldSet& fields);

// The first local wall-clock time at or after `local`, counted as seconds since
// 1970-01-01 00:00:00 of the local calendar (no time zone), that matches the fields; nothing
// when none falls within ten years.
std::optional<int64_t> NextLocalMatch(const FieldSet& fields, int64_t local);

class FieldSchedule final : public Schedule {
 public:
  explicit FieldSchedule(const FieldSet& fields) : fields_(fields) {}
  std::optional<SystemTime> Next(SystemTime t) const override;

 private:
  const FieldSet fields_;
};

class IntervalSchedule final : public Schedule {
 public:
  // interval is whole seconds, at least one.
  explicit IntervalSchedule(std::chrono::seconds interval) : interval_(interval) {}
  std::optional<SystemTime> Next(SystemTime t) const override;

 private:
  const std::chrono::seconds interval_;
};

}  // namespace morvane::crontab
