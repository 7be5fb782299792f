// The console's endpoints for lower platforms: their rows, restriction lists and device
// lists, the subscriptions and dispositions sent down to them and the notifications they sent
// up.
//
// Each handler binds its input, calls one operation of the lower-platform area and answers;
// passwords never leave in these replies (platform rows, the echoed input and relayed device
// lists are sent with them empty).
//
// Thread-safety: the handler record is built once at set-up and then only read; handlers run
// on any request thread.
#pragma once

#include <memory>

#include "internal/core/gat1400/platforms/lower_platforms.h"
#include "pkg/web/context.h"
#include "pkg/web/engine.h"

namespace morvane::api {

class Platforms {
 public:
  explicit Platforms(const gat1400::LowerPlatforms& core) : core_(core) {}

  void addPlatform(web::Context& c) const;
  void updatePlatform(web::Context& c) const;
  void restrict(web::Context& c) const;
  void findSubPlatform(web::Context& c) const;
  void delSubPlatform(web::Context& c) const;
  void findSubPlatformAPEs(web::Context& c) const;
  void syncSubPlatformDevice(web::Context& c) const;
  void platformSubscribe(web::Context& c) const;
  void findPlatformSubscribe(web::Context& c) const;
  void delPlatformSubscribe(web::Context& c) const;
  void findSubscribeNotifications(web::Context& c) const;
  void delSubscribeNotifications(web::Context& c) const;
  void platformDispositions(web::Context& c) const;
  void findPlatformDispositions(web::Context& c) const;

 private:
  const gat1400::LowerPlatforms& core_;
};

// Every lower-platform route behind `token`: "/platforms" (POST, GET), "/platforms/:id" (PUT,
// DELETE), PUT "/platforms/:id/restrict", GET "/platforms/:id/devices", GET
// "/platforms/:id/sync/devices", "/platforms/:id/subscribes" (POST, GET), DELETE
// "/platforms/subscribes/:id", GET "/subscribes/:id/notifications", DELETE
// "/subscribes/notifications/:id", "/dispositions" (POST, GET).
void RegisterPlatformRoutes(web::RouterGroup& engine, std::shared_ptr<const Platforms> h,
                            const web::HandlerFunc& token);

}  // namespace morvane::api
