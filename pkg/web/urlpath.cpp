/*
 * Decodes and encodes percent escapes for paths and query strings. Both decoders share one loop
 * and differ only in how they treat '+'; ParseQuery splits the raw text first and decodes each
 * part afterwards, so an escaped '&' or '=' stays data.
 */
#include "pkg/web/urlpath.h"
#include "pkg/strutil/strutil.h"

namespace morvane::web {
namespace {

std::optional<std::string> Unescape(std::string_view raw, bool plus_is_space) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" has size 2 and is refused, while "%41" gives 4
      // * 16 + 1 = 65, the letter 'A'.
      if (i + 2 >= raw.size()) return std::nullopt;
      const int hi = strutil::HexValue(raw[i + 1]);
      const int lo = strutil::HexValue(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// '%', '?' and '#' are not kept, so a decoded path holding them cannot turn into an escape, a
// query or a fragment.
bool KeptInPath(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '/':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> UnescapePath(std::string_view raw) { return Unescape(raw, false); }

std::optional<std::string> UnescapeQueryComponent(std::string_view raw) {
  return Unescape(raw, true);
}

std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  // Unsigned, so that the shift gives 0 to 15 for bytes above 127 too: 0xE5 becomes "%E5".
  for (unsigned char c : path) {
    if (KeptInPath(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!raw.empty()) {
    const size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first '=' separates: "a=b=c" has the key "a" and the value "b=c".
    const size_t eq = pair.find('=');
    auto key = UnescapeQueryComponent(pair.substr(0, eq));
    auto value = UnescapeQueryComponent(eq == std::string_view::npos ? std::string_view()
                                                                     : pair.substr(eq + 1));
    if (!key || !value) continue;
    out.emplace_back(std::move(*key), std::move(*value));
  }
  return out;
}

}  // namespace morvane::web
