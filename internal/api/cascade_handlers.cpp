// The upper-platform and sharing handlers of the device handler record.
#include <chrono>
#include <optional>

#include "internal/api/device_handlers.h"
#include "internal/api/device_reply.h"
#include "pkg/fn/split.h"
#include "pkg/web/bind.h"
#include "pkg/web/validator.h"

namespace morvane::api {
namespace {

// The body of an upper platform's device list; absent or null stays empty.
struct CascadeDevicesInput {
#define MORVANE_API_CASCADE_DEVICES_FIELDS(F, E) \
  F(std::optional<std::vector<std::string>>, DeviceIDs, .Key("device_ids"))
  MORVANE_FIELDS(CascadeDevicesInput, MORVANE_API_CASCADE_DEVICES_FIELDS)
#undef MORVANE_API_CASCADE_DEVICES_FIELDS
};

// The field checks of upper-platform creation and edit.
std::optional<web::Error> CheckCascade(const device::CascadeLink& in) {
  web::Validator v;
  v.Check(!in.ID.empty(), "id", "上级平台 id 不能为空");
  v.Check(!in.Username.empty(), "username", "上级视图库名称不能为空");
  v.Check(!in.Password.empty(), "password", "上级视图库密码不能为空");
  v.Check(!in.IP.empty(), "ip", "上级 ip 不能为空");
  v.Check(in.Port > 0, "port", "上级端口不能为空");
  return v.Result();
}

// Unix seconds as local "2006-01-02 15:04:05"; 0 is the local time of the epoch.
std::string LocalTimeText(int64_t unix_seconds) {
  return timeutil::Time(std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds)))
      .Format();
}

// A list line: the row, its password emptied, and the state of its link: "OK" while
// registered, else the last failure. Without a link entry the state is that of an empty one:
// no status, both times 0.
device::CascadeOutput ToOutput(const gat1400::Federation& federation, const device::Cascade& row) {
  device::CascadeOutput out;
  static_cast<device::Cascade&>(out) = WithoutPassword(row);
  int64_t heartbeat = 0;
  int64_t registered = 0;
  if (auto link = federation.GetCascade(row.ID)) {
    out.Status = link->Registered ? "OK" : link->Status;
    heartbeat = link->LastHeartbeatAt;
    registered = link->LastRegisteredAt;
  }
  out.HeartbeatAt = LocalTimeText(heartbeat);
  out.RegisterAt = LocalTimeText(registered);
  return out;
}

}  // namespace

void Device::addCascade(web::Context& c) const {
  device::CascadeInput in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  if (auto err = CheckCascade(in.Link)) return web::Fail(c, *err);
  auto row = admin_.AddCascade(in.Link);
  if (!row) return web::Fail(c, row.error());
  web::Success(c, WithoutPassword(*row));
}

void Device::updateCascadeDevice(web::Context& c) const {
  CascadeDevicesInput in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  auto row = admin_.UpdateCascadeDevices(c.Param("id"), in.DeviceIDs);
  if (!row) return web::Fail(c, row.error());
  web::Success(c, WithoutPassword(*row));
}

void Device::updateCascade(web::Context& c) const {
  device::CascadeInput in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  in.Link.ID = c.Param("id");
  if (auto err = CheckCascade(in.Link)) return web::Fail(c, *err);
  auto row = admin_.UpdateCascade(in.Link);
  if (!row) return web::Fail(c, row.error());
  web::Success(c, WithoutPassword(*row));
}

void Device::delCascade(web::Context& c) const {
  auto row = admin_.DeleteCascade(TrimSpace(c.Param("id")));
  if (!row) return web::Fail(c, row.error());
  web::Success(c, WithoutPassword(*row));
}

void Device::findCascades(web::Context& c) const {
  auto in = web::BindPagerFilter(c);
  if (!in) return web::Fail(c, web::ErrBadRequest.With({in.error().text()}));
  auto page = core_.FindCascade(*in);
  if (!page) return web::Fail(c, page.error());
  std::vector<device::CascadeOutput> items;
  for (const auto& row : page->first) items.push_back(ToOutput(federation_, row));
  web::SuccessPage(c, page->second, items);
}

void Device::editShare(web::Context& c) const {
  device::EditShareInfoInput in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  in.Platform = c.Param("id");
  if (auto st = admin_.EditShare(in); !st) return web::Fail(c, st.error());
  web::Success(c, in);
}

void Device::findShareList(web::Context& c) const {
  auto pager = web::BindPagerFilter(c);
  if (!pager) return web::Fail(c, web::ErrBadRequest.With({pager.error().text()}));
  auto rows = core_.FindShareByPlatform({*pager, c.Param("id")});
  if (!rows) return web::Fail(c, rows.error());
  SuccessList(c, *rows);
}

void Device::delShareInfo(web::Context& c) const {
  device::DelShareInfoInput in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  auto rows = admin_.DeleteShares(fn::Split(in.ID, ','));
  if (!rows) return web::Fail(c, rows.error());
  SuccessList(c, *rows);
}

void RegisterCascadeRoutes(web::RouterGroup& engine, std::shared_ptr<const Device> h,
                           const web::HandlerFunc& token, const web::HeadGate& token_gate) {
  engine.POST("/cascades", token, [h](web::Context& c) { h->addCascade(c); });
  engine.PUT("/cascades/:id/devices", token, [h](web::Context& c) { h->updateCascadeDevice(c); });
  engine.PUT("/cascades/:id", token, [h](web::Context& c) { h->updateCascade(c); });
  engine.DELETE("/cascades/:id", token, [h](web::Context& c) { h->delCascade(c); });
  engine.GET("/cascades", token, [h](web::Context& c) { h->findCascades(c); });
  engine.POST("/cascades/:id/share", token, [h](web::Context& c) { h->editShare(c); });
  engine.GET("/cascades/:id/share", token, [h](web::Context& c) { h->findShareList(c); });
  engine.DELETE("/cascades/share/", token, [h](web::Context& c) { h->delShareInfo(c); });
  // Device lists of a city's cameras: 1 MB holds about 45,000 IDs, these take a few hundred
  // thousand; a stranger is refused before the body is read.
  engine.LimitBody("POST", "/cascades/:id/share", {kMaxDeviceListBytes, token_gate});
  engine.LimitBody("PUT", "/cascades/:id/devices", {kMaxDeviceListBytes, token_gate});
  engine.LimitBody("DELETE", "/cascades/share/", {kMaxDeviceListBytes, token_gate});
}

}  // namespace morvane::api
