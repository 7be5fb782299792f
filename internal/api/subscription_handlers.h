// The standard's subscription and notification endpoints and the console's list of
// notification records.
//
//   POST|PUT /VIID/Subscribes   subscriptions of the sender ("User-Identify"; the console has
//                                none) -> status list; the sender's upper platform activates them
//   GET      /VIID/Subscribes   ?up_id=&paging -> {"TotalNum", "SubscribeObject": [...]}
//   DELETE   /VIID/Subscribes   ?IDList=a,b -> status list
// An upper platform lists, replaces and deletes only its own subscriptions (up_id is then its
// own ID); the console, without "User-Identify", sees and changes all of them.
//   POST     /VIID/SubscribeNotifications  notifications of a lower platform -> status list;
//                                each is filed and queued for forwarding upward
//   GET      /notifications     (console) ?up_id=&filters&paging -> {"total", "items"}
//
// Each handler binds the request, calls the federation and answers in the standard's
// shapes; a body or query that cannot be bound answers ErrBadRequest with the decoding text.
//
// Thread-safety: the handler record is read-only after construction and shared by every
// request thread; the federation keeps its own locking and must outlive it.
#pragma once

#include <memory>

#include "internal/core/gat1400/federation/federation.h"
#include "pkg/logger/logger.h"
#include "pkg/web/context.h"
#include "pkg/web/engine.h"

namespace morvane::api {

// The admission checks in front of the routes.
struct SubscriptionGuards {
  web::HandlerFunc token;                   // the console's bearer token
  web::HandlerFunc check_register;          // a registered device or lower platform
  web::HandlerFunc check_login_or_cascade;  // the console, or a linked upper platform
};

class Subscriptions {
 public:
  Subscriptions(gat1400::Federation& federation, logger::Logger log)
      : federation_(federation), log_(std::move(log)) {}

  void addSubscribes(web::Context& c) const;
  void findSubscribes(web::Context& c) const;
  void delSubscribes(web::Context& c) const;
  void notifications(web::Context& c) const;
  void findNotificationRecords(web::Context& c) const;

 private:
  gat1400::Federation& federation_;
  const logger::Logger log_;
};

// The four "/VIID/Subscribes" routes, "/VIID/SubscribeNotifications" and "/notifications".
void RegisterSubscriptionRoutes(web::RouterGroup& engine, std::shared_ptr<const Subscriptions> h,
                                const SubscriptionGuards& g);

}  // namespace morvane::api
