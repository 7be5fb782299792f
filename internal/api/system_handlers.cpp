/*
 * Answers the registration, keepalive, time and unregistration requests of devices and lower
 * platforms. A request that names an ID passes three stages: the body is read, the ID in it is
 * compared with the sender that admission let through, and only then is the coordinator called, so
 * a refused request changes no state. Success is reported as a status object with code 0 and the
 * time of the registry's clock.
 */
#include "internal/api/system_handlers.h"

#include "internal/api/admission.h"
#include "internal/api/system_records.h"
#include "internal/core/device/device_id.h"
#include "internal/core/gat1400/records/status.h"
#include "pkg/json/escape.h"
#include "pkg/json/json.h"
#include "pkg/logger/logger.h"
#include "pkg/timeutil/clock.h"
#include "pkg/web/bind.h"
#include "pkg/web/json_error.h"
#include "pkg/web/reply.h"

namespace morvane::api {
namespace {

constexpr char kUnRegisterURL[] = "/VIID/System/UnRegister";
constexpr char kKeepaliveURL[] = "/VIID/System/Keepalive";
// A register body that cannot be read answers this status code.
constexpr int64_t kStatusUnreadable = 8;
constexpr char kMsgNotTheSender[] = "保活的设备 ID 与 User-Identify 不一致";

void ReplyStatus(web::Context& c, int http_status, gat1400::ResponseStatusObject status) {
  gat1400::ResponseStatus out;
  out.ResponseStatusObject = std::move(status);
  c.JSON(http_status, json::Encode(out));
}

gat1400::ResponseStatusObject Succeeded(std::string id, std::string url, std::string now) {
  gat1400::ResponseStatusObject status;
  status.Id = std::move(id);
  status.StatusCode = 0;
  status.RequestURL = std::move(url);
  status.LocalTime = std::move(now);
  return status;
}

// 400 with {"err": <the decoding text>}.
void ReplyUndecodable(web::Context& c, const json::DecodeError& err) {
  // The object is put together by hand; AppendString quotes and escapes the text, so a quotation
  // mark in the decoding message cannot break the JSON.
  std::string body = "{\"err\":";
  json::AppendString(body, web::HanddleJSONErr(err));
  body.push_back('}');
  c.JSON(400, body);
}

void FailRegister(web::Context& c, const web::Error& err, const logger::Logger& log) {
  log.Error("register", {{"err", err.text()}});
  web::Fail(c, web::ErrBadRequest.Withf("register failed，err:{}", err.text()));
}

// The request acts on `id`: it must be an ID and the one that passed the digest check.
bool ActsOnItself(const web::Context& c, const std::string& id) {
  // An ID of another length fails even if it equals the digest user name. A sender that passed as
  // A and names B fails as well.
  return id.size() == device::kDeviceIDLength && DigestUser(c) == id;
}

}  // namespace

std::string System::Now() const { return timeutil::FormatCompact(registry_.Now()); }

void System::register_(web::Context& c) const {
  // Prepared before reading because two failures share it: a body that cannot be bound and a
  // DeviceID that cannot be read. Its Id stays empty, as no ID is known yet.
  gat1400::ResponseStatusObject unreadable;
  unreadable.RequestURL = c.Path();
  unreadable.StatusCode = kStatusUnreadable;
  RegisterCheckInput in;
  if (!web::BindJSON(c, in)) return ReplyStatus(c, 400, unreadable);
  // The ID may come as a string or as a number, so it is bound raw and turned into text here. An
  // empty string is readable JSON but no ID, hence the second test.
  const auto id = DeviceIDText(in.RegisterObject.DeviceID);
  if (!id || id->empty()) return ReplyStatus(c, 400, unreadable);
  log_.Debug("注册者信息", {{"IP地址", c.ClientIP()}});
  // This must stay ahead of Register, which stores the peer under the ID from the body.
  if (!ActsOnItself(c, *id)) return SendDigestChallenge(c, auth_);
  if (auto ok = peers_.Register(*id, c.ClientIP()); !ok) return FailRegister(c, ok.error(), log_);
  ReplyStatus(c, 200, Succeeded(*id, c.Path(), Now()));
}

void System::unRegister(web::Context& c) const {
  UnRegisterInput in;
  if (auto st = web::BindJSON(c, in); !st) return ReplyUndecodable(c, st.error());
  const std::string& id = in.UnRegisterObject.DeviceID;
  // A body without DeviceID leaves the ID empty and so ends here with a challenge, where register_
  // answers 400.
  if (!ActsOnItself(c, id)) return SendDigestChallenge(c, auth_);
  peers_.UnRegister(id);
  ReplyStatus(c, 200, Succeeded(id, kUnRegisterURL, Now()));
}

void System::keepalive(web::Context& c) const {
  log_.Debug(">>>>>>>>>>>>>>>>>>设备保活");
  KeepaliveInput in;
  if (auto st = web::BindJSON(c, in); !st) return ReplyUndecodable(c, st.error());
  const std::string& id = in.KeepaliveObject.DeviceID;
  // "401" is only the message text; the reply is an ErrBadRequest and so has HTTP status 400.
  if (id.size() != device::kDeviceIDLength) return web::Fail(c, web::ErrBadRequest.Msg("401"));
  // Admission vouched only for the sender, so a body naming anyone else renews nobody.
  if (id != GetDeviceID(c)) return web::Fail(c, web::ErrBadRequest.Msg(kMsgNotTheSender));
  peers_.Keepalive(id);
  log_.Debug(">>>>>>>>>>>>>>>>>>保活成功");
  ReplyStatus(c, 200, Succeeded(id, kKeepaliveURL, Now()));
}

void System::time(web::Context& c) const {
  TimeOutput out;
  out.SystemTime.VIIDServerID = "1";
  out.SystemTime.TimeMode = "1";
  out.SystemTime.LocalTime = Now();
  out.SystemTime.TimeZone = "Asia/Shanghai";
  web::Success(c, out);
}

void RegisterSystemRoutes(web::RouterGroup& engine, std::shared_ptr<const System> h,
                          const gat1400::Registry& registry, httpauth::DigestAuth& auth,
                          const logger::Logger& log) {
  auto& viid = engine.Group("/VIID");
  // The guards and handlers belong together: CheckAuth leaves the digest user that ActsOnItself
  // compares, CheckRegister the device ID that keepalive compares.
  viid.POST("/System/Register", CheckAuth(auth), [h](web::Context& c) { h->register_(c); });
  viid.POST("/System/UnRegister", CheckAuth(auth), [h](web::Context& c) { h->unRegister(c); });
  viid.POST("/System/Keepalive", CheckRegister(registry, auth, log),
            [h](web::Context& c) { h->keepalive(c); });
  viid.GET("/System/Time", CheckRegister(registry, auth, log),
           [h](web::Context& c) { h->time(c); });
}

}  // namespace morvane::api
