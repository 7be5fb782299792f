// The credentials of one digest-authenticated request: computing the response hash and the
// "Authorization" header value for a parsed challenge.
//
// MD5 only, with quality of protection "auth" or the older form without one. A Credentials
// value is made fresh for every request and used by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/digest/challenge.h"
#include "pkg/errors/error.h"

namespace morvane::digest {

inline constexpr std::string_view kErrAlgNotImplemented = "Alg not implemented";

struct Credentials {
  std::string username;
  std::string realm;
  std::string nonce;
  std::string digest_uri;  // request target as it goes on the request line
  std::string algorithm;
  std::string cnonce;
  std::string opaque;
  std::string message_qop;  // "auth", empty (no qop), or an offer this client cannot answer
  uint32_t nonce_count = 0;
  std::string method;
  std::string password;

  // The response hash for the next use of the nonce: counts it, then hashes with `cnonce`
  // (a fresh random one when empty). Fails with "Alg not implemented" for a qop other than
  // "auth" or none, or when no random client nonce could be made.
  Result<std::string> Resp(std::string cnonce = {});

  // The "Authorization" header value: "Digest " and, in this order, username, realm, nonce,
  // uri, response, algorithm, opaque (when set), and qop, nc, cnonce (when a qop is used).
  // Fails with "Alg not implemented" unless the algorithm is MD5 and the qop "auth" or none.
  Result<std::string> Authorize();
};

// Credentials for answering `challenge` on a request with the given method and target. A qop
// list that offers "auth" is answered with "auth".
Credentials NewCredentials(std::string username, std::string password, std::string method,
                           std::string digest_uri, const Challenge& challenge);

}  // namespace morvane::digest
