// The device table: start-up load, registration, keepalive, unregistration, the daily
// recount and the status check that turns devices online and offline.
#include <ctime>

#include "internal/core/device/ape.h"
#include "internal/core/gat1400/core.h"
#include "pkg/logger/logger.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {

// Returns the first and last instant of the local day that holds `now`. Both ends are inclusive.
std::pair<timeutil::Time, timeutil::Time> DayBounds(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm day{};
  localtime_r(&t, &day);
  day.tm_hour = day.tm_min = day.tm_sec = 0;
  // Lets mktime find out whether daylight saving applies at that midnight, which may differ from
  // its state at `now`.
  day.tm_isdst = -1;
  const std::time_t start = std::mktime(&day);
  // Steps by calendar day, not by 24 hours, since a day with a clock change lasts 23 or 25. mktime
  // carries the overflow: 32 December becomes 1 January.
  day.tm_mday += 1;
  day.tm_hour = day.tm_min = day.tm_sec = 0;
  day.tm_isdst = -1;
  const std::time_t next = std::mktime(&day);
  // Times carry fractions of a second; an object created at 23:59:59.5 belongs to today.
  return {
      timeutil::Time(std::chrono::system_clock::from_time_t(start)),
      timeutil::Time(std::chrono::system_clock::from_time_t(next) - std::chrono::nanoseconds(1))};
}

Result<int64_t> Core::CountToday(std::string_view device_id) const {
  const auto [start, end] = DayBounds(Now());
  auto stats = storer_->GetStatistics(start, end, device_id);
  if (!stats) return Unexpected(stats.error());
  return stats->total;
}

// A failed count is logged and the device is still added, starting from 0. With a keepalive time
// of 0 its age is far past the limit, so it stays offline until it registers or sends a keepalive.
void Core::AddDevices(const std::string& id, const std::string& name) {
  auto count = CountToday(id);
  if (!count) logger::Default().Error("AddDevice", {{"err", count.error()}});
  Devices.Store(id, std::make_shared<DeviceInfo>(name, 0, count.value_or(0), 0));
}

// Replaces the whole entry, so a pointer loaded earlier no longer sees updates. The new entry
// turns online in the next CheckDeviceStatus, not here.
void Core::DeviceRegister(const std::string& id, const std::string& name, int64_t max_count,
                          int64_t count) {
  Devices.Store(id, std::make_shared<DeviceInfo>(name, max_count, count, NowUnix()));
}

void Core::DeviceHeartbeat(std::string_view id) {
  if (auto device = Devices.Load(id)) device->LastHeartbeatAt.store(NowUnix());
}

// The keepalive time stays, so a device whose last one is under 90 seconds old is turned online
// again by the next check.
void Core::DeviceUnRegister(std::string_view id) {
  if (auto device = Devices.Load(id)) device->Online.store(false);
}

void Core::ResetCollionCount() {
  Devices.Range([this](const std::string& id, const std::shared_ptr<DeviceInfo>& device) {
    auto count = CountToday(id);
    if (!count) logger::Default().Error("register", {{"err", count.error()}});
    // The entry keeps its counter, so uploads counted after this store add to the new value.
    device->CurrentCount.store(count.value_or(0));
    return true;
  });
}

void Core::CheckDeviceStatus() {
  const int64_t now = NowUnix();
  bool changed = false;
  Devices.Range([&](const std::string&, const std::shared_ptr<DeviceInfo>& device) {
    const int64_t age = now - device->LastHeartbeatAt.load();
    // An age of exactly 90 seconds matches neither test and keeps the state: 91 turns a device
    // offline, 89 turns it online. exchange returns the old value, so `changed` is set by a real
    // flip and not by a repeated state.
    if (age > kOnlineSeconds && device->Online.exchange(false)) changed = true;
    if (age < kOnlineSeconds && !device->Online.exchange(true)) changed = true;
    return true;
  });
  if (!changed) return;

  const std::string current = timeutil::FormatCompact(Now());
  device::APEStatusList list;
  Devices.Range([&](const std::string& id, const std::shared_ptr<DeviceInfo>& device) {
    device::APEStatus status;
    status.ApeID = id;
    status.IsOnline = device->IsOnline();
    status.CurrenTime = current;
    list.APEStatusListObject.APEStatusObject.push_back(std::move(status));
    return true;
  });
  auto notification = std::make_shared<SubscribeNotificationObject>();
  notification->InfoIDs = "DeviceStatusList";
  notification->ExecuteOperation = 1;
  notification->DeviceStatusList = std::move(list);
  Notify.Push(std::move(notification));
}

}  // namespace morvane::gat1400
