// ASCII text helpers shared by parsers of headers, keys and schedules.
//
// Only ASCII letters change case; other bytes (UTF-8 included) are left as they are. Pure
// functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace morvane::strutil {

inline char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// True when a and b are equal without regard to ASCII letter case.
inline bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

inline std::string ToLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = ToLowerAscii(c);
  return out;
}

inline std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = ToUpperAscii(c);
  return out;
}

// The value of one hexadecimal digit, or -1.
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace morvane::strutil
