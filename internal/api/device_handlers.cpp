#include "internal/api/device_handlers.h"

#include "internal/api/device_reply.h"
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
  auto filter = page::BindFilter(c);
  if (!filter) return Unexpected(filter.error());
  device::FindInput in;
  in.Filter = *filter;
  in.ApeID = c.Query("ApeID");
  in.Value = c.Query("value");
  in.IDs = c.Query("ids");
  in.UpID = c.Query("UpID");
  return in;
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
  Reply(c, core_.Create(in));
}

void Device::update(web::Context& c) const {
  device::APEObject in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  in.UserId = c.Param("id");
  web::Validator v;
  v.Check(!in.ApeID.empty(), "username", "用户名不能为空");
  v.Check(!in.Password.empty(), "password", device::kMsgPasswordEmpty);
  if (auto err = v.Result()) return web::Fail(c, *err);
  Reply(c, core_.Update(in));
}

void Device::del(web::Context& c) const {
  const std::string id = TrimSpace(c.Param("id"));
  if (id.empty()) return web::Fail(c, web::ErrBadRequest.Msg("id 不能为空"));
  auto dev = core_.Delete(id);
  if (!dev) return web::Fail(c, dev.error());
  if (dev->ID.empty()) return web::Fail(c, web::ErrBadRequest.Msg("设备不存在"));
  // The device is gone already; stale sharing rows are reported, not rolled back.
  if (auto st = core_.DelRestrictByDeviceID(id); !st) return web::Fail(c, st.error());
  web::Success(c, WithoutPassword(*dev));
}

void Device::limit(web::Context& c) const {
  LimitInput in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  Reply(c, core_.UpdateMaxCount(c.Param("id"), in.MaxCount));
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
    ape.IsOnline = "2";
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
