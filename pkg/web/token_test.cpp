/*
 * Checks tokens through ParseToken, the auth middleware on an engine and the head gate. Tokens
 * come from three makers: NewToken, the JWT library itself, and a hand-built form whose header may
 * name an algorithm that does not fit its HMAC signature. The small base64 helpers build and open
 * token segments, so that the exact JSON text can be compared. The middleware rows use tokens
 * dated around the real clock, while the NewToken test passes fixed times in.
 */
#include "pkg/web/token.h"

#include <gtest/gtest.h>
#include <jwt.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

#include "pkg/web/auth.h"
#include "pkg/web/webtest.h"

namespace morvane::web {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using webtest::Serve;

constexpr char kKey[] = "test-signing-key";

int64_t Unix(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// EVP_EncodeBlock writes four characters for each three input bytes begun and then a NUL, hence
// the extra byte. Two bytes need 4 * ((2 + 2) / 3) + 1 = 5; the call returns 4, and cutting the
// '=' leaves 3, since JWT segments carry no padding.
std::string Base64URL(std::string_view in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()),
                                static_cast<int>(in.size()));
  out.resize(n);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

// EVP_DecodeBlock wants a length that is a multiple of four and counts padding as zero bytes: "YQ"
// becomes "YQ==" and decodes to 'a' and two NULs. Cutting trailing NULs suits the JSON text
// decoded here, but not binary data such as a signature.
std::string DecodeSegment(std::string s) {
  for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (s.size() % 4) s.push_back('=');
  std::string out(s.size(), '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  out.resize(n);
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

// "iat" is the current second, so it is not in the future when the token is read, and "exp" lies
// an hour ahead. The user, group level and name match those of Token, so both kinds give the same
// reply body.
std::string ValidClaims() {
  const int64_t now = Unix(Clock::now());
  return nlohmann::json{{"UID", 5},        {"Username", "ops"},   {"GroupID", 1},
                        {"GroupLevel", 2}, {"iss", kTokenIssuer}, {"exp", now + 3600},
                        {"iat", now}}
      .dump();
}

// A token signed by the JWT library itself with one of its HMAC algorithms.
std::string LibraryToken(jwt_alg_t alg, const std::string& claims, const std::string& key) {
  jwt_t* jwt = nullptr;
  jwt_new(&jwt);
  jwt_set_alg(jwt, alg, reinterpret_cast<const unsigned char*>(key.data()),
              static_cast<int>(key.size()));
  jwt_add_grants_json(jwt, claims.c_str());
  char* text = jwt_encode_str(jwt);
  // Copied before the free, because the caller owns the buffer that jwt_encode_str returns.
  std::string out = text;
  free(text);
  jwt_free(jwt);
  return out;
}

// A token with any header, signed with HMAC-SHA-256 over header and payload.
std::string HandMadeToken(const std::string& header, const std::string& claims) {
  const std::string input = Base64URL(header) + "." + Base64URL(claims);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The size leaves out the terminating NUL, so the key is the same 16 bytes that the other
  // helpers sign with. With the NUL counted, the hand-made rows would fail on their signature and
  // prove nothing about the header or "exp".
  HMAC(EVP_sha256(), kKey, sizeof(kKey) - 1, reinterpret_cast<const unsigned char*>(input.data()),
       input.size(), mac, &size);
  return input + "." + Base64URL(std::string_view(reinterpret_cast<char*>(mac), size));
}

// User 5 named "ops" with group level 2 is what the accepted rows expect back as "ops/5/2". Moving
// `now` shifts both "iat" and "exp".
std::string Token(Clock::time_point now, std::chrono::seconds lifetime = 1h,
                  const std::string& key = kKey) {
  return *NewToken(5, 1, 2, "ops", key, lifetime, now);
}

// The middleware, and the head gate of the routes with large bodies, which must refuse the
// same heads with the same reply.
TEST(AuthMiddleware, BearerHeaderCases) {
  Engine engine;
  const HeadGate gate = TokenGate(kKey);
  engine.GET("/me", AuthMiddleware(kKey), [](Context& c) {
    c.String(200, GetUsername(c) + "/" + std::to_string(*c.Get<int64_t>("uid")) + "/" +
                      std::to_string(*c.Get<int8_t>("group_level")));
  });
  const auto now = Clock::now();
  const std::string valid = Token(now);
  const std::string claims = ValidClaims();
  std::string tampered = valid;
  // Flips the low bit of the fifth payload character. The payload starts with {"UID", so 'S'
  // becomes 'R' and the key reads "UED": still base64url and still JSON, which leaves the
  // signature as the thing that no longer fits.
  tampered[tampered.find('.') + 5] ^= 1;

  struct Case {
    const char* name;
    std::string header;  // empty: no header
    int status;
  };
  // Each refused row is built to fail for one reason. "Token" has two blanks after it to be as
  // long as "Bearer ", so skipping seven characters without comparing them would be noticed. The
  // hand-made rows carry a correct HMAC, so only the algorithm name or the lack of "exp" can
  // refuse them. The expired token ended an hour ago (now - 2h + 1h); the one issued in the future
  // still has two hours to run, so its "iat" must be what fails.
  const Case cases[] = {
      {"valid", "Bearer " + valid, 200},
      {"lower-case word", "bearer " + valid, 200},
      {"HS384 from the library", "Bearer " + LibraryToken(JWT_ALG_HS384, claims, kKey), 200},
      {"HS512 from the library", "Bearer " + LibraryToken(JWT_ALG_HS512, claims, kKey), 200},
      {"no header", "", 401},
      {"word alone", "Bearer ", 401},
      {"another word", "Token  " + valid, 401},
      {"no blank", "Bearer" + valid, 401},
      {"another key", "Bearer " + Token(now, 1h, "other-key"), 401},
      {"alg none",
       "Bearer " + Base64URL(R"({"alg":"none","typ":"JWT"})") + "." + Base64URL(claims) + ".", 401},
      {"alg none with a signature",
       "Bearer " + HandMadeToken(R"({"alg":"none","typ":"JWT"})", claims), 401},
      {"RS256 header over an HMAC signature",
       "Bearer " + HandMadeToken(R"({"alg":"RS256","typ":"JWT"})", claims), 401},
      {"expired", "Bearer " + Token(now - 2h), 401},
      {"issued in the future", "Bearer " + Token(now + 1h), 401},
      {"without exp",
       "Bearer " + HandMadeToken(R"({"alg":"HS256","typ":"JWT"})", R"({"UID":5,"Username":"ops"})"),
       401},
      {"tampered", "Bearer " + tampered, 401},
      {"garbage", "Bearer not.a.token", 401},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    server::HeaderList headers;
    if (!tc.header.empty()) headers.push_back({"Authorization", tc.header});
    auto r = Serve(engine, "GET", "/me", headers);
    EXPECT_EQ(r.response.status, tc.status);
    if (tc.status == 200) {
      EXPECT_EQ(r.response.body, "ops/5/2");
    } else {
      const auto body = nlohmann::json::parse(r.response.body);
      EXPECT_EQ(body["reason"], "ErrUnauthorizedToken");
      EXPECT_EQ(body["msg"], "身份验证失败");
      EXPECT_TRUE(body.contains("trace_id"));
    }
    // The gate is given the same header list but another method and path. It returns a reply only
    // when it refuses, so an empty result stands for the accepted rows.
    const auto refusal = gate(webtest::MakeRequest("POST", "/big", headers));
    ASSERT_EQ(refusal.has_value(), tc.status != 200);
    if (refusal) {
      EXPECT_EQ(refusal->status, 401);
      const auto body = nlohmann::json::parse(refusal->body);
      EXPECT_EQ(body["reason"], "ErrUnauthorizedToken");
      EXPECT_EQ(body["msg"], "身份验证失败");
    }
  }
}

TEST(NewToken, ClaimsInOrderAndDefaultLifetime) {
  // The 700 ms must be dropped, not rounded up: "iat" is 1700000000, and the zero lifetime selects
  // two hours, so "exp" is 1700000000 + 7200 = 1700007200.
  const auto now = Clock::time_point(std::chrono::seconds(1700000000)) + 700ms;
  auto token = NewToken(7, 3, -1, "张三", kKey, 0s, now);
  ASSERT_TRUE(token);
  const std::string payload =
      DecodeSegment(token->substr(token->find('.') + 1, token->rfind('.') - token->find('.') - 1));
  // Compared as text, not as parsed JSON, so the order of the keys, the lack of blanks and the
  // unescaped UTF-8 name are all fixed by this test.
  EXPECT_EQ(payload, R"({"UID":7,"Username":"张三","GroupID":3,"GroupLevel":-1,"iss":"morvane",)"
                     R"("exp":1700007200,"iat":1700000000})");
  EXPECT_EQ(DecodeSegment(token->substr(0, token->find('.'))), R"({"alg":"HS256","typ":"JWT"})");

  // The time of the check is passed in because the token's own times are fixed; by the real clock
  // it has long expired.
  auto claims = ParseToken(*token, kKey, now + 1h);
  ASSERT_TRUE(claims) << claims.error().text();
  EXPECT_EQ(claims->UID, 7);
  EXPECT_EQ(claims->Username, "张三");
  EXPECT_EQ(claims->GroupID, 3);
  EXPECT_EQ(claims->GroupLevel, -1);
  EXPECT_EQ(claims->ExpiresAt, 1700007200);
  EXPECT_FALSE(ParseToken(*token, kKey, now + 2h));  // exactly at "exp": expired
}

// Each token is correctly signed and its "exp" lies in the year 2100, so only the claim types can
// fail. The 300 is a valid JSON integer but does not fit the int8_t of GroupLevel, whose largest
// value is 127.
TEST(ParseToken, ClaimsOfTheWrongTypeAreRefused) {
  for (const char* claims :
       {R"({"UID":"5","exp":4102444800})", R"({"GroupLevel":300,"exp":4102444800})",
        R"({"Username":1,"exp":4102444800})"}) {
    auto got = ParseToken(LibraryToken(JWT_ALG_HS256, claims, kKey), kKey);
    ASSERT_FALSE(got) << claims;
    EXPECT_EQ(got.error().text(), "令牌类型错误");
  }
  EXPECT_FALSE(ParseToken(Token(Clock::now()), ""));  // an empty key verifies nothing
}

}  // namespace
}  // namespace morvane::web
