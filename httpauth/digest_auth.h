// The HTTP digest authentication server (RFC 7616 / RFC 2617; MD5, qop "auth") of devices
// and platforms that register with this server.
//
// RequireAuth issues a challenge with a fresh nonce, remembered in a bounded table;
// CheckAuth checks an "Authorization" header against the caller's secret lookup and accepts
// each nonce only with a growing nonce count, so a captured header cannot be replayed. Both
// work on plain data (a server::Request in, a server::Response out), so the web engine's
// middleware only has to pass the request and send the reply.
//
// The opaque value and the nonces are random per process: a restart invalidates every nonce.
// Nothing expires a nonce by age; when the table grows past its size plus the tolerance, the
// least recently used nonces are dropped.
//
// Thread-safety: all members may be called concurrently. A reader-writer lock guards the
// nonce table; the count test and update of a check happen under the exclusive lock, so two
// requests carrying the same nonce and count cannot both pass. Secret lookup and hashing run
// outside the lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "httpauth/headers.h"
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

// Settings of a DigestAuth; the defaults are those of NewDigestAuthenticator.
struct DigestAuthSettings {
  bool plain_text_secrets = false;  // the provider returns passwords, not HA1
  bool ignore_nonce_count = false;  // accept a nonce count that does not grow
  std::optional<Headers> headers;   // none: NormalHeaders()
  size_t client_cache_size = 1024;
  size_t client_cache_tolerance = 100;
  std::function<std::chrono::system_clock::time_point()> now;  // none: the system clock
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
  // and the body "401 Unauthorized\n". The new nonce is remembered with count 0; when the
  // table holds more than size + tolerance nonces, 2 x tolerance of them are purged first.
  server::Response RequireAuth();

  // Checks the request's "Authorization" header: scheme "Digest"; opaque equal to ours;
  // algorithm "MD5" (or none); qop "auth"; a "uri" equal to the request target or naming a
  // prefix of the request path; a known user and the right response (compared in constant
  // time); a hexadecimal nonce count greater than the last accepted one for a nonce this
  // server issued. On success the count is stored and the nonce marked as used now.
  // nullopt on any failure; malformed headers never throw.
  std::optional<AuthInfo> CheckAuth(const server::Request& request);

  // Removes the `count` least recently used nonces (all when there are fewer).
  void Purge(size_t count);

  // The number of remembered nonces.
  size_t NonceCount() const;

 private:
  struct Client {
    uint64_t nc = 0;        // highest nonce count accepted so far (0: none yet)
    int64_t last_seen = 0;  // ns since 1970: issue time or last successful use
  };

  int64_t NowNanos() const;

  // Constant after construction.
  const std::string realm_;
  const std::string opaque_;
  const SecretProvider secrets_;
  const DigestAuthSettings settings_;

  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, Client> clients_;  // GUARDED_BY(mu_)
};

// A DigestAuth with a random opaque value, secrets given as HA1, growing nonce counts
// required, the normal headers, and room for 1024 nonces plus 100.
std::unique_ptr<DigestAuth> NewDigestAuthenticator(std::string realm, SecretProvider secrets);

}  // namespace morvane::httpauth
