#include "httpauth/digest_auth.h"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <charconv>

#include "httpauth/keys.h"
#include "httpauth/params.h"
#include "httpauth/uri_path.h"

namespace morvane::httpauth {
namespace {

using Params = std::map<std::string, std::string>;

const std::string& Param(const Params& p, const std::string& key) {
  static const std::string kEmpty;
  auto it = p.find(key);
  return it == p.end() ? kEmpty : it->second;
}

// Lengths first, then every byte regardless of where the first difference is.
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A hexadecimal unsigned 64-bit number: digits only, no sign or prefix, no overflow.
std::optional<uint64_t> ParseHex(std::string_view s) {
  uint64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The credentials must have been made for this request's target (RFC 7616 3.4.6): "uri" is
// the target exactly as received, or names the same resource, the same path (both decoded)
// with the same query. Credentials made for "/" or for a shorter path do not pass.
bool UriMatches(const server::Request& request, const std::string& uri) {
  if (request.target == uri) return true;
  auto uri_path = UriPath(uri);
  auto request_path = PercentDecode(request.path);
  return uri_path && request_path && *uri_path == *request_path && UriQuery(uri) == request.query;
}

}  // namespace

DigestAuth::DigestAuth(std::string realm, SecretProvider secrets, DigestAuthSettings settings)
    : realm_(std::move(realm)),
      opaque_(RandomKey()),
      secrets_(std::move(secrets)),
      settings_(std::move(settings)),
      counts_(settings_.max_counted_nonces, settings_.nonce_lifetime.count()) {}

std::unique_ptr<DigestAuth> NewDigestAuthenticator(std::string realm, SecretProvider secrets,
                                                   std::chrono::nanoseconds nonce_lifetime) {
  DigestAuthSettings settings;
  settings.nonce_lifetime = nonce_lifetime;
  return std::make_unique<DigestAuth>(std::move(realm), std::move(secrets), std::move(settings));
}

const Headers& DigestAuth::headers() const {
  return settings_.headers ? *settings_.headers : NormalHeaders();
}

int64_t DigestAuth::NowNanos() const {
  const auto now = settings_.now ? settings_.now() : std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
}

server::Response DigestAuth::RequireAuth(bool stale) const {
  const Headers& h = headers();
  return server::Response{
      h.unauth_code,
      {{"Content-Type", h.unauth_content_type},
       {h.authenticate,
        fmt::format(R"(Digest realm="{}", nonce="{}", opaque="{}", algorithm=MD5, qop="auth"{})",
                    realm_, sealer_.Seal(NowNanos()), opaque_, stale ? ", stale=true" : "")}},
      h.unauth_response};
}

tl::expected<AuthInfo, Refusal> DigestAuth::CheckAuth(const server::Request& request) {
  const auto invalid = tl::unexpected(Refusal::kInvalid);
  auto header = request.Header(headers().authorization);
  if (!header) return invalid;
  auto params = DigestAuthParams(*header);
  if (!params) return invalid;
  Params& p = *params;
  if (!p.contains("algorithm")) p["algorithm"] = "MD5";
  if (Param(p, "opaque") != opaque_ || Param(p, "algorithm") != "MD5" ||
      Param(p, "qop") != "auth") {
    return invalid;
  }
  const std::string& uri = Param(p, "uri");
  if (!UriMatches(request, uri)) return invalid;

  const std::string& user = Param(p, "username");
  const std::string secret = secrets_ ? secrets_(user, realm_) : std::string();
  if (secret.empty()) return invalid;
  const std::string ha1 =
      settings_.plain_text_secrets ? H(fmt::format("{}:{}:{}", user, realm_, secret)) : secret;
  const std::string& nonce = Param(p, "nonce");
  const std::string& nc = Param(p, "nc");
  const std::string& cnonce = Param(p, "cnonce");
  const std::string& qop = Param(p, "qop");
  const std::string ha2 = H(fmt::format("{}:{}", request.method, uri));
  const std::string expected =
      H(fmt::format("{}:{}:{}:{}:{}:{}", ha1, nonce, nc, cnonce, qop, ha2));
  if (!ConstantTimeEquals(expected, Param(p, "response"))) return invalid;
  // Counts start at 1; a count of 0 would otherwise be the first of a nonce again and again.
  const auto count = ParseHex(nc);
  if (!count || *count == 0) return invalid;

  // The credentials are right from here on: a nonce that is not good is only stale.
  const auto stale = tl::unexpected(Refusal::kStale);
  const auto id = sealer_.Open(nonce);
  if (!id) return stale;
  const int64_t now = NowNanos();
  const int64_t age = now - id->issued;
  if (age < 0 || age > settings_.nonce_lifetime.count()) return stale;
  if (!settings_.ignore_nonce_count) {
    switch (counts_.Accept(*id, *count, now)) {
      case NonceCounts::Verdict::kAccepted:
        break;
      case NonceCounts::Verdict::kReplayed:
        return invalid;
      case NonceCounts::Verdict::kForgotten:
        return stale;
    }
  }

  const std::string rspauth =
      H(fmt::format("{}:{}:{}:{}:{}:{}", ha1, nonce, nc, cnonce, qop, H(":" + uri)));
  return AuthInfo{
      user, fmt::format(R"(qop="auth", rspauth="{}", cnonce="{}", nc="{}")", rspauth, cnonce, nc)};
}

}  // namespace morvane::httpauth
