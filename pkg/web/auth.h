// The bearer-token layer of the management API.
//
// AuthMiddleware reads "Authorization: Bearer <token>" (the word compared without case),
// verifies the token with the signing key and stores "uid", "username", "token" and
// "group_level" in the request context. Every refusal looks the same to the client: 401 with
// reason "ErrUnauthorizedToken" and message "身份验证失败", and the chain stops.
//
// Thread-safety: the middleware holds only the constant key.
#pragma once

#include <string>

#include "pkg/web/handler.h"
#include "pkg/web/response_writer.h"

namespace morvane::web {

HandlerFunc AuthMiddleware(std::string signing_key);

// The user name stored by AuthMiddleware, or empty text.
std::string GetUsername(const ResponseWriter& c);

}  // namespace morvane::web
