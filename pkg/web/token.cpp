/*
 * Issues and checks signed JWTs. NewToken builds the header, payload and HMAC-SHA256 signature by
 * hand, while ParseToken lets the JWT library verify the signature. ParseToken works in a fixed
 * order: number of segments, algorithm, key, signature, claim types and then times, so no claim is
 * read before the signature has been verified. Failures come back as error results, and the caller
 * passes in the current time, so both functions give repeatable results for a given clock value.
 */
#include "pkg/web/token.h"

#include <jwt.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "pkg/json/escape.h"

namespace morvane::web {
namespace {

using Json = nlohmann::json;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::array<std::string_view, 3> kAllowedAlgorithms = {"HS256", "HS384", "HS512"};

// Encodes three bytes as four characters and adds no padding: one byte left over gives two
// characters, two give three. The single byte M (77) gives indexes 77 >> 2 = 19 and (77 << 4) & 63
// = 16, so "TQ".
std::string Base64URL(std::string_view bytes) {
  std::string out;
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63],
            kAlphabet[n & 63]};
  }
  if (i + 1 == bytes.size()) {
    const uint32_t n = byte(i) << 16;
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63]};
  } else if (i + 2 == bytes.size()) {
    const uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8);
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63]};
  }
  return out;
}

std::optional<std::string> DecodeBase64URL(std::string_view text) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    // The length of 64 keeps the alphabet's terminating NUL out of the search. Padding characters
    // are not in the alphabet, so they are refused too.
    const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
    if (at == nullptr) return std::nullopt;
    // Old bits fall off the top of the buffer without harm, since at most 13 low bits are still
    // needed. For "TQ" it holds 19 * 64 + 16 = 1232 with 12 bits, and 1232 >> 4 gives back 77.
    buffer = (buffer << 6) | static_cast<uint32_t>(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  // Two, three or four characters in the last group leave 4, 2 or 0 bits; just one leaves 6, too
  // few for a byte.
  if (bits >= 6) return std::nullopt;  // a lone trailing character
  return out;
}

struct JwtFree {
  void operator()(jwt_t* jwt) const { jwt_free(jwt); }
};
struct CharFree {
  void operator()(char* p) const { std::free(p); }
};

