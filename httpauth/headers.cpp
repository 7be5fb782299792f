/*
 * Supplies the fixed header names, status and body of a digest refusal, for a server (401) or a
 * proxy (407), each built on first use and then shared by reference.
 */
#include "httpauth/headers.h"

namespace morvane::httpauth {

const Headers& NormalHeaders() {
  static const Headers h{"WWW-Authenticate", "Authorization",     "Authentication-Info", 401,
                         "text/plain",       "401 Unauthorized\n"};
  return h;
}

const Headers& ProxyHeaders() {
  static const Headers h{"Proxy-Authenticate",
                         "Proxy-Authorization",
                         "Proxy-Authentication-Info",
                         407,
                         "text/plain",
                         "407 Proxy Authentication Required\n"};
  return h;
}

}  // namespace morvane::httpauth
