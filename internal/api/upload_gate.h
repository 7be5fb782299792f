// The head check of the upload routes: a sender that the routes would refuse is refused from
// the request's head, before its body is read, so that a large body from an unregistered
// sender costs no memory.
//
// It answers exactly what the route's own registration check would (the digest challenge,
// 401) and only where that check would: POST to the upload routes from a sender that is not
// registered and alive. Every other request passes on to the routes unchanged.
//
// Thread-safety: the check runs on the transport's I/O threads concurrently; it only reads the
// registry and asks the authenticator for a challenge, both thread-safe. Both must outlive the
// server.
#pragma once

#include "httpauth/digest_auth.h"
#include "internal/core/gat1400/registry/registry.h"
#include "pkg/server/http.h"

namespace morvane::api {

server::HeadCheck UploadGate(const gat1400::Registry& registry, httpauth::DigestAuth& auth);

}  // namespace morvane::api
