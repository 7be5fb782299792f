// Admission of the standard's peers to their "/VIID" routes: collection devices, lower
// platforms and upper platforms.
//
//   - CheckRegister: the sender named by "User-Identify" is registered and alive (the online
//     rule device::LinkOnline: its last registration or keepalive at most 90 seconds old, and
//     not unregistered since);
//   - AdmitUpload: the sending device has upload capacity left today, and one object is
//     counted in the same step (CheckLimit checks without counting);
//   - CheckAuth: the request carries a valid digest response (registration, unregistration);
//   - CheckLoginOrCascade: a console user with a bearer token, or an upper platform that this
//     server is registered with, calling from that platform's configured address.
// A refusal ends the request and stops the chain: the digest challenge (401) for a sender that
// is unknown, silent, unregistered or unauthenticated; the status record (400) for an
// exhausted daily cap; the bearer-token layer's own 401 for a console request.
//
// Thread-safety: each layer is built once at set-up over the cores it is given, which must
// outlive the engine; the layers call the cores' thread-safe operations.
#pragma once

#include <string>

#include "httpauth/digest_auth.h"
#include "internal/core/gat1400/federation/federation.h"
#include "internal/core/gat1400/registry/registry.h"
#include "pkg/logger/logger.h"
#include "pkg/web/context.h"
#include "pkg/web/handler.h"

namespace morvane::api {

// The header that names the sending device or platform.
inline constexpr char kUserIdentify[] = "User-Identify";

// The value of "User-Identify", empty when absent.
std::string GetDeviceID(const web::Context& c);

// Answers with a fresh digest challenge (401), marked stale=true when `stale`, and stops the
// chain.
void SendDigestChallenge(web::Context& c, httpauth::DigestAuth& auth, bool stale = false);

// Passes a collection device ("119") found in the device table, or a lower platform ("120",
// "503") found in the platform table, that is online (Registry::IsAlive); every other sender,
// an unregistered one included, gets the digest challenge.
// The request's path and headers go to `log` at debug level.
web::HandlerFunc CheckRegister(const gat1400::Registry& registry, httpauth::DigestAuth& auth,
                               logger::Logger log);

// The sender that admission let through on this request, which owns what the request stores
// whatever its body names: the device or lower platform of "User-Identify" (CheckRegister
// guards every route that stores), or empty for the console once AdmitConsole marked the
// request.
std::string AdmittedSender(const web::Context& c);
// Marks a request that the console's bearer token admits on a route open to senders too: its
// admitted sender is the console, whatever "User-Identify" says.
void AdmitConsole(web::Context& c);

// Refuses the upload of a device whose cap of the day is 0, or positive and reached, with 400
// and {"ResponseStatusObject": {"Id": <device>, "StatusCode": 1, "RequestURL": <path>,
// "StatusString": "采集数量超过今日上限", "LocalTime": <14 digits>}}. A sender without a device
// entry (a lower platform) passes. AdmitUpload counts one object of an admitted upload at once
// and leaves its reservation on the request (TakeReservation), which the upload grows to the
// objects it stores; CheckLimit changes no count.
web::HandlerFunc AdmitUpload(gat1400::Registry& registry);
web::HandlerFunc CheckLimit(const gat1400::Registry& registry);

// The reservation that AdmitUpload left on this request; empty when there is none. Left on
// the request, it is given back when the request ends.
gat1400::UploadReservation TakeReservation(web::Context& c);

// Passes a request whose digest response is valid and remembers the authenticated user name
// (DigestUser); otherwise the digest challenge, with stale=true when only the nonce was no
// longer good.
web::HandlerFunc CheckAuth(httpauth::DigestAuth& auth);

// The user name that CheckAuth authenticated for this request; empty when it did not pass.
std::string DigestUser(const web::Context& c);

// Without "User-Identify", runs `token` (the bearer-token layer) in its place. With it, passes
// only an upper platform whose link is registered and whose configured address (its IP, or an
// address its host name resolves to) is the request's peer address; otherwise the digest
// challenge.
web::HandlerFunc CheckLoginOrCascade(const gat1400::Federation& federation,
                                     httpauth::DigestAuth& auth, web::HandlerFunc token);

}  // namespace morvane::api
