// Appending JSON string literals to an output buffer.
//
// Used by every JSON writer of the program (log lines, replies, stored documents). Invalid
// UTF-8 never fails: each bad byte becomes U+FFFD, so output is always valid JSON.
#pragma once

#include <string>
#include <string_view>

namespace morvane::json {

// Appends s as a quoted JSON string: quote, backslash and control characters escaped,
// valid UTF-8 copied as is.
void AppendString(std::string& out, std::string_view s);

// s as a quoted JSON string.
std::string Quote(std::string_view s);

}  // namespace morvane::json
