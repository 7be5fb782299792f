// Reading a server's digest challenge (the "WWW-Authenticate" header of a 401 reply).
//
// Accepts every form that RFC 7616 and RFC 2617 allow: the scheme name in any case,
// parameters separated by commas with optional white space, parameter names in any case,
// values as tokens or quoted strings with backslash escapes, unknown parameters (which are
// skipped), and other challenges before or after the digest one in the same header value.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.h"
#include "pkg/server/http.h"

namespace morvane::digest {

inline constexpr std::string_view kErrChallengeBad = "Challenge is bad";

// The parameters of one digest challenge. `domain` and `stale` are read and not used.
struct Challenge {
  std::string realm;
  std::string domain;
  std::string nonce;
  std::string opaque;
  std::string stale;
  std::string algorithm = "MD5";  // when the challenge names none
  std::string qop;                // as sent: one value or a comma-separated list
};

// Parses the first Digest challenge of a "WWW-Authenticate" value. Fails with "Challenge is
// bad" when the value offers no Digest challenge, that challenge lacks "realm" or "nonce",
// or the value is malformed (an unterminated quoted string, text between a value and the
// next comma).
Result<Challenge> ParseChallenge(std::string_view header);

// The first "WWW-Authenticate" value that offers the Digest scheme; when none does, the
// first value, and empty text when there is no such header.
std::string_view FindDigestChallenge(const server::HeaderList& headers);

}  // namespace morvane::digest
