/*
 * UriPath peels a URI from the outside in: fragment, scheme, query, authority, and at the end the
 * percent escapes of what is left. Each step narrows a view of the caller's text, and only
 * PercentDecode makes a new string. UriQuery works on its own and checks nothing.
 */
#include "httpauth/uri_path.h"
#include "pkg/strutil/strutil.h"

#include <algorithm>

namespace morvane::httpauth {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits off "scheme:" when the text starts with one. False for an empty scheme (":x").
bool SplitScheme(std::string_view& rest, std::string_view& scheme) {
  scheme = {};
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (IsAlpha(c)) continue;
    // These characters count only after the first one, so "1a:b" leaves here without a scheme and
    // UriPath later refuses its colon.
    if (i > 0 && (IsDigit(c) || c == '+' || c == '-' || c == '.')) continue;
    // Another character before any colon means a path, as in "/a:b".
    if (c != ':') return true;  // no scheme
    if (i == 0) return false;
    scheme = rest.substr(0, i);
    rest.remove_prefix(i + 1);
    return true;
  }
  return true;
}

// "userinfo@host:port" with host a name, an IPv4 address or a bracketed IPv6 address.
bool ValidAuthority(std::string_view authority) {
  // The last "@" ends the user part, so an earlier one belongs to it.
  const size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') return false;
    if (!after.empty()) port = after.substr(1);
  } else {
    const size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
    if (host.find_first_of("[]") != std::string_view::npos) return false;
  }
  return std::all_of(port.begin(), port.end(), IsDigit);
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must exist: in "/bad%2" the "%" is at 4 and the size is 6, so 4 + 2 reaches the
    // end and the text is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = strutil::HexValue(text[i + 1]), lo = strutil::HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi << 4 | lo));
    i += 2;
  }
  return out;
}

std::optional<std::string> UriPath(std::string_view uri) {
  // As unsigned char, bytes from 0x80 up stay large and pass instead of turning negative and
  // counting as control characters.
  if (std::any_of(uri.begin(), uri.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(0, uri.find('#'));
  std::string_view scheme;
  if (!SplitScheme(rest, scheme)) return std::nullopt;
  // The query goes before the authority is looked for, so a "/" or "@" inside it cannot be
  // mistaken for part of the host.
  rest = rest.substr(0, rest.find('?'));
  if (!scheme.empty() && !rest.starts_with('/')) return std::string();  // opaque URI
  if (rest.starts_with("//") && (!scheme.empty() || !rest.starts_with("///"))) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (!ValidAuthority(rest.substr(0, slash))) return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (scheme.empty()) {
    const std::string_view first_segment = rest.substr(0, rest.find('/'));
    if (first_segment.find(':') != std::string_view::npos) return std::nullopt;
  }
  // Decoding comes last so that an escaped delimiter such as "%3F" stays part of the path instead
  // of cutting it.
  return PercentDecode(rest);
}

std::string_view UriQuery(std::string_view uri) {
  // The fragment is cut first, so the "?" in "/a#b?c" starts no query.
  uri = uri.substr(0, uri.find('#'));
  const size_t q = uri.find('?');
  return q == std::string_view::npos ? std::string_view() : uri.substr(q + 1);
}

}  // namespace morvane::httpauth
