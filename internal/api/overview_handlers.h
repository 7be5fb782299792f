// The console's overview routes, each behind the bearer token:
//
//   GET "/system/statistics"    getStatistics  objects collected in a period, per kind
//   GET "/system/links/status"  getLinkStatus  devices and platforms online, notifications
//   GET "/system/devices"       getDevice      the number of stored devices
//
// They only read. Thread-safety: the handler record is built once at set-up and then only
// read; handlers run on any request thread.
#pragma once

#include <memory>

#include "internal/core/device/core.h"
#include "internal/core/gat1400/objects/objects.h"
#include "internal/core/system/link_status.h"
#include "pkg/web/context.h"
#include "pkg/web/engine.h"

namespace morvane::api {

class Overview {
 public:
  Overview(const gat1400::Objects& objects, const system::LinkStatus& links,
           const device::Core& devices)
      : objects_(objects), links_(links), devices_(devices) {}

  // Query "start" and "end" (Unix seconds; today when either is 0 or missing) and
  // "device_id"; a value that is not an integer is ErrBadRequest with the decoding text.
  // 200 with {"items": [{"tag", "title", "count"}, ...], "all": their sum}.
  void getStatistics(web::Context& c) const;
  // 200 with {"devices", "cascade", "platform": {"online_count", "count"}, "subscription",
  // "notifications"}, or the first failure's error reply.
  void getLinkStatus(web::Context& c) const;
  // 200 with {"total": the number of stored devices}.
  void getDevice(web::Context& c) const;

 private:
  const gat1400::Objects& objects_;
  const system::LinkStatus& links_;
  const device::Core& devices_;
};

// The three routes above, each behind `token`.
void RegisterOverviewRoutes(web::RouterGroup& router, std::shared_ptr<const Overview> h,
                            const web::HandlerFunc& token);

}  // namespace morvane::api
