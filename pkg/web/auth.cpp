#include "pkg/web/auth.h"

#include <strings.h>

#include "pkg/web/context.h"
#include "pkg/web/error.h"
#include "pkg/web/reply.h"
#include "pkg/web/token.h"

namespace morvane::web {
namespace {

constexpr std::string_view kScheme = "Bearer ";

const Error& Refusal() {
  static const Error refusal = ErrUnauthorizedToken.Msg("身份验证失败");
  return refusal;
}

void Refuse(Context& c) { AbortWithStatusJSON(c, Refusal()); }

// The claims of an "Authorization" header that holds a bearer token signed with `key`.
Result<Claims> BearerClaims(std::string_view header, std::string_view key) {
  if (header.size() <= kScheme.size() ||
      ::strncasecmp(header.data(), kScheme.data(), kScheme.size()) != 0) {
    return Errorf("no bearer token");
  }
  return ParseToken(header.substr(kScheme.size()), key);
}

}  // namespace

HandlerFunc AuthMiddleware(std::string signing_key) {
  return [key = std::move(signing_key)](Context& c) {
    const std::string header = c.GetHeader("Authorization");
    auto claims = BearerClaims(header, key);
    if (!claims) {
      Refuse(c);
      return;
    }
    c.Set("uid", claims->UID);
    c.Set("username", claims->Username);
    c.Set("token", header);
    c.Set("group_level", claims->GroupLevel);
    c.Next();
  };
}

HeadGate TokenGate(std::string signing_key) {
  return [key = std::move(signing_key)](
             const server::Request& head) -> std::optional<server::Response> {
    if (BearerClaims(head.Header("Authorization").value_or(""), key)) return std::nullopt;
    // The request log gives the request its trace ID after this reply was made: the body
    // carries none.
    return server::Response{Refusal().HTTPCode(),
                            {{"Content-Type", "application/json; charset=utf-8"}},
                            ErrorBody("", Refusal(), DetailsEnabled())};
  };
}

std::string GetUsername(const ResponseWriter& c) { return ValueString(c, "username"); }

}  // namespace morvane::web
