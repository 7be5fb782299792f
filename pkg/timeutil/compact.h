// Reading the GA/T 1400 local-time form: 14 digits, year to second, no separators.
//
// Pure functions; thread-safe (local time goes through localtime/mktime of the C library,
// which reads the process's time zone).
#pragma once

#include <optional>
#include <string_view>

#include "pkg/timeutil/clock.h"

namespace morvane::timeutil {

// "20060102150405" read as local time; nullopt unless the text is exactly 14 digits naming a
// real date and time (month 1-12, a day of that month, hour 0-23, minute and second 0-59).
std::optional<SystemTime> ParseCompactLocal(std::string_view text);

// The same text read as UTC.
std::optional<SystemTime> ParseCompactUTC(std::string_view text);

}  // namespace morvane::timeutil
