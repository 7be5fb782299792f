/*
 * Converts a list of strings to and from PostgreSQL's array literal, one dimension deep. The
 * encoder quotes just the items that would read back differently bare; the decoder makes one pass
 * with a shared index and refuses anything malformed or left over.
 */
#include "pkg/orm/text_array.h"

#include <strings.h>

namespace morvane::orm {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool NeedsQuotes(std::string_view s) {
  // Bare, an empty item would be lost or refused, and null in any letter case would mean NULL.
  if (s.empty() || (s.size() == 4 && strncasecmp(s.data(), "null", 4) == 0)) return true;
  for (char c : s) {
    if (c == '{' || c == '}' || c == ',' || c == '"' || c == '\\' || IsSpace(c)) return true;
  }
  return false;
}

}  // namespace

// The items a, "b c" and an empty string give {a,"b c",""}.
std::string EncodeTextArray(const std::vector<std::string>& items) {
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    const std::string& item = items[i];
    if (!NeedsQuotes(item)) {
      out += item;
      continue;
    }
    out.push_back('"');
    for (char c : item) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out.push_back('}');
  return out;
}

Result<std::vector<std::string>> DecodeTextArray(std::string_view s) {
  auto bad = [&] { return Errorf("invalid array literal {}", s); };
  size_t i = 0;
  auto skip_space = [&] {
    while (i < s.size() && IsSpace(s[i])) ++i;
  };
  skip_space();
  if (i >= s.size() || s[i] != '{') return bad();
  ++i;
  std::vector<std::string> items;
  skip_space();
  // Empty lists end here; inside the loop an item must follow, so "{a,}" is refused.
  if (i < s.size() && s[i] == '}') {
    ++i;
  } else {
    while (true) {
      skip_space();
      std::string item;
      if (i < s.size() && s[i] == '"') {
        for (++i; i < s.size() && s[i] != '"'; ++i) {
          // Steps onto the escaped character, which is then kept as it is, even a quote.
          if (s[i] == '\\' && ++i >= s.size()) return bad();
          item.push_back(s[i]);
        }
        if (i >= s.size()) return bad();
        ++i;
        skip_space();
      } else {
        bool escaped = false;
        size_t last_kept = 0;  // length of item up to its last escaped or non-blank character
        for (; i < s.size() && s[i] != ',' && s[i] != '}'; ++i) {
          if (s[i] == '{' || s[i] == '"') return bad();
          if (s[i] == '\\') {
            if (++i >= s.size()) return bad();
            escaped = true;
            item.push_back(s[i]);
            last_kept = item.size();
            continue;
          }
          item.push_back(s[i]);
          if (!IsSpace(s[i])) last_kept = item.size();
        }
        // Cuts trailing blanks but keeps inner and escaped ones: "a b " has last_kept 3 and
        // becomes "a b".
        item.resize(last_kept);
        if (item.empty() && !escaped) return bad();
        // A bare NULL becomes an empty string; quoted or escaped, the word stays text.
        if (!escaped && item.size() == 4 && strncasecmp(item.data(), "null", 4) == 0) item.clear();
      }
      items.push_back(std::move(item));
      if (i >= s.size()) return bad();
      if (s[i] == '}') {
        ++i;
        break;
      }
      // Catches text after a closing quote, as in {"a"b}.
      if (s[i] != ',') return bad();
      ++i;
    }
  }
  skip_space();
  // Only blanks may follow the closing brace.
  if (i != s.size()) return bad();
  return items;
}

}  // namespace morvane::orm
