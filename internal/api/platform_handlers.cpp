/*
 * Serves the lower-platform routes by binding the request, checking it, calling one operation of
 * the core and writing one reply. The helpers that bind a query, a pager or a route ID send the
 * error reply themselves, so a handler that gets a false or empty result must return without
 * writing again. Failures of the core are passed on as they come. Rows and inputs that carry a
 * platform or device password go through the WithoutPassword functions on the way out.
 * RegisterPlatformRoutes ties each handler to its path behind the token check.
 */
#include "internal/api/platform_handlers.h"

#include <string>
#include <vector>

#include "internal/api/device_reply.h"
#include "pkg/web/bind.h"
#include "pkg/web/validator.h"

namespace morvane::api {
namespace {

constexpr std::string_view kMsgIDMismatch = "用户名和ID不一致";
constexpr std::string_view kMsgBadPort = "端口号不规范";
constexpr std::string_view kMsgEmptyParam = "请求参数为空";
constexpr std::string_view kMsgCancelInSubscribe = "订阅时,不能有取消订阅信息";
constexpr std::string_view kMsgNoReceiveAddr = "接收通知地址不能为空";

// The body of a restriction update and its reply.
struct RestrictBody {
#define MORVANE_API_RESTRICT_BODY_FIELDS(F, E) \
  F(std::vector<std::string>, CascadeIDs, .Key("cascade_ids"))
  MORVANE_FIELDS(RestrictBody, MORVANE_API_RESTRICT_BODY_FIELDS)
#undef MORVANE_API_RESTRICT_BODY_FIELDS
};

// The reply of a deletion by ID.
struct IDReply {
#define MORVANE_API_ID_REPLY_FIELDS(F, E) F(std::string, ID, .Key("id"))
  MORVANE_FIELDS(IDReply, MORVANE_API_ID_REPLY_FIELDS)
#undef MORVANE_API_ID_REPLY_FIELDS
};

// The wording of the field checks, which differs between creation and edit.
struct PlatformChecks {
  std::string_view id_message;
  std::string_view name_field;
};
// A missing name is reported under "NameID" on creation and under "Name" on edit, and the text for
// a missing platform ID differs too.
constexpr PlatformChecks kAddChecks{"下级视图库ID", "NameID"};
constexpr PlatformChecks kUpdateChecks{"下级视图库ID不能为空", "Name"};

// The checks of a platform body against the ID that names it; nothing when it passes.
std::optional<web::Error> CheckPlatform(const gat1400::AddPlatformInput& in, std::string_view id,
                                        const PlatformChecks& words) {
  web::Validator v;
  v.Check(!in.PlatformID.empty(), "PlatformID", words.id_message);
  v.Check(!in.Name.empty(), words.name_field, "名称不能为空");
  v.Check(!in.UserName.empty(), "UserName", "用户名不能为空");
  v.Check(!in.Password.empty(), "Password", "接入密码不能为空");
  v.Check(in.RemotePort != 0, "RemotePort", "下级视图端口不能为空");
  // Empty fields are reported before the two rules below, so a body without a user name gets the
  // field error and not the ID mismatch.
  if (auto err = v.Result()) return err;
  // The platform signs in under its own ID, so both must be the same text; "A1" with user name
  // "a1" is refused.
  if (id != in.UserName) return web::ErrBadRequest.Msg(std::string(kMsgIDMismatch));
  // Zero was refused above as a missing port, so this line catches the negative ones, such as -1.
  if (in.RemotePort < 0) return web::ErrBadRequest.Msg(std::string(kMsgBadPort));
  return std::nullopt;
}

// Takes its argument by value: a caller that passes an lvalue keeps its password, and one that
// moves a row in avoids the copy.
gat1400::AddPlatformInput WithoutPassword(gat1400::AddPlatformInput in) {
  in.Password.clear();
  return in;
}
gat1400::SubPlatform WithoutPassword(gat1400::SubPlatform row) {
  row.Password.clear();
  return row;
}
device::APEList WithoutPasswords(device::APEList list) {
  // Iterates by reference, since blanking a copy of each device would leave the passwords in the
  // list.
  for (auto& ape : list.APEListObject.APEObject) ape.Password.clear();
  return list;
}

// Binds a query record; answers ErrBadRequest and returns false when a value does not parse.
template <class T>
bool BindQueryOrFail(web::Context& c, T& in) {
  if (auto st = web::BindQuery(c, in); !st) {
    web::Fail(c, web::ErrBadRequest.With({st.error().text()}));
    return false;
  }
  return true;
}

// Returns nullopt only after the error reply has been sent.
std::optional<page::PagerFilter> PagerOrFail(web::Context& c) {
  auto pager = web::BindPagerFilter(c);
  if (!pager) {
    web::Fail(c, web::ErrBadRequest.With({pager.error().text()}));
    return std::nullopt;
  }
  return *pager;
}

// A route ID that must not be blank; answers "请求参数为空" and returns nullopt when it is.
std::optional<std::string> RequiredID(web::Context& c) {
  // Trimming comes before the test, so an ID made only of spaces counts as blank; callers get the
  // trimmed text.
  std::string id = TrimSpace(c.Param("id"));
  if (id.empty()) {
    web::Fail(c, web::ErrBadRequest.Msg(std::string(kMsgEmptyParam)));
    return std::nullopt;
  }
  return id;
}

bool HasCancellation(const gat1400::SubscribeObject& sub) {
  return !sub.SubscribeCancelOrg.empty() && !sub.SubscribeCancelPerson.empty() &&
         !sub.CancelTime.empty() && !sub.CancelReason.empty();
}

}  // namespace

// The body names its own platform, so its PlatformID is also the ID that the user name must equal.
// The core gets the input with its password, and the reply is a blanked copy.
void Platforms::addPlatform(web::Context& c) const {
  gat1400::AddPlatformInput in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  if (auto err = CheckPlatform(in, in.PlatformID, kAddChecks)) return web::Fail(c, *err);
  if (auto st = core_.AddPlatform(in); !st) return web::Fail(c, st.error());
  web::Success(c, WithoutPassword(in));
}

void Platforms::updatePlatform(web::Context& c) const {
  gat1400::AddPlatformInput in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  // The ID in the path replaces the one in the body before the checks run, so the body may leave
  // it out. With path ID "A1", a body holding PlatformID "B2" and UserName "A1" passes and the
  // update goes to A1.
  in.PlatformID = TrimSpace(c.Param("id"));
  if (auto err = CheckPlatform(in, in.PlatformID, kUpdateChecks)) return web::Fail(c, *err);
  if (auto st = core_.UpdatePlatform(in); !st) return web::Fail(c, st.error());
  web::Success(c, WithoutPassword(in));
}

// Passes the list of cascade IDs to the core under the platform's route ID and, on success, echoes
// the list as it was bound.
void Platforms::restrict(web::Context& c) const {
  RestrictBody in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  if (auto st = core_.UpdatePlatformRestrict(c.Param("id"), in.CascadeIDs); !st) {
    return web::Fail(c, st.error());
  }
  web::Success(c, in);
}

void Platforms::findSubPlatform(web::Context& c) const {
  gat1400::FindPlatformInput in;
  if (!BindQueryOrFail(c, in)) return;
  // The same query is read twice, once into the search fields and once into the general filter; a
  // value that fails in either reading ends in ErrBadRequest.
  auto filter = web::BindFilter(c);
  if (!filter) return web::Fail(c, web::ErrBadRequest.With({filter.error().text()}));
  auto found = core_.FindSubPlatform(in, *filter);
  if (!found) return web::Fail(c, found.error());
  std::vector<gat1400::SubPlatform> items;
  // Each row is moved out of the result and blanked before it joins the reply. The total sent with
  // the page is the core's own number, not the size of this vector.
  for (auto& row : found->first) items.push_back(WithoutPassword(std::move(row)));
  web::SuccessPage(c, found->second, items);
}

void Platforms::delSubPlatform(web::Context& c) const {
  auto id = RequiredID(c);
  if (!id) return;
  // The core hands back a row on success, and that row, without its password, is the reply.
  auto row = core_.DelSubPlatform(*id);
  if (!row) return web::Fail(c, row.error());
  web::Success(c, WithoutPassword(std::move(*row)));
}

// Takes the same input as syncSubPlatformDevice and differs from it only in the core operation
// called, GetPlatformDevices here and SyncPlatformDevices there.
void Platforms::findSubPlatformAPEs(web::Context& c) const {
  gat1400::FindSubPlatformAPEsInput in;
  if (!BindQueryOrFail(c, in)) return;
  auto list = core_.GetPlatformDevices(TrimSpace(c.Param("id")), in);
  if (!list) return web::Fail(c, list.error());
  web::Success(c, WithoutPasswords(std::move(*list)));
}

void Platforms::syncSubPlatformDevice(web::Context& c) const {
  gat1400::FindSubPlatformAPEsInput in;
  if (!BindQueryOrFail(c, in)) return;
  // Although the route is a GET, it calls the core's sync operation and not the plain device
  // query.
  auto list = core_.SyncPlatformDevices(TrimSpace(c.Param("id")), in);
  if (!list) return web::Fail(c, list.error());
  web::Success(c, WithoutPasswords(std::move(*list)));
}

void Platforms::platformSubscribe(web::Context& c) const {
  gat1400::SubscribeObject sub;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, sub)))) return;
  const std::string id = TrimSpace(c.Param("id"));
  // Only OperateType 0 is tested for cancellation details; with another value those fields go on
  // to the core.
  if (sub.OperateType == 0 && HasCancellation(sub)) {
    return web::Fail(c, web::ErrBadRequest.Msg(std::string(kMsgCancelInSubscribe)));
  }
  if (sub.ReceiveAddr.empty()) {
    return web::Fail(c, web::ErrBadRequest.Msg(std::string(kMsgNoReceiveAddr)));
  }
  // A subscription that names no resource is given the platform's own ID: a request to
  // "/platforms/A1/subscribes" with an empty ResourceURI is sent on with "A1".
  if (sub.ResourceURI.empty()) sub.ResourceURI = id;
  // The route ID is held in its own string, apart from the body, so moving the body away leaves it
  // valid.
  auto sent = core_.AddPlatformSubscribe(id, std::move(sub));
  if (!sent) return web::Fail(c, sent.error());
  web::Success(c, *sent);
}

