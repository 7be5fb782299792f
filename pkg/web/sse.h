// The wire form of server-sent events.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace morvane::web {

inline constexpr std::string_view kEventStreamType = "text/event-stream";

// A comment line: clients ignore it, and it keeps an idle stream's connection in use.
inline constexpr std::string_view kKeepAliveFrame = ": keep-alive\n\n";

// One event: "event:<event>\n" when `event` is not empty (up to its first line break), one
// "data:<line>\n" per line of `data`, and an empty line. Each line of the data is a field of
// its own, so a line break in the data cannot start another field.
std::string EventFrame(std::string_view event, std::string_view data);

}  // namespace morvane::web
