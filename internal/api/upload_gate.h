// The head rules of the routes that carry objects and images: their body limit, and a gate
// that refuses a sender the route would refuse from the request's head, before its body is
// read, so that a large body from a stranger costs no memory.
//
// The gate answers what the route's own check would (the digest challenge, or the console's
// 401 for a bearer token that does not verify) and only where that check would: a request
// from a sender that is not registered and alive, or without a valid token where the console
// sends. The refusal still passes the request log (see web::Engine).
//
// Thread-safety: the gates run on the transport's I/O threads concurrently; they only read
// the registry and ask the authenticator for a challenge, both thread-safe. Both must outlive
// the server.
#pragma once

#include <cstddef>

#include "httpauth/digest_auth.h"
#include "internal/core/gat1400/registry/registry.h"
#include "pkg/web/engine.h"

namespace morvane::api {

// Gives the upload routes (registered before) the body limit `max_body` and their gates: the
// object and list uploads under "/VIID" and the notifications of lower platforms behind the
// registration check, the alarm upload behind it unless a bearer token comes (then behind
// `token`), and the console's dispositions behind `token` (web::TokenGate).
void LimitUploads(web::Engine& engine, const gat1400::Registry& registry,
                  httpauth::DigestAuth& auth, const web::HeadGate& token, size_t max_body);

}  // namespace morvane::api