void Platforms::findPlatformSubscribe(web::Context& c) const {
  auto pager = PagerOrFail(c);
  if (!pager) return;
  auto page = core_.FindPlatformSubscribeByPlatformID(TrimSpace(c.Param("id")), *pager);
  if (!page) return web::Fail(c, page.error());
  // The core returns the rows first and the total second, while SuccessPage takes the total first.
  web::SuccessPage(c, page->second, page->first);
}

void Platforms::delPlatformSubscribe(web::Context& c) const {
  auto id = RequiredID(c);
  if (!id) return;
  if (auto st = core_.DelPlatformSubscribe(*id); !st) return web::Fail(c, st.error());
  // No row comes back from this deletion, so the reply holds just the trimmed ID.
  web::Success(c, IDReply{*id});
}

void Platforms::findSubscribeNotifications(web::Context& c) const {
  auto pager = PagerOrFail(c);
  if (!pager) return;
  // The route ID is a subscription's here, not a platform's.
  auto page = core_.FindSubscribeNotifications(TrimSpace(c.Param("id")), *pager);
  if (!page) return web::Fail(c, page.error());
  web::SuccessPage(c, page->second, page->first);
}

void Platforms::delSubscribeNotifications(web::Context& c) const {
  auto id = RequiredID(c);
  if (!id) return;
  if (auto st = core_.DelSubscribeNotificationByID(*id); !st) return web::Fail(c, st.error());
  web::Success(c, IDReply{*id});
}

