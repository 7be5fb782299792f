// The header names, status and body of digest challenges: the normal set (401,
// "WWW-Authenticate") and the proxy set (407, "Proxy-Authenticate"), which this server does
// not use.
//
// Immutable values; thread-safe.
#pragma once

#include <string>

namespace morvane::httpauth {

struct Headers {
  std::string authenticate;         // name of the challenge header
  std::string authorization;        // name of the request header carrying the credentials
  std::string auth_info;            // name of the response-information header
  int unauth_code = 0;              // status of a challenge
  std::string unauth_content_type;  // content type of a challenge
  std::string unauth_response;      // body of a challenge: "401 Unauthorized\n"
};

// "WWW-Authenticate", "Authorization", "Authentication-Info", 401, "text/plain",
// "401 Unauthorized\n".
const Headers& NormalHeaders();

// "Proxy-Authenticate", "Proxy-Authorization", "Proxy-Authentication-Info", 407,
// "text/plain", "407 Proxy Authentication Required\n".
const Headers& ProxyHeaders();

}  // namespace morvane::httpauth
