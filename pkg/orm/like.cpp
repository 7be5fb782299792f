/*
 * Escapes by putting a backslash before each special character, so "5%_a" becomes "5\%\_a", which
 * LikeContains then wraps in unescaped percent signs.
 */
#include "pkg/orm/like.h"

namespace morvane::orm {

std::string EscapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string LikeContains(std::string_view text) {
  std::string out = "%";
  out += EscapeLike(text);
  out.push_back('%');
  return out;
}

}  // namespace morvane::orm
