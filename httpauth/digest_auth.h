// The HTTP digest authentication server (RFC 7616 / RFC 2617; MD5, qop "auth") of devices
// and platforms that register with this server.
//
// RequireAuth issues a challenge; CheckAuth checks an "Authorization" header against the
// caller's secret lookup. Both work on plain data (a server::Request in, a server::Response
// out), so the web engine's middleware only has to pass the request and send the reply.
//
// A challenge costs no state: its nonce carries its issue time under an HMAC (nonce.h), so a
// flood of requests without credentials cannot push out the nonce a device is answering. A
// nonce is good for the nonce lifetime (5 minutes); an answer with the right credentials for
// an older nonce, for a nonce of an earlier process or for one whose count was forgotten is
// refused as stale, and the caller challenges again with stale=true, which digest clients
// follow with a fresh answer without asking for the password again. The only state is the
// last count of each nonce that authenticated (nonce_counts.h), which refuses a replayed
// header; it is bounded.
//
// The opaque value and the nonce key are random per process: a restart voids every nonce.
//
// Thread-safety: all members may be called concurrently. The nonce counts have their own
// lock; secret lookup and hashing run outside it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "httpauth/headers.h"
#include "httpauth/nonce.h"
#include "httpauth/nonce_counts.h"
#include "pkg/server/http.h"

namespace morvane::httpauth {

// Returns the secret of `user` in `realm`: HA1 (the lower-case hex MD5 of
// "user:realm:password"), or the plain password when PlainTextSecrets is set. Empty text
// means there is no such user. Called concurrently from request threads.
using SecretProvider = std::function<std::string(std::string_view user, std::string_view realm)>;

// What a successful check gives: the user name, and the text of an "Authentication-Info"
// reply header.
struct AuthInfo {
  std::string username;
  std::string info;
};

// Why a check failed.
enum class Refusal {
  kInvalid,  // no credentials, wrong ones, or a replayed nonce count
  kStale,    // the right credentials for a nonce that is no longer good: challenge with stale
};

inline constexpr std::chrono::minutes kNonceLifetime{5};

// Settings of a DigestAuth; the defaults are those of NewDigestAuthenticator.
struct DigestAuthSettings {
  bool plain_text_secrets = false;  // the provider returns passwords, not HA1
  bool ignore_nonce_count = false;  // accept a nonce count that does not grow
  std::optional<Headers> headers;   // none: NormalHeaders()
  std::chrono::nanoseconds nonce_lifetime = kNonceLifetime;
  // Nonces whose last count is remembered at most (about 64 bytes each; nonce_counts.h).
  size_t max_counted_nonces = 65536;
  std::function<std::chrono::steady_clock::time_point()> now;  // none: the steady clock
};

class DigestAuth {
 public:
  DigestAuth(std::string realm, SecretProvider secrets, DigestAuthSettings settings = {});
  DigestAuth(const DigestAuth&) = delete;
  DigestAuth& operator=(const DigestAuth&) = delete;

  const std::string& realm() const { return realm_; }
  const std::string& opaque() const { return opaque_; }
  const Headers& headers() const;

  // The challenge reply: status 401, Content-Type "text/plain", the header
  //   WWW-Authenticate: Digest realm="<realm>", nonce="<nonce>", opaque="<opaque>",
  //                     algorithm=MD5, qop="auth"
  // followed by ", stale=true" when `stale`, and the body "401 Unauthorized\n". The nonce is
  // new and nothing is stored.
  server::Response RequireAuth(bool stale = false) const;

  // Checks the request's "Authorization" header: scheme "Digest"; opaque equal to ours;
  // algorithm "MD5" (or none); qop "auth"; a "uri" equal to the request target or naming the
  // same path and query; a known user and the right response (compared in constant
  // time); a hexadecimal nonce count from 1 up. Then the nonce: one this process issued
  // within the nonce lifetime, and a count above the last one accepted for it. Fails with
  // kStale when only the nonce is not good, kInvalid otherwise; malformed headers never
  // throw. On success the count is remembered.
  tl::expected<AuthInfo, Refusal> CheckAuth(const server::Request& request);

  // The number of nonces whose count is remembered.
  size_t CountedNonces() const { return counts_.size(); }

 private:
  int64_t NowNanos() const;

  // Constant after construction.
  const std::string realm_;
  const std::string opaque_;
  const SecretProvider secrets_;
  const DigestAuthSettings settings_;
  const NonceSealer sealer_;

  NonceCounts counts_;  // thread-safe
};

// A DigestAuth with a random opaque value, secrets given as HA1, growing nonce counts
// required, the normal headers, and nonces good for `nonce_lifetime`.
std::unique_ptr<DigestAuth> NewDigestAuthenticator(
    std::string realm, SecretProvider secrets,
    std::chrono::nanoseconds nonce_lifetime = kNonceLifetime);

}  // namespace morvane::httpauth
