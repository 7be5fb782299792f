#include "internal/api/device_handlers.h"

#include "internal/api/device_reply.h"
#include "internal/api/view_tables.h"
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

// The device query from the query string.
Result<device::FindInput> BindFindInput(const web::Context& c) {
  auto filter = web::BindFilter(c);
  if (!filter) return Unexpected(filter.error());
  device::FindInput in;
  in.Filter = *filter;
  in.ApeID = c.Query("ApeID");
  in.Value = c.Query("value");
  in.IDs = c.Query("ids");
  in.UpID = c.Query("UpID");
  return in;
}

// The device's state from the view library's tables: online ("1") only while its last
// heartbeat is younger than 90 seconds; for an upper platform, the device's virtual ID in that
// platform's group when it has one.
void AddLiveState(const gat1400::Core& view, const std::string& up_id, device::APEObject& ape) {
  ape.IsOnline = gat1400::kOffline;
  if (auto entry = view.Devices.Load(ape.ApeID)) {
    ape.CurrentCount = entry->CurrentCount.load();
    const int64_t heartbeat = entry->LastHeartbeatAt.load();
    if (heartbeat != 0) {
      ape.HeartbeatAt = timeutil::FormatDateTime(
          std::chrono::system_clock::time_point(std::chrono::seconds(heartbeat)));
      if (view.NowUnix() - heartbeat < gat1400::Core::kOnlineSeconds) {
        ape.IsOnline = gat1400::kOnline;
      }
    }
  }
  if (up_id.empty()) return;
  if (auto link = view.cascades.Load(up_id)) {
    const std::string key = gat1400::VirtualAPEKey(link->Record.VirtualGroupID, ape.ApeID);
    if (auto virtual_id = view.VirtualAPE.Load(key)) ape.ApeID = virtual_id->VirtualAPEID;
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
  in.UserId = in.ApeID;
  auto dev = core_.Create(in);
  if (dev) AnnounceDevice(*uc_.GAT1400, kDeviceAdded, in);
  Reply(c, dev);
}

void Device::update(web::Context& c) const {
  device::APEObject in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  in.UserId = c.Param("id");
  web::Validator v;
  v.Check(!in.ApeID.empty(), "username", "用户名不能为空");
  v.Check(!in.Password.empty(), "password", device::kMsgPasswordEmpty);
  if (auto err = v.Result()) return web::Fail(c, *err);
  auto dev = core_.Update(in);
  if (dev) AnnounceDevice(*uc_.GAT1400, kDeviceEdited, in);
  Reply(c, dev);
}

void Device::del(web::Context& c) const {
  const std::string id = TrimSpace(c.Param("id"));
  if (id.empty()) return web::Fail(c, web::ErrBadRequest.Msg("id 不能为空"));
  auto dev = core_.Delete(id);
  if (!dev) return web::Fail(c, dev.error());
  if (dev->ID.empty()) return web::Fail(c, web::ErrBadRequest.Msg("设备不存在"));
  gat1400::Core& view = *uc_.GAT1400;
  view.Devices.Delete(id);
  // The device is gone already; stale sharing rows are reported, not rolled back.
  if (auto st = core_.DelRestrictByDeviceID(id); !st) return web::Fail(c, st.error());
  // As its rows, so its sharing entries: a device later created with the same ID starts
  // unshared.
  DropShareInfo(view, [&id](const gat1400::ShareInfo& e) { return e.APEID == id; });
  device::APEObject gone;
  gone.ApeID = id;
  AnnounceDevice(view, kDeviceDeleted, std::move(gone));
  web::Success(c, WithoutPassword(*dev));
}

void Device::limit(web::Context& c) const {
  LimitInput in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  const std::string id = c.Param("id");
  auto dev = core_.UpdateMaxCount(id, in.MaxCount);
  // Applied at once to the admission of a registered device.
  if (dev) {
    if (auto entry = uc_.GAT1400->Devices.Load(id)) entry->MaxCount.store(in.MaxCount);
  }
  Reply(c, dev);
}

void Device::findAPEs(web::Context& c) const {
  auto in = BindFindInput(c);
  if (!in) return web::Fail(c, web::ErrBadRequest.With({in.error().text()}));
  in->UpID = c.GetHeader("User-Identify");
  auto page = core_.FindAPEs(*in);
  if (!page) return web::Fail(c, page.error());
  device::APEList out;
  for (auto& ape : page->items) {
    ape.Password.clear();
    AddLiveState(*uc_.GAT1400, in->UpID, ape);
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
