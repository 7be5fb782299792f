/*
 * Cuts a multipart/form-data body into its parts. MultipartBoundary finds the boundary in the
 * content type, and ParseMultipart goes from delimiter to delimiter, passing each header block to
 * ReadPartHeaders, which reads names through HeaderParam. Both CRLF and bare LF are accepted as
 * line breaks.
 */
#include "pkg/web/multipart.h"
#include "pkg/strutil/strutil.h"

#include <strings.h>

namespace morvane::web {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Unquote(std::string_view v) {
  // The size check keeps a lone quote from counting as both the opening and the closing one.
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
  std::string out;
  for (size_t i = 1; i + 1 < v.size(); ++i) {
    // A backslash yields the character after it, so "a\"b" becomes a"b. One directly before the
    // closing quote has nothing to escape and is kept.
    if (v[i] == '\\' && i + 2 < v.size()) ++i;
    out.push_back(v[i]);
  }
  return out;
}

// Splits at ';' outside double quotes.
std::vector<std::string_view> SplitParams(std::string_view value) {
  std::vector<std::string_view> out;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && quoted) {
      // Steps over the escaped character, so that \" does not end the quoted text.
      ++i;
    } else if (value[i] == '"') {
      quoted = !quoted;
    } else if (value[i] == ';' && !quoted) {
      out.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  // Pushed even when empty, so the result has at least one piece; MultipartBoundary relies on this
  // when it takes the front.
  out.push_back(value.substr(start));
  return out;
}

// Removes a leading line break (CRLF or LF); false when there is none.
bool EatLineBreak(std::string_view& s) {
  if (s.starts_with("\r\n")) {
    s.remove_prefix(2);
    return true;
  }
  if (s.starts_with("\n")) {
    s.remove_prefix(1);
    return true;
  }
  return false;
}

void ReadPartHeaders(std::string_view block, FormPart& part) {
  while (!block.empty()) {
    size_t eol = block.find('\n');
    std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view() : block.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (strutil::EqualFold(name, "Content-Disposition")) {
      // A missing parameter and an empty one both end up as an empty string.
      part.name = HeaderParam(value, "name").value_or("");
      part.filename = HeaderParam(value, "filename").value_or("");
    } else if (strutil::EqualFold(name, "Content-Type")) {
      part.content_type = std::string(value);
    }
  }
}

}  // namespace

std::optional<std::string> HeaderParam(std::string_view value, std::string_view key) {
  const auto params = SplitParams(value);
  // Piece 0 is the value itself, such as form-data, and not a parameter. The first parameter with
  // a matching key wins.
  for (size_t i = 1; i < params.size(); ++i) {
    const std::string_view param = Trim(params[i]);
    const size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (strutil::EqualFold(Trim(param.substr(0, eq)), key))
      return Unquote(Trim(param.substr(eq + 1)));
  }
  return std::nullopt;
}

std::optional<std::string> MultipartBoundary(std::string_view content_type) {
  const std::string_view media = Trim(SplitParams(content_type).front());
  if (!strutil::EqualFold(media, "multipart/form-data")) return std::nullopt;
  auto boundary = HeaderParam(content_type, "boundary");
  if (!boundary || boundary->empty()) return std::nullopt;
  return boundary;
}

Result<std::vector<FormPart>> ParseMultipart(std::string_view body, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  const std::string inner = "\n" + delimiter;
  size_t start = body.find(delimiter);
  // Text before the first delimiter is passed over, but the delimiter must begin the body or
  // follow a line feed.
  if (start == std::string_view::npos || (start != 0 && body[start - 1] != '\n')) {
    return Errorf("multipart: NextPart: EOF");
  }
  std::string_view rest = body.substr(start + delimiter.size());
  std::vector<FormPart> parts;
  while (true) {
    // Two dashes after a delimiter close the body, and whatever follows is ignored. A body that
    // closes at once gives no parts.
    if (rest.starts_with("--")) return parts;
    if (!EatLineBreak(rest)) return Errorf("multipart: boundary not followed by a line break");
    size_t headers_end = rest.find("\r\n\r\n");
    size_t skip = 4;
    // The earlier blank line wins. npos is the largest value, so this also holds when there is no
    // CRLF pair.
    if (const size_t lf = rest.find("\n\n"); lf < headers_end) headers_end = lf, skip = 2;
    if (headers_end == std::string_view::npos) return Errorf("multipart: part without headers");
    FormPart part;
    ReadPartHeaders(rest.substr(0, headers_end), part);
    rest = rest.substr(headers_end + skip);
    const size_t end = rest.find(inner);
    if (end == std::string_view::npos) return Errorf("multipart: NextPart: unexpected EOF");
    std::string_view data = rest.substr(0, end);
    // The search matched from the line feed, so the CR of the same line break is still at the end
    // of the data. For an empty part it is all there is, and removing it leaves nothing.
    if (!data.empty() && data.back() == '\r') data.remove_suffix(1);
    part.data = data;
    parts.push_back(std::move(part));
    // Continues right behind the boundary, where the next turn expects either the closing dashes
    // or a line break.
    rest = rest.substr(end + inner.size());
  }
}

}  // namespace morvane::web
