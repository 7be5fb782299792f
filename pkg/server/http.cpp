/*
 * Finds header fields by a linear scan and maps status codes to phrases through a switch; neither
 * function keeps state.
 */
#include "pkg/server/http.h"

#include <strings.h>

namespace morvane::server {

std::optional<std::string_view> FindHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& field : headers) {
    // The lengths are compared first, because strncasecmp over name.size() bytes alone would let
    // "Host" match a field named "Hostname".
    if (field.name.size() == name.size() &&
        ::strncasecmp(field.name.data(), name.data(), name.size()) == 0) {
      // The view points into the list's own string, so it is valid only while that field is
      // neither changed nor destroyed.
      return std::string_view(field.value);
    }
  }
  return std::nullopt;
}

// The phrases are string literals, so the view never dangles.
std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Request Entity Too Large";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    // A status outside the table, such as 418, still gets a phrase.
    default:
      return "Unknown";
  }
}

}  // namespace morvane::server
