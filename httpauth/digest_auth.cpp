#include "httpauth/digest_auth.h"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <vector>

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

// The credentials must have been made for this request's path: either "uri" is the target
// exactly as received, or its path is a prefix of the request path (both decoded).
bool UriMatches(const server::Request& request, const std::string& uri) {
  if (request.target == uri) return true;
  auto uri_path = UriPath(uri);
  auto request_path = PercentDecode(request.path);
  return uri_path && request_path && request_path->starts_with(*uri_path);
}

}  // namespace

DigestAuth::DigestAuth(std::string realm, SecretProvider secrets, DigestAuthSettings settings)
    : realm_(std::move(realm)),
      opaque_(RandomKey()),
      secrets_(std::move(secrets)),
      settings_(std::move(settings)) {}

std::unique_ptr<DigestAuth> NewDigestAuthenticator(std::string realm, SecretProvider secrets) {
  return std::make_unique<DigestAuth>(std::move(realm), std::move(secrets));
}

const Headers& DigestAuth::headers() const {
  return settings_.headers ? *settings_.headers : NormalHeaders();
}

int64_t DigestAuth::NowNanos() const {
  const auto now = settings_.now ? settings_.now() : std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
}

server::Response DigestAuth::RequireAuth() {
  size_t size;
  {
    std::shared_lock lock(mu_);
    size = clients_.size();
  }
  if (size > settings_.client_cache_size + settings_.client_cache_tolerance) {
    Purge(2 * settings_.client_cache_tolerance);
  }
  const std::string nonce = RandomKey();
  {
    std::unique_lock lock(mu_);
    clients_[nonce] = Client{0, NowNanos()};
  }
  const Headers& h = headers();
  return server::Response{
      h.unauth_code,
      {{"Content-Type", h.unauth_content_type},
       {h.authenticate,
        fmt::format(R"(Digest realm="{}", nonce="{}", opaque="{}", algorithm=MD5, qop="auth")",
                    realm_, nonce, opaque_)}},
      h.unauth_response};
}

std::optional<AuthInfo> DigestAuth::CheckAuth(const server::Request& request) {
  auto header = request.Header(headers().authorization);
  if (!header) return std::nullopt;
  auto params = DigestAuthParams(*header);
  if (!params) return std::nullopt;
  Params& p = *params;
  if (!p.contains("algorithm")) p["algorithm"] = "MD5";
  if (Param(p, "opaque") != opaque_ || Param(p, "algorithm") != "MD5" ||
      Param(p, "qop") != "auth") {
    return std::nullopt;
  }
  const std::string& uri = Param(p, "uri");
  if (!UriMatches(request, uri)) return std::nullopt;

  const std::string& user = Param(p, "username");
  const std::string secret = secrets_ ? secrets_(user, realm_) : std::string();
  if (secret.empty()) return std::nullopt;
  const std::string ha1 =
      settings_.plain_text_secrets ? H(fmt::format("{}:{}:{}", user, realm_, secret)) : secret;
  const std::string& nonce = Param(p, "nonce");
  const std::string& nc = Param(p, "nc");
  const std::string& cnonce = Param(p, "cnonce");
  const std::string& qop = Param(p, "qop");
  const std::string ha2 = H(fmt::format("{}:{}", request.method, uri));
  const std::string expected =
      H(fmt::format("{}:{}:{}:{}:{}:{}", ha1, nonce, nc, cnonce, qop, ha2));
  if (!ConstantTimeEquals(expected, Param(p, "response"))) return std::nullopt;
  const auto count = ParseHex(nc);
  if (!count) return std::nullopt;

  {
    std::unique_lock lock(mu_);
    auto it = clients_.find(nonce);
    if (it == clients_.end()) return std::nullopt;
    // Counts start at 1 (RFC 7616), so even the first use must exceed the stored 0; a count
    // of 0 would otherwise pass again and again.
    if (!settings_.ignore_nonce_count && *count <= it->second.nc) return std::nullopt;
    it->second.nc = *count;
    it->second.last_seen = NowNanos();
  }

  const std::string rspauth =
      H(fmt::format("{}:{}:{}:{}:{}:{}", ha1, nonce, nc, cnonce, qop, H(":" + uri)));
  return AuthInfo{
      user, fmt::format(R"(qop="auth", rspauth="{}", cnonce="{}", nc="{}")", rspauth, cnonce, nc)};
}

void DigestAuth::Purge(size_t count) {
  std::unique_lock lock(mu_);
  if (count >= clients_.size()) {
    clients_.clear();
    return;
  }
  std::vector<std::pair<int64_t, const std::string*>> by_age;
  by_age.reserve(clients_.size());
  for (const auto& [nonce, client] : clients_) by_age.emplace_back(client.last_seen, &nonce);
  std::nth_element(by_age.begin(), by_age.begin() + static_cast<std::ptrdiff_t>(count),
                   by_age.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> doomed;
  doomed.reserve(count);
  for (size_t i = 0; i < count; ++i) doomed.push_back(*by_age[i].second);
  for (const auto& nonce : doomed) clients_.erase(nonce);
}

size_t DigestAuth::NonceCount() const {
  std::shared_lock lock(mu_);
  return clients_.size();
}

}  // namespace morvane::httpauth
