// Devices: start-up load, registration, keepalive, unregistration, the daily cap and count,
// and the status check that turns devices online and offline.
#include "internal/core/gat1400/registry/registry.h"

#include <fmt/format.h>

#include <utility>

#include "internal/core/device/device_id.h"
#include "internal/core/device/link_online.h"
#include "pkg/logger/logger.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {

// There is no separator: with device IDs of 20 characters, the last 20 are the ID and whatever
// precedes them is the group. Group 12 and "D1" give "12D1".
std::string VirtualAPEKey(int64_t virtual_group_id, std::string_view ape_id) {
  return fmt::format("{}{}", virtual_group_id, ape_id);
}

Registry::Registry(std::shared_ptr<RegistryStorer> store, DayCounter count_today, Clock clock,
                   logger::Logger log)
    : store_(std::move(store)),
      count_today_(std::move(count_today)),
      clock_(std::move(clock)),
      log_(std::move(log)) {}

// Whole seconds, with the fraction cut off, as the heartbeats are kept.
int64_t Registry::NowUnix() const {
  return std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
}

// A failed count is logged under `what` and taken as 0, so one device's failure stops neither its
// registration nor a recount of the others.
int64_t Registry::CountOrZero(const std::string& id, std::string_view what) const {
  auto count = count_today_(id);
  if (!count) log_.Error(what, {{"err", count.error()}});
  return count.value_or(0);
}

// The first 0 is the cap, which refuses uploads; the last is the heartbeat, which keeps the device
// out of service. Both wait for RegisterDevice.
void Registry::LoadDevice(const std::string& id, const std::string& name) {
  devices_.Store(id, std::make_shared<DeviceInfo>(name, 0, CountOrZero(id, "AddDevice"), 0));
}

// The new entry starts with its online flag false, so a device that was online before is reported
// as a change by the next status pass. Reservations taken earlier still point to the old entry and
// cannot alter the new count.
void Registry::RegisterDevice(const std::string& id, const std::string& name, int64_t max_count) {
  const int64_t count = CountOrZero(id, "register");
  devices_.Store(id, std::make_shared<DeviceInfo>(name, max_count, count, NowUnix()));
}

void Registry::KeepaliveDevice(std::string_view id) {
  auto device = devices_.Load(id);
  if (!device) return;
  // Only a registration puts a device back in service: a keepalive leaves a heartbeat of 0.
  int64_t heartbeat = device->LastHeartbeatAt.load();
  // A failed exchange reloads `heartbeat`. If an unregistration stored 0 in the meantime, the loop
  // ends and the 0 stays; a plain store would put the device back in service.
  while (heartbeat != 0 && !device->LastHeartbeatAt.compare_exchange_weak(heartbeat, NowUnix())) {
  }
}

void Registry::UnRegisterDevice(std::string_view id) {
  if (auto device = devices_.Load(id)) device->LastHeartbeatAt.store(0);
}

void Registry::ForgetDevice(std::string_view id) { devices_.Delete(id); }

// The count stays as it is. Lowering the cap to 3 with 4 objects counted leaves an allowance of
// max(3 - 4, 0) = 0.
void Registry::SetDailyCap(std::string_view id, int64_t max_count) {
  if (auto device = devices_.Load(id)) device->MaxCount.store(max_count);
}

void Registry::RecountToday() {
  devices_.Range([this](const std::string& id, const std::shared_ptr<DeviceInfo>& device) {
    const int64_t count = CountOrZero(id, "register");
    // The entry keeps its counter, so uploads admitted after this store add to the new value;
    // reservations taken before it give nothing back.
    device->CountEpoch.fetch_add(1);
    device->CurrentCount.store(count);
    return true;
  });
}

