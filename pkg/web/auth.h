// The bearer-token layer of the management API.
//
// AuthMiddleware reads "Authorization: Bearer <token>" (the word compared without case),
// verifies the token with the signing key and stores "uid", "username", "token" and
// "group_level" in the request context. Every refusal looks the same to the client: 401 with
// reason "ErrUnauthorizedToken" and message "身份验证失败", and the chain stops.
//
// TokenGate is the same check as a route's head gate: a route that takes large bodies refuses
// a request without a valid token from its head, before a byte of its body is read, so that a
// stranger cannot make the server read it. The route keeps AuthMiddleware in its chain, which
// sets the context of the requests the gate let through.
//
// Thread-safety: the middleware and the gate hold only the constant key.
#pragma once

#include <string>

#include "pkg/web/handler.h"
#include "pkg/web/response_writer.h"

namespace morvane::web {

HandlerFunc AuthMiddleware(std::string signing_key);

// Refuses, with AuthMiddleware's reply, a head whose bearer token is missing or does not
// verify with `signing_key`; lets the others through.
HeadGate TokenGate(std::string signing_key);

// The user name stored by AuthMiddleware, or empty text.
std::string GetUsername(const ResponseWriter& c);

}  // namespace morvane::web
