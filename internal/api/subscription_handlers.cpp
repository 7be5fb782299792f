/*
 * Turns subscription and notification requests into federation calls and the results into replies.
 * A handler that reads a body or a bound query returns at the first part that cannot be read, so
 * the federation gets only input that was bound in full. For subscriptions the sender's ID travels
 * with the call, because it decides whose entries are touched. Changes are answered through
 * AnswerStatusList, lists with a total and one page of rows.
 */
#include "internal/api/subscription_handlers.h"

#include <utility>

#include "internal/api/admission.h"
#include "pkg/fn/split.h"
#include "pkg/web/bind.h"
#include "pkg/web/json_error.h"

namespace morvane::api {
namespace {

using gat1400::ResponseStatusListOutput;

// Answers ErrBadRequest with the decoding text when there is one; true when it answered.
bool FailBinding(web::Context& c, const std::optional<std::string>& text) {
  // No text means that the binding worked, so the caller goes on; after true it must return, as
  // the reply is already written.
  if (!text) return false;
  web::Fail(c, web::ErrBadRequest.With({*text}));
  return true;
}

void AnswerStatusList(web::Context& c, ResponseStatusListOutput out) {
  // The entries get the path of the request here, so the federation need not know which route was
  // called.
  for (auto& entry : out.ResponseStatusListObject.ResponseStatusObject) entry.RequestURL = c.Path();
  web::Success(c, out);
}

}  // namespace

void Subscriptions::addSubscribes(web::Context& c) const {
  const std::string sender = c.GetHeader("User-Identify");
  gat1400::SubscribeList list;
  if (FailBinding(c, web::HanddleJSONErr(web::BindJSON(c, list)))) return;
  const auto& objects = list.SubscribeListObject.SubscribeObject;
  AnswerStatusList(c, federation_.PlaceSubscribes(objects, sender));
}

void Subscriptions::findSubscribes(web::Context& c) const {
  gat1400::FindSubscribesInput in;
  if (FailBinding(c, web::HanddleJSONErr(web::BindQuery(c, in)))) return;
  auto filter = web::BindFilter(c);
  // A failed filter is turned into a Status so that FailBinding treats it like a failed query;
  // past this line the filter holds a value and may be dereferenced.
  if (FailBinding(c, web::HanddleJSONErr(filter ? Status{} : Unexpected(filter.error())))) return;
  // The pair holds the rows of the page first and the total second: with two matches and
  // PageRecordNum=1 the total is still 2.
  auto found = federation_.FindSubscribesAs(c.GetHeader("User-Identify"), in.UpID, *filter);
  if (!found) {
    log_.Error("FindSubscribes", {{"err", found.error().text()}});
    return web::Fail(c, web::ErrBadRequest.With({found.error().text()}));
  }
  gat1400::SubscribeListObject out;
  out.TotalNum = found->second;
  out.SubscribeObject = std::move(found->first);
  web::Success(c, out);
}

void Subscriptions::delSubscribes(web::Context& c) const {
  ResponseStatusListOutput out;
  // One status comes back per listed ID: "S1,S9" gives two, and an absent IDList gives one with an
  // empty Id.
  out.ResponseStatusListObject.ResponseStatusObject =
      federation_.DelSubscribesAs(c.GetHeader("User-Identify"), fn::Split(c.Query("IDList"), ','));
  AnswerStatusList(c, std::move(out));
}

void Subscriptions::notifications(web::Context& c) const {
  // The objects in notifications are cameras' objects, read with their quirks as uploads are.
  gat1400::SubscribeNotificationList list;
  if (FailBinding(c, web::HanddleJSONErr(web::BindJSON(c, list, {.lenient_scalars = true})))) {
    return;
  }
  // The sender is passed along because a queued entry carries it as FormID.
  auto out = federation_.ReceiveNotifications(
      list.SubscribeNotificationListObject.SubscribeNotificationObject, AdmittedSender(c));
  AnswerStatusList(c, std::move(out));
}

void Subscriptions::findNotificationRecords(web::Context& c) const {
  gat1400::FindNotificationRecordInput in;
  if (FailBinding(c, web::HanddleJSONErr(web::BindQuery(c, in)))) return;
  auto filter = web::BindFilter(c);
  if (FailBinding(c, web::HanddleJSONErr(filter ? Status{} : Unexpected(filter.error())))) return;
  auto found = federation_.FindNotificationRecords(in, *filter);
  // Unlike in findSubscribes, the error is answered as it came, without a log line or a wrapping
  // ErrBadRequest.
  if (!found) return web::Fail(c, found.error());
  web::SuccessPage(c, found->second, found->first);
}

void RegisterSubscriptionRoutes(web::RouterGroup& engine, std::shared_ptr<const Subscriptions> h,
                                const SubscriptionGuards& g) {
  // The outer lambda borrows h, which lasts as long as this function; the inner one copies the
  // shared pointer, so the routes keep the handler record alive afterwards.
  auto bind = [&h](void (Subscriptions::*handler)(web::Context&) const) {
    return [h, handler](web::Context& c) { (*h.*handler)(c); };
  };
  auto& viid = engine.Group("/VIID");
  viid.POST("/Subscribes", g.check_login_or_cascade, bind(&Subscriptions::addSubscribes));
  viid.GET("/Subscribes", g.check_login_or_cascade, bind(&Subscriptions::findSubscribes));
  viid.PUT("/Subscribes", g.check_login_or_cascade, bind(&Subscriptions::addSubscribes));
  viid.DELETE("/Subscribes", g.check_login_or_cascade, bind(&Subscriptions::delSubscribes));
  viid.POST("/SubscribeNotifications", g.check_register, bind(&Subscriptions::notifications));
  engine.GET("/notifications", g.token, bind(&Subscriptions::findNotificationRecords));
}

}  // namespace morvane::api
