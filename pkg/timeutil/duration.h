// Duration texts: "1h30m0s", "300ms", "-1.5h".
//
// The configuration, the task file and the banner write durations the way operators expect
// from other tools: a sequence of decimal numbers each with a unit (ns, us, µs, ms, s, m, h).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::timeutil {

using Nanoseconds = std::chrono::nanoseconds;

// Parses a duration text such as "30s", "1h30m" or "-2.5ms"; "0" alone is zero.
// Fails with `time: invalid duration "<text>"` (or unknown unit / overflow texts).
Result<Nanoseconds> ParseDuration(std::string_view text);

// Writes d in the shortest form: 1h30m0s, 2.5s, 300ms, 0s.
std::string FormatDuration(Nanoseconds d);

}  // namespace morvane::timeutil
