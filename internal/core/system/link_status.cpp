/*
 * Builds one report from lists, run-time heartbeats and counting queries. Collect takes the time
 * once, then fills the groups in turn and stops at the first failure. The page of upper platforms
 * is fetched once and serves both the cascade group and the notification sum.
 */
#include "internal/core/system/link_status.h"

#include <algorithm>
#include <span>

#include "internal/core/device/link_online.h"

namespace morvane::system {
namespace {

// Passes a value through and turns a store error into a kit error that names the call, so callers
// only need to check and forward.
template <class T>
web::KitResult<T> StoreFailed(const Result<T>& r, std::string_view call) {
  if (r) return *r;
  return web::KitFailure(web::ErrStore.Withf("err:{},{}", r.error().text(), call));
}

// The first `limit` entries of a page.
std::span<const std::string> Head(const IDPage& page, int64_t limit) {
  const auto n = std::min<size_t>(page.ids.size(), static_cast<size_t>(limit));
  return {page.ids.data(), n};
}

}  // namespace

// A missing heartbeat means offline.
bool LinkStatus::Online(std::optional<int64_t> heartbeat, int64_t now) const {
  return heartbeat && device::LinkOnline(*heartbeat, now);
}

web::KitResult<LinkStatusReport> LinkStatus::Collect() const {
  // Devices and lower platforms are both judged against this one moment, however long the queries
  // take.
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
  LinkStatusReport report;
  auto devices = Devices(now);
  if (!devices) return web::KitFailure(devices.error());
  report.Devices = *devices;

  // Fetched with the larger limit because Notifications needs it. With 1200 platforms, Count is
  // 1200, the online loop looks at the first 999, and the notification sum covers all 1200.
  auto upper = sources_->UpperPlatforms(kNotificationPage);
  if (!upper) return web::KitFailure(upper.error());
  report.Cascade.Count = upper->total;
  for (const auto& id : Head(*upper, kOnlinePage)) {
    if (sources_->UpperRegistered(id)) ++report.Cascade.OnlineCount;
  }

  auto lower = LowerPlatforms(now);
  if (!lower) return web::KitFailure(lower.error());
  report.Platform = *lower;

  auto received =
      StoreFailed(store_->CountReceivedNotifications(), "c.store.CountReceivedNotifications()");
  if (!received) return web::KitFailure(received.error());
  report.Subscription = *received;

  auto sent = Notifications(*upper);
  if (!sent) return web::KitFailure(sent.error());
  report.Notifications = *sent;
  return report;
}

web::KitResult<LinkGroup> LinkStatus::Devices(int64_t now) const {
  auto ids = sources_->DeviceIDs();
  if (!ids) return web::KitFailure(ids.error());
  LinkGroup group;
  group.Count = static_cast<int64_t>(ids->size());
  for (const auto& id : *ids) {
    if (Online(sources_->DeviceHeartbeat(id), now)) ++group.OnlineCount;
  }
  return group;
}

web::KitResult<LinkGroup> LinkStatus::LowerPlatforms(int64_t now) const {
  auto page = sources_->LowerPlatforms(kOnlinePage);
  if (!page) return web::KitFailure(page.error());
  LinkGroup group;
  // The total comes from the source and may exceed the IDs in the page, so Count can be larger
  // than the number of platforms checked below.
  group.Count = page->total;
  for (const auto& id : Head(*page, kOnlinePage)) {
    if (Online(sources_->LowerHeartbeat(id), now)) ++group.OnlineCount;
  }
  return group;
}

web::KitResult<int64_t> LinkStatus::Notifications(const IDPage& upper) const {
  int64_t sum = 0;
  for (const auto& id : Head(upper, kNotificationPage)) {
    auto subscriptions =
        StoreFailed(store_->CountSubscriptionsFrom(id), "c.store.CountSubscriptionsFrom(id)");
    if (!subscriptions) return web::KitFailure(subscriptions.error());
    // A platform with no subscriptions now adds nothing, even if records sent to it exist, and its
    // second query is saved.
    if (*subscriptions == 0) continue;
    auto records = StoreFailed(store_->CountNotificationRecordsTo(id),
                               "c.store.CountNotificationRecordsTo(id)");
    if (!records) return web::KitFailure(records.error());
    sum += *records;
  }
  return sum;
}

}  // namespace morvane::system
