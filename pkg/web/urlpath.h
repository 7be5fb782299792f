// Percent-decoding and encoding of request paths and query strings.
//
// Routing matches on the decoded path, query values are decoded the way HTML forms encode them
// ('+' is a blank), and redirect targets are encoded again so that a Location header never
// carries raw control bytes. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::web {

// The path with every "%XX" decoded; '+' stays '+'. nullopt when a '%' is not followed by two
// hexadecimal digits.
std::optional<std::string> UnescapePath(std::string_view raw);

// A query key or value decoded: '+' becomes a blank, "%XX" its byte. nullopt on a bad escape.
std::optional<std::string> UnescapeQueryComponent(std::string_view raw);

// The path encoded for a URL: bytes outside the unreserved set, '/' and the sub-delimiters
// are written as "%XX".
std::string EscapePath(std::string_view path);

// The pairs of a raw query string in order of appearance. Pairs are separated by '&'; a pair
// without '=' has an empty value; a pair with a bad escape is left out.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw);

}  // namespace morvane::web
