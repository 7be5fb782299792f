// The path and query named by a digest "uri" parameter, for the check that the credentials
// were made for the requested target.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvane::httpauth {

// Decodes %XX escapes; nullopt for a '%' not followed by two hexadecimal digits.
std::optional<std::string> PercentDecode(std::string_view text);

// The decoded path of a URI reference: an origin form ("/a/b?q"), an absolute URI
// ("http://host:80/a/b") or an authority form ("//host/a"); empty for an opaque URI
// ("urn:x"). Nullopt when the text is no valid URI: control characters, a bad escape, a
// colon in the first segment of a relative path, an empty scheme, or a malformed host or port.
std::optional<std::string> UriPath(std::string_view uri);

// The query of a URI reference as written: the text after its first "?" up to a "#"; empty
// when there is none.
std::string_view UriQuery(std::string_view uri);

}  // namespace morvane::httpauth
