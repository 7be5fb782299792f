// Local-time texts shared by logs, replies and stored records.
#pragma once

#include <chrono>
#include <string>

namespace morvane::timeutil {

using SystemTime = std::chrono::system_clock::time_point;

// "2006-01-02 15:04:05" in local time.
std::string FormatDateTime(SystemTime t);

// "2006-01-02 15:04:05.000" in local time (milliseconds).
std::string FormatDateTimeMillis(SystemTime t);

// "20060102150405" in local time: the GA/T 1400 local-time form.
std::string FormatCompact(SystemTime t);

// RFC 3339 in local time with the fraction of a second, trailing zeros cut, and the zone
// offset: "2006-01-02T15:04:05.12+08:00", "Z" for UTC.
std::string FormatRFC3339Nano(SystemTime t);

}  // namespace morvane::timeutil
