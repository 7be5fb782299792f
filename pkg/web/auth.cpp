#include "pkg/web/auth.h"

#include <strings.h>

#include "pkg/web/context.h"
#include "pkg/web/error.h"
#include "pkg/web/reply.h"
#include "pkg/web/token.h"

namespace morvane::web {
namespace {

constexpr std::string_view kScheme = "Bearer ";

void Refuse(Context& c) { AbortWithStatusJSON(c, ErrUnauthorizedToken.Msg("身份验证失败")); }

}  // namespace

HandlerFunc AuthMiddleware(std::string signing_key) {
  return [key = std::move(signing_key)](Context& c) {
    const std::string header = c.GetHeader("Authorization");
    if (header.size() <= kScheme.size() ||
        ::strncasecmp(header.data(), kScheme.data(), kScheme.size()) != 0) {
      Refuse(c);
      return;
    }
    auto claims = ParseToken(std::string_view(header).substr(kScheme.size()), key);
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

std::string GetUsername(const ResponseWriter& c) { return ValueString(c, "username"); }

}  // namespace morvane::web
