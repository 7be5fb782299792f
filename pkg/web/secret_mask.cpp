/*
 * Replaces secret values in a text whose form is not declared and whose end may be cut off.
 * MaskSecrets picks a scanner by the look of the text: a leading brace or bracket means JSON, two
 * dashes multipart, an equals sign without spaces or line breaks a form; other text is copied
 * unchanged. The scanners go from left to right, test field names with IsSecretName and write the
 * mask in place of the value, so that the text around it keeps its exact bytes.
 */
#include "pkg/web/secret_mask.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "pkg/web/urlpath.h"

namespace morvane::web {
namespace {

constexpr std::string_view kMask = "***";
constexpr std::array<std::string_view, 6> kSecretWords = {"password", "passwd", "pwd",
                                                          "token",    "secret", "authorization"};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// `i` is at an opening quote; returns the index after the closing one, or s.size().
size_t StringEnd(std::string_view s, size_t i) {
  for (++i; i < s.size(); ++i) {
    // The character after a backslash is skipped, so the inner quote of "p\"w" does not end the
    // string. A backslash as the last byte also leads to s.size().
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

size_t LiteralEnd(std::string_view s, size_t i) {
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !IsSpace(s[i])) ++i;
  return i;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The key as the JSON reader sees it: escapes decoded, so that "pass\u0077ord" is checked as
// "password". Only ASCII matters for the secret words; other escaped characters become '?'.
std::string DecodeKey(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      out.push_back(raw[i]);
      continue;
    }
    const char e = raw[++i];
    if (e != 'u') {
      out.push_back(e == 'n' || e == 't' || e == 'r' || e == 'b' || e == 'f' ? ' ' : e);
      continue;
    }
    int code = 0;
    size_t n = 0;
    for (; n < 4 && i + 1 + n < raw.size() && HexDigit(raw[i + 1 + n]) >= 0; ++n) {
      code = code * 16 + HexDigit(raw[i + 1 + n]);
    }
    i += n;
    out.push_back(n == 4 && code > 0 && code < 0x80 ? static_cast<char>(code) : '?');
  }
  return out;
}

// Works without a full parse, so nesting and cut-off input do not stop it: a string counts as a
// key only when a colon follows it. In "msg":"password changed" only msg is tested, because no
// colon follows the value.
std::string MaskJSON(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '"') {
      out.push_back(s[i++]);
      continue;
    }
    const size_t end = StringEnd(s, i);
    const std::string_view token = s.substr(i, end - i);
    out.append(token);
    i = end;
    const size_t colon = SkipSpace(s, i);
    if (colon >= s.size() || s[colon] != ':') continue;
    // A colon follows the token, so its closing quote is there and both quotes can be cut off.
    const std::string_view name = token.substr(1, token.size() >= 2 ? token.size() - 2 : 0);
    if (!IsSecretName(DecodeKey(name))) continue;
    const size_t value = SkipSpace(s, colon + 1);
    out.append(s.substr(i, value - i));
    i = value;
    if (i >= s.size() || s[i] == '{' || s[i] == '[') continue;
    i = s[i] == '"' ? StringEnd(s, i) : LiteralEnd(s, i);
    // The mask is a string whatever the value was: 123456 becomes "***", and a string cut before
    // its closing quote gets one.
    out.append("\"***\"");
  }
  return out;
}

std::string MaskForm(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  // The bound includes s.size(), so the empty piece after a trailing '&' is visited as well; pos
  // then becomes s.size() + 1 and ends the loop.
  while (pos <= s.size()) {
    size_t amp = s.find('&', pos);
    if (amp == std::string_view::npos) amp = s.size();
    const std::string_view pair = s.substr(pos, amp - pos);
    const size_t eq = pair.find('=');
    const std::string_view raw_name = pair.substr(0, eq);
    // The decoded name serves only for the test, and a name that does not decode is tested as
    // written. The output keeps the raw form: pass%77ord=hunter2 becomes pass%77ord=***.
    const std::string name = UnescapeQueryComponent(raw_name).value_or(std::string(raw_name));
    if (eq != std::string_view::npos && IsSecretName(name)) {
      out.append(raw_name).append("=").append(kMask);
    } else {
      out.append(pair);
    }
    if (amp < s.size()) out.push_back('&');
    pos = amp + 1;
  }
  return out;
}

std::string MaskMultipart(std::string_view s) {
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t name_at = s.find("name=\"", pos);
    if (name_at == std::string_view::npos) break;
    const size_t name_start = name_at + 6;
    const size_t name_end = std::min(s.find('"', name_start), s.size());
    const bool secret = IsSecretName(s.substr(name_start, name_end - name_start));
    size_t value_start = s.find("\r\n\r\n", name_end);
    value_start = value_start == std::string_view::npos ? s.size() : value_start + 4;
    if (!secret || value_start >= s.size()) {
      out.append(s.substr(pos, value_start - pos));
      // Going on after the blank line keeps a filename attribute in the same header from being
      // taken for a field name.
      pos = value_start;
      continue;
    }
    // The value runs to the line break before the next boundary, or to the end of a cut excerpt.
    // The break itself is copied with the text that follows.
    const size_t value_end = std::min(s.find("\r\n--", value_start), s.size());
    out.append(s.substr(pos, value_start - pos)).append(kMask);
    pos = value_end;
  }
  out.append(s.substr(std::min(pos, s.size())));
  return out;
}

}  // namespace

bool IsSecretName(std::string_view name) {
  std::string lower(name);
  // tolower is defined only for unsigned char values and EOF, so the lambda takes each byte as
  // unsigned.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view word : kSecretWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string MaskSecrets(std::string_view text) {
  const size_t first = SkipSpace(text, 0);
  if (first < text.size() && (text[first] == '{' || text[first] == '[')) return MaskJSON(text);
  if (text.starts_with("--")) return MaskMultipart(text);
  if (text.find('=') != std::string_view::npos &&
      text.find_first_of(" \r\n") == std::string_view::npos) {
    return MaskForm(text);
  }
  return std::string(text);
}

}  // namespace morvane::web
