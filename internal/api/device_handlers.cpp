/*
 * Handles changes to devices and the query that lists them. A change is decoded, handed to the
 * coordinator and answered through Reply, which strips the password from the result. The query
 * takes a page of rows from the device core and then fills in what the view library's tables know:
 * online state, today's count and the last heartbeat. For an upper platform it also replaces
 * device IDs with virtual ones.
 */
#include "internal/api/device_handlers.h"

#include "internal/api/device_query.h"
#include "internal/api/device_reply.h"
#include "pkg/timeutil/clock.h"
#include "pkg/web/bind.h"
#include "pkg/web/validator.h"

namespace morvane::api {
namespace {

// The body of a daily-limit change; an absent limit reads as 0.
struct LimitInput {
#define MORVANE_API_LIMIT_INPUT_FIELDS(F, E) F(int64_t, MaxCount, .Key("max_count"))
  MORVANE_FIELDS(LimitInput, MORVANE_API_LIMIT_INPUT_FIELDS)
#undef MORVANE_API_LIMIT_INPUT_FIELDS
};

// The device's state from the view library's tables: online ("1") by the online rule
// (device::LinkOnline); for an upper platform, the device's virtual ID in that
// platform's group when it has one.
void AddLiveState(const gat1400::Registry& registry, const gat1400::Federation& federation,
                  const std::string& up_id, device::APEObject& ape) {
  // Offline is the starting value, so a device the registry does not know is reported as offline.
  ape.IsOnline = gat1400::kOffline;
  if (auto state = registry.LiveState(ape.ApeID)) {
    ape.CurrentCount = state->current_count;
    // Zero means no heartbeat since the device was loaded. Formatting it would show the clock's
    // epoch as a real time, so the field is left as it is.
    if (state->heartbeat_at != 0) {
      ape.HeartbeatAt = timeutil::FormatDateTime(
          std::chrono::system_clock::time_point(std::chrono::seconds(state->heartbeat_at)));
    }
    if (state->online) ape.IsOnline = gat1400::kOnline;
  }
  // The ID is replaced last because the registry lookups need the real one. Without a known
  // platform or a virtual ID, the real ID stays.
  if (up_id.empty()) return;
  if (auto link = federation.GetCascade(up_id)) {
    if (auto virtual_id = registry.VirtualID(link->Record.VirtualGroupID, ape.ApeID)) {
      ape.ApeID = *virtual_id;
    }
  }
}

template <class T>
void Reply(web::Context& c, const device::Outcome<T>& out) {
  if (!out) return web::Fail(c, out.error());
  web::Success(c, WithoutPassword(*out));
}

}  // namespace

void Device::create(web::Context& c) const {
  device::APEObject in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  // Whatever user ID the body carried is overwritten, so it matches the device's own ID.
  in.UserId = in.ApeID;
  Reply(c, admin_.CreateDevice(in));
}

void Device::update(web::Context& c) const {
  device::APEObject in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  in.UserId = c.Param("id");
  web::Validator v;
  // An empty ApeID fails here and is exempt from the next check, so it is reported once and not
  // also as a mismatch.
  v.Check(!in.ApeID.empty(), "username", "用户名不能为空");
  // The path names the device to edit; a body naming another one must not edit that one.
  v.Check(in.ApeID.empty() || in.ApeID == in.UserId, "ApeID", "ApeID 与路径中的设备 ID 不一致");
  v.Check(!in.Password.empty(), "password", device::kMsgPasswordEmpty);
  if (auto err = v.Result()) return web::Fail(c, *err);
  Reply(c, admin_.UpdateDevice(in));
}

void Device::del(web::Context& c) const {
  // Trimming comes before the check so that an ID made up of blanks is refused too.
  const std::string id = TrimSpace(c.Param("id"));
  if (id.empty()) return web::Fail(c, web::ErrBadRequest.Msg("id 不能为空"));
  Reply(c, admin_.DeleteDevice(id));
}

void Device::limit(web::Context& c) const {
  LimitInput in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  Reply(c, admin_.SetDailyCap(c.Param("id"), in.MaxCount));
}

void Device::findAPEs(web::Context& c) const {
  auto in = BindFindInput(c);
  if (!in) return web::Fail(c, web::ErrBadRequest.With({in.error().text()}));
  // The header names the asking platform. When it is empty, AddLiveState leaves the device IDs
  // unchanged.
  in->UpID = c.GetHeader("User-Identify");
  auto page = core_.FindAPEs(*in);
  if (!page) return web::Fail(c, page.error());
  device::APEList out;
  // The rows are edited in place by reference and moved into the reply afterwards, so this loop
  // has to finish before the move.
  for (auto& ape : page->items) {
    ape.Password.clear();
    AddLiveState(registry_, federation_, in->UpID, ape);
  }
  out.APEListObject.APEObject = std::move(page->items);
  out.APEListObject.TotalNum = page->total;
  web::Success(c, out);
}

void RegisterDeviceRoutes(web::RouterGroup& engine, std::shared_ptr<const Device> h,
                          const web::HandlerFunc& token) {
  engine.POST("/devices", token, [h](web::Context& c) { h->create(c); });
  engine.PUT("/devices/:id", token, [h](web::Context& c) { h->update(c); });
  engine.DELETE("/devices/:id", token, [h](web::Context& c) { h->del(c); });
  engine.PUT("/devices/:id/limit", token, [h](web::Context& c) { h->limit(c); });
}

void RegisterAPEQueryRoute(web::RouterGroup& engine, std::shared_ptr<const Device> h,
                           const web::HandlerFunc& admission) {
  engine.GET("/VIID/APEs", admission, [h](web::Context& c) { h->findAPEs(c); });
}

}  // namespace morvane::api
