// Cron schedules: parsing a schedule text and computing the next time it fires.
//
// A schedule is six blank-separated fields (second, minute, hour, day of month, month, day of
// week) with lists "1,5", ranges "1-5", steps "*/10" "5/15" "1-30/2", "*" and "?" (any), month
// names jan..dec and weekday names sun..sat (any case; weekday 7 is Sunday too); or one of the
// descriptors @yearly @annually @monthly @weekly @daily @midnight @hourly; or "@every <duration>"
// (a fixed interval, whole seconds, at least one second).
//
// Field schedules are evaluated in local time. When both day of month and day of week are
// restricted a day matching either fires; when one of them is "*" or "?" both must match. A
// local time that clocks skip when they go forward fires once, at the first instant after the
// gap; a local time that occurs twice when clocks go back fires both times.
//
// Thread-safety: a Schedule is immutable after parsing; share it freely.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::crontab {

using SystemTime = std::chrono::system_clock::time_point;

class Schedule {
 public:
  virtual ~Schedule() = default;

  // The first firing time strictly after t, or nothing when there is none within ten years.
  virtual std::optional<SystemTime> Next(SystemTime t) const = 0;
};

// Parses a schedule text; fails with `bad cron schedule "<text>": <reason>`.
Result<std::shared_ptr<const Schedule>> ParseSchedule(std::string_view text);

}  // namespace morvane::crontab