// With cap 5 and count 4, Reserve takes 1 and the count becomes 5; the next call gets 0 and is
// refused. Without an entry the default result stands, which is kNoDevice.
UploadAdmission Registry::AdmitUpload(std::string_view id) {
  auto device = devices_.Load(id);
  if (!device) return {};
  if (device->Reserve(1) == 0) return {UploadVerdict::kCapReached, {}};
  return {UploadVerdict::kAdmitted, UploadReservation(std::move(device), 1)};
}

UploadReservation Registry::OpenReservation(std::string_view id) {
  auto device = devices_.Load(id);
  if (!device) return {};
  return UploadReservation(std::move(device), 0);
}

// Cap and count are loaded separately and nothing is reserved, so the answer may be outdated at
// once; uploads that count must go through AdmitUpload.
bool Registry::CapReached(std::string_view id) const {
  auto device = devices_.Load(id);
  if (!device) return false;
  return Allowance(device->MaxCount.load(), device->CurrentCount.load()) == 0;
}

bool Registry::IsAlive(std::string_view id) const {
  std::optional<int64_t> heartbeat;
  if (device::IsAPEID(id)) {
    if (auto entry = devices_.Load(id)) heartbeat = entry->LastHeartbeatAt.load();
  } else if (device::IsPlatformID(id)) {
    if (auto entry = platforms_.Load(id)) heartbeat = entry->LastHeartbeatAt.load();
  }
  // An ID of neither kind, or one without an entry, leaves `heartbeat` empty and is not alive. A
  // heartbeat 90 seconds old still passes, one of 91 does not.
  return heartbeat && device::LinkOnline(*heartbeat, NowUnix());
}

std::optional<std::string> Registry::DeviceName(std::string_view id) const {
  if (auto device = devices_.Load(id)) return device->DevicesName;
  return std::nullopt;
}

std::optional<DeviceLiveState> Registry::LiveState(std::string_view id) const {
  auto device = devices_.Load(id);
  if (!device) return std::nullopt;
  DeviceLiveState state;
  state.current_count = device->CurrentCount.load();
  state.heartbeat_at = device->LastHeartbeatAt.load();
  // Worked out from the heartbeat just loaded, not from the entry's flag, which lags until the
  // next status pass.
  state.online = device::LinkOnline(state.heartbeat_at, NowUnix());
  return state;
}

std::optional<device::APEStatusList> Registry::CheckStatus() {
  const int64_t now = NowUnix();
  bool changed = false;
  devices_.Range([&](const std::string&, const std::shared_ptr<DeviceInfo>& entry) {
    const bool online = device::LinkOnline(entry->LastHeartbeatAt.load(), now);
    // The exchange returns the previous flag, so setting it and noticing a change are one step.
    // The pass goes on after the first change because every flag has to be updated.
    if (entry->Online.exchange(online) != online) changed = true;
    return true;
  });
  if (!changed) return std::nullopt;

  const std::string current = timeutil::FormatCompact(clock_());
  device::APEStatusList list;
  // A second walk, since the list also names devices that did not change; it reads the flags that
  // the first walk set.
  devices_.Range([&](const std::string& id, const std::shared_ptr<DeviceInfo>& device) {
    device::APEStatus status;
    status.ApeID = id;
    status.IsOnline = device->IsOnline();
    status.CurrenTime = current;
    list.APEStatusListObject.APEStatusObject.push_back(std::move(status));
    return true;
  });
  return list;
}

void Registry::SetVirtualID(int64_t group, std::string_view ape_id, std::string virtual_id) {
  auto entry = std::make_shared<VirtualAPEInfo>();
  entry->VirtualAPEID = std::move(virtual_id);
  virtuals_.Store(VirtualAPEKey(group, ape_id), std::move(entry));
}

std::optional<std::string> Registry::VirtualID(int64_t group, std::string_view ape_id) const {
  if (auto entry = virtuals_.Load(VirtualAPEKey(group, ape_id))) return entry->VirtualAPEID;
  return std::nullopt;
}

}  // namespace morvane::gat1400
