/*
 * Builds the handlers that stand in front of the routes. A handler passes a request by returning
 * without an answer, and refuses it by writing one and aborting the chain. What a handler learns
 * is left on the request context under the keys below, where AdmittedSender, TakeReservation and
 * DigestUser pick it up later in the same request.
 */
#include "internal/api/admission.h"

#include <utility>

#include "internal/api/peer_address.h"
#include "internal/core/gat1400/objects/objects.h"
#include "internal/core/gat1400/records/status.h"
#include "pkg/json/json.h"
#include "pkg/logger/logger.h"
#include "pkg/strutil/strutil.h"
#include "pkg/timeutil/clock.h"

namespace morvane::api {
namespace {

// Each key goes with one stored type, which the Set and Get calls must agree on: a string here, a
// bool for the console mark and a shared_ptr for the reservation.
constexpr char kDigestUserKey[] = "digest_user";
constexpr char kConsoleKey[] = "admitted_console";

constexpr char kReservationKey[] = "upload_reservation";

void LogRequest(const web::Context& c, const logger::Logger& log) {
  // Leaving early spares the walk over all headers when debug output is off.
  if (!logger::Enabled(logger::Level::kDebug)) return;
  log.Debug("设备开始请求", {{"路径：", c.Request().target}});
  for (const auto& h : c.Request().headers) log.Debug("", {{h.name, h.value}});
}

// Shared by AdmitUpload and CheckLimit, so a device sees the same refusal from both. The time
// comes from the registry's clock.
void RefuseCapReached(web::Context& c, const std::string& id, const gat1400::Registry& registry) {
  gat1400::ResponseStatus refusal;
  refusal.ResponseStatusObject.Id = id;
  refusal.ResponseStatusObject.StatusCode = 1;
  refusal.ResponseStatusObject.RequestURL = c.Path();
  refusal.ResponseStatusObject.StatusString = std::string(gat1400::kMsgCapReached);
  refusal.ResponseStatusObject.LocalTime = timeutil::FormatCompact(registry.Now());
  c.AbortWithStatusJSON(400, json::Encode(refusal));
}

}  // namespace

std::string GetDeviceID(const web::Context& c) { return c.GetHeader(kUserIdentify); }

void SendDigestChallenge(web::Context& c, httpauth::DigestAuth& auth, bool stale) {
  server::Response challenge = auth.RequireAuth(stale);
  std::string content_type;
  for (auto& h : challenge.headers) {
    // The content type is held back from the copied headers because Data takes it as an argument
    // of its own.
    if (strutil::EqualFold(h.name, "Content-Type")) {
      content_type = std::move(h.value);
    } else {
      c.Header(std::move(h.name), std::move(h.value));
    }
  }
  c.Abort();
  c.Data(challenge.status, content_type, std::move(challenge.body));
}

web::HandlerFunc CheckRegister(const gat1400::Registry& registry, httpauth::DigestAuth& auth,
                               logger::Logger log) {
  return [&registry, &auth, log = std::move(log)](web::Context& c) {
    LogRequest(c, log);
    if (!registry.IsAlive(GetDeviceID(c))) SendDigestChallenge(c, auth);
  };
}

std::string AdmittedSender(const web::Context& c) {
  // The presence of the mark decides, not its value, and it outranks the header.
  return c.Get<bool>(kConsoleKey) != nullptr ? std::string() : GetDeviceID(c);
}

void AdmitConsole(web::Context& c) { c.Set(kConsoleKey, true); }

web::HandlerFunc AdmitUpload(gat1400::Registry& registry) {
  return [&registry](web::Context& c) {
    const std::string id = GetDeviceID(c);
    auto admission = registry.AdmitUpload(id);
    switch (admission.verdict) {
      case gat1400::UploadVerdict::kNoDevice:
        // The request goes on without a reservation, so TakeReservation will return an empty one.
        return;
      case gat1400::UploadVerdict::kCapReached:
        return RefuseCapReached(c, id, registry);
      case gat1400::UploadVerdict::kAdmitted:
        // Get hands out a pointer to const; the shared_ptr in between is what still lets
        // TakeReservation move the reservation out.
        c.Set(kReservationKey,
              std::make_shared<gat1400::UploadReservation>(std::move(admission.reservation)));
        return;
    }
  };
}

web::HandlerFunc CheckLimit(const gat1400::Registry& registry) {
  return [&registry](web::Context& c) {
    const std::string id = GetDeviceID(c);
    if (registry.CapReached(id)) RefuseCapReached(c, id, registry);
  };
}

gat1400::UploadReservation TakeReservation(web::Context& c) {
  const auto* held = c.Get<std::shared_ptr<gat1400::UploadReservation>>(kReservationKey);
  if (!held || !*held) return {};
  // The key stays set and from now on leads to the moved-from object.
  return std::move(**held);
}

web::HandlerFunc CheckAuth(httpauth::DigestAuth& auth) {
  return [&auth](web::Context& c) {
    auto info = auth.CheckAuth(c.Request());
    if (!info) return SendDigestChallenge(c, auth, info.error() == httpauth::Refusal::kStale);
    // An empty name counts as not authenticated, which keeps an empty result of DigestUser
    // unambiguous.
    if (info->username.empty()) return SendDigestChallenge(c, auth);
    c.Set(kDigestUserKey, std::move(info->username));
  };
}

std::string DigestUser(const web::Context& c) {
  const auto* user = c.Get<std::string>(kDigestUserKey);
  return user ? *user : std::string();
}

web::HandlerFunc CheckLoginOrCascade(const gat1400::Federation& federation,
                                     httpauth::DigestAuth& auth, web::HandlerFunc token) {
  return [&federation, &auth, token = std::move(token)](web::Context& c) {
    const std::string id = GetDeviceID(c);
    // The token handler decides alone here, including how it refuses.
    if (id.empty()) return token(c);
    auto link = federation.GetCascade(id);
    // The header only claims an identity, so the link must be known, registered and calling from
    // its configured address. If one of these fails, the answer is the same challenge, which does
    // not tell which one it was.
    if (link && link->Registered && PeerIsHost(c.ClientIP(), link->Record.IP)) return;
    SendDigestChallenge(c, auth);
  };
}

}  // namespace morvane::api