// Reads an integer claim; false when present with another type.
bool ReadInteger(const Json& claims, const char* key, int64_t& out) {
  const auto it = claims.find(key);
  // An absent or null claim counts as success and leaves out as it was, so the caller's initial
  // value stands.
  if (it == claims.end() || it->is_null()) return true;
  if (!it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

// Reads a time claim (seconds, possibly fractional); false when present with another type.
bool ReadTime(const Json& claims, const char* key, std::optional<double>& out) {
  const auto it = claims.find(key);
  if (it == claims.end() || it->is_null()) return true;
  if (!it->is_number()) return false;
  out = it->get<double>();
  return true;
}

// Follows the same rule as the other readers: absent or null keeps the old text, and another type
// fails.
bool ReadText(const Json& claims, const char* key, std::string& out) {
  const auto it = claims.find(key);
  if (it == claims.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

Result<std::string> HeaderAlgorithm(std::string_view encoded_header) {
  const auto header_text = DecodeBase64URL(encoded_header);
  if (!header_text) return Errorf("token is malformed");
  // With exceptions turned off, bad JSON gives a discarded value, which the object test below
  // refuses.
  const Json header = Json::parse(*header_text, nullptr, false);
  if (!header.is_object()) return Errorf("token is malformed");
  const auto alg = header.find("alg");
  if (alg == header.end() || !alg->is_string()) return Errorf("token is unverifiable");
  const std::string name = alg->get<std::string>();
  for (std::string_view allowed : kAllowedAlgorithms) {
    // The comparison is exact, so "hs256" or "none" falls through to the error.
    if (name == allowed) return name;
  }
  return Errorf("signing method {} is invalid", name);
}

}  // namespace

Result<std::string> NewToken(int64_t uid, int64_t group_id, int8_t group_level,
                             std::string_view username, std::string_view key,
                             std::chrono::seconds lifetime,
                             std::chrono::system_clock::time_point now) {
  if (key.empty()) return Errorf("key is invalid");
  // A zero or negative lifetime means two hours: issued at second 1000, such a token gets exp
  // 8200.
  if (lifetime <= std::chrono::seconds(0)) lifetime = std::chrono::hours(2);
  const int64_t issued =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // The user name goes through json::Quote, because a quote or backslash in it would otherwise
  // break the payload or add claims.
  const std::string payload = fmt::format(
      "{{\"UID\":{},\"Username\":{},\"GroupID\":{},\"GroupLevel\":{},\"iss\":{},\"exp\":{},"
      "\"iat\":{}}}",
      uid, json::Quote(username), group_id, static_cast<int>(group_level),
      json::Quote(kTokenIssuer), issued + lifetime.count(), issued);
  // The signature covers this exact text, the encoded header and payload with the dot between
  // them, so it must go into the token unchanged.
  const std::string input = Base64URL(R"({"alg":"HS256","typ":"JWT"})") + "." + Base64URL(payload);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_size = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac,
           &mac_size) == nullptr) {
    return Errorf("token signing failed");
  }
  // SHA-256 gives 32 bytes, which become 43 characters: ten full groups and three for the last two
  // bytes.
  return input + "." + Base64URL(std::string_view(reinterpret_cast<const char*>(mac), mac_size));
}

Result<Claims> ParseToken(std::string_view token, std::string_view key,
                          std::chrono::system_clock::time_point now) {
  const size_t first_dot = token.find('.');
  const size_t second_dot =
      first_dot == std::string_view::npos ? first_dot : token.find('.', first_dot + 1);
  // Exactly two dots are accepted. With no dot at all, second_dot is npos as well.
  if (second_dot == std::string_view::npos ||
      token.find('.', second_dot + 1) != std::string_view::npos) {
    return Errorf("token contains an invalid number of segments");
  }
  // Refuse every algorithm outside the HMAC family before the library sees the token: it
  // accepts "none" whenever it is handed no key.
  auto algorithm = HeaderAlgorithm(token.substr(0, first_dot));
  if (!algorithm) return Unexpected(algorithm.error());
  if (key.empty()) return Errorf("key is invalid");

  jwt_t* raw = nullptr;
  // The library takes a C string, and a string_view need not end in a NUL, hence the copy.
  const std::string text(token);
  if (jwt_decode(&raw, text.c_str(), reinterpret_cast<const unsigned char*>(key.data()),
                 static_cast<int>(key.size())) != 0) {
    if (raw != nullptr) jwt_free(raw);
    return Errorf("signature is invalid");
  }
  std::unique_ptr<jwt_t, JwtFree> decoded(raw);
  if (!decoded) return Errorf("解析失败");
  // The name was read from the header by this code and the algorithm by the library; the two have
  // to agree, or the check above would have covered a different algorithm.
  if (jwt_alg_str(jwt_get_alg(decoded.get())) != *algorithm) {
    return Errorf("signing method is invalid");
  }
  std::unique_ptr<char, CharFree> grants(jwt_get_grants_json(decoded.get(), nullptr));
  if (!grants) return Errorf("解析失败");
  const Json claims = Json::parse(grants.get(), nullptr, false);
  if (!claims.is_object()) return Errorf("令牌类型错误");

  Claims out;
  // Read as 64 bits and checked against the int8_t range before it is narrowed; a level of 200 is
  // refused here rather than turned into -56.
  int64_t level = 0;
  std::optional<double> exp, iat, nbf;
  if (!ReadInteger(claims, "UID", out.UID) || !ReadText(claims, "Username", out.Username) ||
      !ReadInteger(claims, "GroupID", out.GroupID) || !ReadInteger(claims, "GroupLevel", level) ||
      !ReadText(claims, "iss", out.Issuer) || !ReadTime(claims, "exp", exp) ||
      !ReadTime(claims, "iat", iat) || !ReadTime(claims, "nbf", nbf) ||
      level < std::numeric_limits<int8_t>::min() || level > std::numeric_limits<int8_t>::max()) {
    return Errorf("令牌类型错误");
  }
  out.GroupLevel = static_cast<int8_t>(level);
  // Kept as a fraction of seconds, because the time claims may have one too.
  const double now_s = std::chrono::duration<double>(now.time_since_epoch()).count();
  if (!exp) return Errorf("token has no expiry");
  // The end is exclusive: with exp 8200 the token works at 8199.9 and is refused at 8200. The two
  // tests below accept the exact second they name.
  if (now_s >= *exp) return Errorf("token is expired");
  if (iat && now_s < *iat) return Errorf("token used before issued");
  if (nbf && now_s < *nbf) return Errorf("token is not valid yet");
  out.ExpiresAt = static_cast<int64_t>(*exp);
  // A token without iat is accepted and reports 0. Fractions of both times are cut off only here,
  // after the comparisons.
  out.IssuedAt = iat ? static_cast<int64_t>(*iat) : 0;
  return out;
}

}  // namespace morvane::web
