// Bearer tokens of the management console: signed JSON Web Tokens.
//
// NewToken signs with HMAC-SHA-256. ParseToken accepts only the HMAC family (HS256, HS384,
// HS512) and refuses every other algorithm, "none" included, before any signature check; it
// then checks the times itself: "exp" must be present and in the future, "iat" and "nbf" (when
// present) not in the future. The issuer is not compared.
//
// Thread-safety: plain functions on their arguments; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::web {

// The issuer written into every token.
inline constexpr char kTokenIssuer[] = "morvane";

// The content of a bearer token. JSON keys are the field names, then "iss", "exp", "iat".
struct Claims {
  int64_t UID = 0;
  std::string Username;
  int64_t GroupID = 0;
  int8_t GroupLevel = 0;
  std::string Issuer;     // "iss"
  int64_t ExpiresAt = 0;  // "exp", seconds since 1970
  int64_t IssuedAt = 0;   // "iat", seconds since 1970
};

// A signed token for the user, valid for `lifetime` (2 hours when 0 or less) from `now`.
// Fails only when signing fails.
Result<std::string> NewToken(
    int64_t uid, int64_t group_id, int8_t group_level, std::string_view username,
    std::string_view key, std::chrono::seconds lifetime,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The claims of `token` when its signature verifies with `key` and its times hold at `now`.
// Fails with "解析失败" for a token that is not one, "令牌类型错误" for claims of the wrong
// types, and a reason otherwise (algorithm, signature, expired, not yet valid).
Result<Claims> ParseToken(
    std::string_view token, std::string_view key,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace morvane::web