void Platforms::platformDispositions(web::Context& c) const {
  gat1400::PlatformDispositionsInput in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  auto id = core_.PlatformDispositions(in);
  if (!id) return web::Fail(c, id.error());
  // The body as received, with the ID it was given when it had none.
  in.DispositionObject.DispositionID = *id;
  web::Success(c, in);
}

void Platforms::findPlatformDispositions(web::Context& c) const {
  auto pager = PagerOrFail(c);
  if (!pager) return;
  // This route has no ID segment, so the platform is taken from the query string.
  auto page = core_.FindPlatformDispositions(c.Query("PlatformID"), *pager);
  if (!page) return web::Fail(c, page.error());
  web::SuccessPage(c, page->second, page->first);
}

void RegisterPlatformRoutes(web::RouterGroup& engine, std::shared_ptr<const Platforms> h,
                            const web::HandlerFunc& token) {
  // Each route's closure holds its own copy of the shared pointer, so the handler record lives as
  // long as any route that calls it. The record itself only refers to the LowerPlatforms object,
  // which must therefore outlive the engine.
  auto bind = [h](void (Platforms::*handler)(web::Context&) const) {
    return [h, handler](web::Context& c) { ((*h).*handler)(c); };
  };
  engine.POST("/platforms", token, bind(&Platforms::addPlatform));
  engine.GET("/platforms", token, bind(&Platforms::findSubPlatform));
  engine.PUT("/platforms/:id", token, bind(&Platforms::updatePlatform));
  engine.DELETE("/platforms/:id", token, bind(&Platforms::delSubPlatform));
  engine.PUT("/platforms/:id/restrict", token, bind(&Platforms::restrict));
  engine.GET("/platforms/:id/devices", token, bind(&Platforms::findSubPlatformAPEs));
  engine.GET("/platforms/:id/sync/devices", token, bind(&Platforms::syncSubPlatformDevice));
  engine.POST("/platforms/:id/subscribes", token, bind(&Platforms::platformSubscribe));
  engine.GET("/platforms/:id/subscribes", token, bind(&Platforms::findPlatformSubscribe));
  // The ID names a subscription here, whereas in the two "/platforms/:id/subscribes" routes above
  // it names a platform.
  engine.DELETE("/platforms/subscribes/:id", token, bind(&Platforms::delPlatformSubscribe));
  engine.GET("/subscribes/:id/notifications", token, bind(&Platforms::findSubscribeNotifications));
  engine.DELETE("/subscribes/notifications/:id", token,
                bind(&Platforms::delSubscribeNotifications));
  engine.POST("/dispositions", token, bind(&Platforms::platformDispositions));
  engine.GET("/dispositions", token, bind(&Platforms::findPlatformDispositions));
}

}  // namespace morvane::api
