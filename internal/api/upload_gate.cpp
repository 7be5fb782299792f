/*
 * Attaches to each upload route a body limit and a check that runs on the request's head. A gate
 * that returns nothing lets the body be read; a response ends the request there.
 */
#include "internal/api/upload_gate.h"

#include <strings.h>

#include <array>
#include <string_view>

#include "internal/api/admission.h"

namespace morvane::api {
namespace {

// The POST routes behind the registration check whose bodies carry objects and images.
constexpr std::array<std::string_view, 9> kRegisteredUploads = {
    "/VIID/Persons",          "/VIID/Faces",  "/VIID/MotorVehicles",
    "/VIID/NonMotorVehicles", "/VIID/Things", "/VIID/Scenes",
    "/VIID/Dispositions",     "/VIID/Cases",  "/VIID/SubscribeNotifications",
};

web::HeadGate RegisteredSender(const gat1400::Registry& registry, httpauth::DigestAuth& auth) {
  return [&registry, &auth](const server::Request& head) -> std::optional<server::Response> {
    const auto id = head.Header(kUserIdentify);
    // Both a missing header and a sender that is no longer alive fall through to the digest
    // challenge.
    if (id && registry.IsAlive(*id)) return std::nullopt;
    return auth.RequireAuth();
  };
}

// A bearer token means the console: its token must verify, as the route checks it.
web::HeadGate TokenOrRegisteredSender(const gat1400::Registry& registry, httpauth::DigestAuth& auth,
                                      web::HeadGate token) {
  return [registered = RegisteredSender(registry, auth), token = std::move(token)](
             const server::Request& head) -> std::optional<server::Response> {
    const std::string_view header = head.Header("Authorization").value_or("");
    // The length is tested first, so that the comparison stays within the header's text; "bearer "
    // in any case counts.
    if (header.size() >= 7 && ::strncasecmp(header.data(), "Bearer ", 7) == 0) {
      // A bearer token that fails is final: the registration check is not tried after it.
      return token(head);
    }
    return registered(head);
  };
}

}  // namespace

void LimitUploads(web::Engine& engine, const gat1400::Registry& registry,
                  httpauth::DigestAuth& auth, const web::HeadGate& token, size_t max_body) {
  for (auto path : kRegisteredUploads) {
    engine.LimitBody("POST", path, {max_body, RegisteredSender(registry, auth)});
  }
  // Alarms come from registered senders and from the console, so this route takes either proof.
  engine.LimitBody("POST", "/VIID/DispositionNotifications",
                   {max_body, TokenOrRegisteredSender(registry, auth, token)});
  engine.LimitBody("POST", "/dispositions", {max_body, token});
}

}  // namespace morvane::api
