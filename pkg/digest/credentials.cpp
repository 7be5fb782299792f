/*
 * Turns a parsed challenge into the value of an Authorization header. NewCredentials copies the
 * challenge's fields and settles on one qop; Authorize then rejects what cannot be answered, calls
 * Resp for the hash and formats the header. Resp leaves the nonce count and client nonce in the
 * object, and Authorize prints those same values, so the peer can recompute the hash.
 */
#include "pkg/digest/credentials.h"

#include <fmt/format.h>
#include <strings.h>

#include "pkg/cryptoutil/encoding.h"
#include "pkg/cryptoutil/random.h"
#include "pkg/strutil/strutil.h"

namespace morvane::digest {
namespace {

using cryptoutil::Md5Hex;

std::string Kd(std::string_view secret, std::string_view data) {
  return Md5Hex(fmt::format("{}:{}", secret, data));
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "auth" when the offered list holds it; otherwise the offer as sent (empty: none).
std::string ChooseQop(std::string_view offer) {
  // With "auth-int, auth" the first piece ends at 8, start becomes 9, and " auth" trims to a
  // match. The last piece sets start to size + 1, which ends the loop; an empty offer gets one
  // pass and comes back empty.
  for (size_t start = 0; start <= offer.size();) {
    size_t end = offer.find(',', start);
    if (end == std::string_view::npos) end = offer.size();
    if (strutil::EqualFold(TrimBlanks(offer.substr(start, end - start)), "auth")) return "auth";
    start = end + 1;
  }
  return std::string(TrimBlanks(offer));
}

// A quoted-string: backslash before '"' and '\'.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

Credentials NewCredentials(std::string username, std::string password, std::string method,
                           std::string digest_uri, const Challenge& challenge) {
  Credentials c;
  c.username = std::move(username);
  c.password = std::move(password);
  c.realm = challenge.realm;
  c.nonce = challenge.nonce;
  c.algorithm = challenge.algorithm;
  c.opaque = challenge.opaque;
  c.message_qop = ChooseQop(challenge.qop);
  c.digest_uri = std::move(digest_uri);
  c.method = std::move(method);
  return c;
}

Result<std::string> Credentials::Resp(std::string client_nonce) {
  // Counting comes before hashing, so the first use of a nonce goes out as 00000001.
  ++nonce_count;
  const std::string ha1 = Md5Hex(fmt::format("{}:{}:{}", username, realm, password));
  const std::string ha2 = Md5Hex(fmt::format("{}:{}", method, digest_uri));
  if (message_qop == "auth") {
    if (client_nonce.empty()) {
      auto bytes = cryptoutil::RandomBytes(8);
      if (!bytes) return Unexpected(bytes.error());
      client_nonce = cryptoutil::HexLower(*bytes);
    }
    cnonce = std::move(client_nonce);
    return Kd(ha1, fmt::format("{}:{:08x}:{}:{}:{}", nonce, nonce_count, cnonce, message_qop, ha2));
  }
  if (message_qop.empty()) return Kd(ha1, fmt::format("{}:{}", nonce, ha2));
  return Unexpected(std::string(kErrAlgNotImplemented));
}

Result<std::string> Credentials::Authorize() {
  if (!strutil::EqualFold(algorithm, "MD5") || (message_qop != "auth" && !message_qop.empty())) {
    return Unexpected(std::string(kErrAlgNotImplemented));
  }
  // Must run before the header is put together: with qop "auth" it sets the cnonce that is printed
  // at the end.
  auto response = Resp();
  if (!response) return Unexpected(response.error());
  std::string out =
      fmt::format("Digest username={}, realm={}, nonce={}, uri={}, response={}", Quote(username),
                  Quote(realm), Quote(nonce), Quote(digest_uri), Quote(*response));
  if (!algorithm.empty()) out += ", algorithm=" + Quote(algorithm);
  if (!opaque.empty()) out += ", opaque=" + Quote(opaque);
  if (!message_qop.empty()) {
    // qop and nc go out as bare tokens, unlike the other parameters, and nc has the same eight hex
    // digits that were hashed.
    out += fmt::format(", qop={}, nc={:08x}, cnonce={}", message_qop, nonce_count, Quote(cnonce));
  }
  return out;
}

}  // namespace morvane::digest
