// Splitting a text at a separator, every piece kept.
//
// Pure function; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvane::fn {

// The pieces of `text` between the separators, empty pieces included: "a,,b" gives
// {"a", "", "b"}, ",a" gives {"", "a"}, and the empty text gives one empty piece.
inline std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  while (true) {
    const size_t at = text.find(separator);
    pieces.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace morvane::fn
