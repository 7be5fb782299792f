#include "internal/api/admission.h"

#include <utility>

#include "internal/api/peer_address.h"
#include "internal/core/device/device_id.h"
#include "internal/core/gat1400/records/status.h"
#include "pkg/json/json.h"
#include "pkg/logger/logger.h"
#include "pkg/strutil/strutil.h"
#include "pkg/timeutil/clock.h"

namespace morvane::api {
namespace {

constexpr char kDigestUserKey[] = "digest_user";
constexpr char kMsgLimitReached[] = "采集数量超过今日上限";

// The age limit of a registration or keepalive, both ends included.
constexpr int64_t kAliveSeconds = gat1400::Core::kOnlineSeconds;

void LogRequest(const web::Context& c) {
  if (!logger::Enabled(logger::Level::kDebug)) return;
  const auto& log = logger::Default();
  log.Debug("设备开始请求", {{"路径：", c.Request().target}});
  for (const auto& h : c.Request().headers) log.Debug("", {{h.name, h.value}});
}

// The heartbeat time of the sender's entry; nullopt when it has none.
std::optional<int64_t> LastHeartbeat(const gat1400::Core& core, const std::string& id) {
  if (device::IsAPEID(id)) {
    if (auto entry = core.Devices.Load(id)) return entry->LastHeartbeatAt.load();
  } else if (device::IsPlatformID(id)) {
    if (auto entry = core.Platform.Load(id)) return entry->LastHeartbeatAt.load();
  }
  return std::nullopt;
}

bool LimitReached(const gat1400::DeviceInfo& entry) {
  const int64_t cap = entry.MaxCount.load();
  return cap == 0 || (cap > 0 && entry.CurrentCount.load() >= cap);
}

}  // namespace

std::string GetDeviceID(const web::Context& c) { return c.GetHeader(kUserIdentify); }

void SendDigestChallenge(web::Context& c, httpauth::DigestAuth& auth) {
  server::Response challenge = auth.RequireAuth();
  std::string content_type;
  for (auto& h : challenge.headers) {
    if (strutil::EqualFold(h.name, "Content-Type")) {
      content_type = std::move(h.value);
    } else {
      c.Header(std::move(h.name), std::move(h.value));
    }
  }
  c.Abort();
  c.Data(challenge.status, content_type, std::move(challenge.body));
}

web::HandlerFunc CheckRegister(const Usecase& uc) {
  return [&uc](web::Context& c) {
    LogRequest(c);
    const std::string id = GetDeviceID(c);
    const gat1400::Core& core = *uc.GAT1400;
    const auto heartbeat = LastHeartbeat(core, id);
    if (!heartbeat || core.NowUnix() - *heartbeat > kAliveSeconds) {
      SendDigestChallenge(c, *uc.Auth);
    }
  };
}

web::HandlerFunc CheckLimit(const Usecase& uc) {
  return [&uc](web::Context& c) {
    const std::string id = GetDeviceID(c);
    auto entry = uc.GAT1400->Devices.Load(id);
    if (!entry || !LimitReached(*entry)) return;
    gat1400::ResponseStatus refusal;
    refusal.ResponseStatusObject.Id = id;
    refusal.ResponseStatusObject.StatusCode = 1;
    refusal.ResponseStatusObject.RequestURL = c.Path();
    refusal.ResponseStatusObject.StatusString = kMsgLimitReached;
    refusal.ResponseStatusObject.LocalTime = timeutil::FormatCompact(uc.GAT1400->Now());
    c.AbortWithStatusJSON(400, json::Encode(refusal));
  };
}

web::HandlerFunc CheckAuth(const Usecase& uc) {
  return [&uc](web::Context& c) {
    auto info = uc.Auth->CheckAuth(c.Request());
    if (!info || info->username.empty()) return SendDigestChallenge(c, *uc.Auth);
    c.Set(kDigestUserKey, std::move(info->username));
  };
}

std::string DigestUser(const web::Context& c) {
  const auto* user = c.Get<std::string>(kDigestUserKey);
  return user ? *user : std::string();
}

web::HandlerFunc CheckLoginOrCascade(const Usecase& uc, web::HandlerFunc token) {
  return [&uc, token = std::move(token)](web::Context& c) {
    const std::string id = GetDeviceID(c);
    if (id.empty()) return token(c);
    auto entry = uc.GAT1400->cascades.Load(id);
    if (entry && entry->Registered.load() && PeerIsHost(c.ClientIP(), entry->Record.IP)) return;
    SendDigestChallenge(c, *uc.Auth);
  };
}

}  // namespace morvane::api
