// The link status of the console's overview: how many devices, upper platforms and lower
// platforms there are and how many of them are online, how many notifications lower platforms
// sent, and how many notifications went to upper platforms that subscribed.
//
// The rules live here; the figures come from the other areas through LinkSources (their
// tables and lists) and from Storer (counting queries). A device or lower platform is online
// by the rule that admission applies (device::LinkOnline: a last heartbeat at most 90 seconds
// before now, a heartbeat stamped in the future included). The online counts of upper and
// lower platforms cover the first 999 of each list only; a registered platform past them is
// not counted.
//
// Thread-safety: Collect may run on any thread at once. The tables it reads keep changing
// while it runs, so its counts are taken entry by entry, not at one instant.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/system/storer.h"
#include "pkg/meta/record.h"
#include "pkg/web/error.h"

namespace morvane::system {

// One link group: how many there are and how many of them are online.
struct LinkGroup {
#define MORVANE_SYSTEM_LINK_GROUP_FIELDS(F, E)  \
  F(int64_t, OnlineCount, .Key("online_count")) \
  F(int64_t, Count, .Key("count"))
  MORVANE_FIELDS(LinkGroup, MORVANE_SYSTEM_LINK_GROUP_FIELDS)
#undef MORVANE_SYSTEM_LINK_GROUP_FIELDS
};

struct LinkStatusReport {
#define MORVANE_SYSTEM_LINK_STATUS_FIELDS(F, E)  \
  F(LinkGroup, Devices, .Key("devices"))         \
  F(LinkGroup, Cascade, .Key("cascade"))         \
  F(LinkGroup, Platform, .Key("platform"))       \
  F(int64_t, Subscription, .Key("subscription")) \
  F(int64_t, Notifications, .Key("notifications"))
  MORVANE_FIELDS(LinkStatusReport, MORVANE_SYSTEM_LINK_STATUS_FIELDS)
#undef MORVANE_SYSTEM_LINK_STATUS_FIELDS
};

// The first IDs of a list and the number of all its rows.
struct IDPage {
  std::vector<std::string> ids;
  int64_t total = 0;
};

// What the link status reads from the areas that own devices and platforms. Failures are kit
// errors, answered as they are.
class LinkSources {
 public:
  virtual ~LinkSources() = default;
  // The IDs of every stored device.
  virtual web::KitResult<std::vector<std::string>> DeviceIDs() const = 0;
  // The Unix second of the device's last registration or keepalive (0 when it is out of
  // service); nullopt when the device has no run-time entry.
  virtual std::optional<int64_t> DeviceHeartbeat(std::string_view id) const = 0;
  // The first `limit` stored upper platforms, newest first, and their number.
  virtual web::KitResult<IDPage> UpperPlatforms(int64_t limit) const = 0;
  // Whether this server is registered with upper platform `id`; false without an entry.
  virtual bool UpperRegistered(std::string_view id) const = 0;
  // The first `limit` stored lower platforms and their number.
  virtual web::KitResult<IDPage> LowerPlatforms(int64_t limit) const = 0;
  // The Unix second of the lower platform's last registration or keepalive; nullopt when it
  // has no run-time entry.
  virtual std::optional<int64_t> LowerHeartbeat(std::string_view id) const = 0;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;

class LinkStatus {
 public:
  // How many upper and lower platforms the online counts look at.
  static constexpr int64_t kOnlinePage = 999;
  // How many upper platforms the notification figure looks at.
  static constexpr int64_t kNotificationPage = 10000;

  LinkStatus(std::shared_ptr<const LinkSources> sources, std::shared_ptr<Storer> store, Clock clock)
      : sources_(std::move(sources)), store_(std::move(store)), clock_(std::move(clock)) {}

  // The whole report, or the first failure (a source's error as it is, a store error as
  // ErrStore); no partial report.
  web::KitResult<LinkStatusReport> Collect() const;

 private:
  bool Online(std::optional<int64_t> heartbeat, int64_t now) const;
  web::KitResult<LinkGroup> Devices(int64_t now) const;
  web::KitResult<LinkGroup> LowerPlatforms(int64_t now) const;
  // The records sent to the upper platforms of `upper` that have at least one subscription.
  web::KitResult<int64_t> Notifications(const IDPage& upper) const;

  // Constant after construction.
  const std::shared_ptr<const LinkSources> sources_;
  const std::shared_ptr<Storer> store_;
  const Clock clock_;
};

}  // namespace morvane::system
