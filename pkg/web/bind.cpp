/*
 * Converts the text of one query parameter to the type of its target, chosen by overload. Empty
 * text gives false or zero for the non-string types. On failure the error names the key and out
 * keeps its former value.
 */
#include "pkg/web/bind.h"

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

namespace morvane::web::internal {

Status ParseQueryValue(std::string_view, const std::string& text, std::string& out) {
  out = text;
  return {};
}

Status ParseQueryValue(std::string_view key, const std::string& text, bool& out) {
  if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" ||
      text == "True") {
    out = true;
  } else if (text.empty() || text == "0" || text == "f" || text == "F" || text == "false" ||
             text == "FALSE" || text == "False") {
    out = false;
  } else {
    return Errorf("{}: invalid boolean {:?}", key, text);
  }
  return {};
}

Status ParseQueryValue(std::string_view key, const std::string& text, double& out) {
  if (text.empty()) {
    out = 0;
    return {};
  }
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // look like a failure.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Refuses out-of-range numbers, text without a number, and trailing characters as in "1.5x".
  if (errno != 0 || end == text.c_str() || *end != '\0') {
    return Errorf("{}: invalid number {:?}", key, text);
  }
  out = v;
  return {};
}

Status ParseQueryInt(std::string_view key, const std::string& text, int64_t& out) {
  if (text.empty()) {
    out = 0;
    return {};
  }
  int64_t v = 0;
  const char* first = text.data();
  // from_chars does not accept a leading '+', so it is skipped here.
  if (*first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), v);
  // Parsing must reach the end of the text: "12a" stops at 'a' and is refused, as is a value
  // beyond int64_t.
  if (ec != std::errc() || ptr != text.data() + text.size()) {
    return Errorf("{}: invalid integer {:?}", key, text);
  }
  out = v;
  return {};
}

}  // namespace morvane::web::internal
