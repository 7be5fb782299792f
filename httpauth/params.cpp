/*
 * DigestAuthParams checks the scheme and passes the rest to ParsePairs, which has ParseList cut it
 * into elements and then splits each at its first "=". ParseList leaves the quotes in place
 * because ParsePairs still needs them to unquote the values.
 */
#include "httpauth/params.h"

namespace morvane::httpauth {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<std::string> ParseList(std::string_view value) {
  std::vector<std::string> list;
  std::string element;
  bool quoted = false, escaped = false;
  for (char c : value) {
    // This test comes first so that an escaped quote is taken as text and does not end the quoted
    // part.
    if (escaped) {
      element.push_back(c);
      escaped = false;
    } else if (quoted) {
      if (c == '\\') {
        escaped = true;
        continue;
      }
      if (c == '"') quoted = false;
      element.push_back(c);
    } else if (c == ',') {
      // Trim returns a view into element, so the copy must be made before the clear.
      list.emplace_back(Trim(element));
      element.clear();
    } else {
      if (c == '"') quoted = true;
      element.push_back(c);
    }
  }
  if (!element.empty()) list.emplace_back(Trim(element));
  return list;
}

std::map<std::string, std::string> ParsePairs(std::string_view value) {
  std::map<std::string, std::string> pairs;
  // Trimming first keeps a value ending in ", " from producing an empty last element, which would
  // become a pair with an empty key.
  for (const std::string& item : ParseList(Trim(value))) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) {
      pairs[item] = "";
      continue;
    }
    std::string_view v = std::string_view(item).substr(eq + 1);
    // The length test keeps a lone quote, as in d=", from serving as both the opening and the
    // closing one.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    pairs[item.substr(0, eq)] = std::string(v);
  }
  return pairs;
}

std::optional<std::map<std::string, std::string>> DigestAuthParams(std::string_view header) {
  const size_t blank = header.find(' ');
  if (blank == std::string_view::npos || header.substr(0, blank) != "Digest") return std::nullopt;
  return ParsePairs(header.substr(blank + 1));
}

}  // namespace morvane::httpauth
