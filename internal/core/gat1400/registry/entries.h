// The entries of the registry's in-memory tables (devices, lower platforms, virtual
// device IDs) and the keys they are stored under.
//
// Entries live in async::Map tables as shared records: several tasks read them while others
// change them in place. Every field that is written after the entry was stored is an atomic
// or an async::Guarded value (replaced whole), so no reader sees a torn value; the other
// fields are const. The tables themselves are private to the Registry (registry.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/async/guarded.h"

namespace morvane::gat1400 {

// IsOnline texts of devices.
inline constexpr std::string_view kOnline = "1";
inline constexpr std::string_view kOffline = "2";

// One collection device, key = its 20-character ID.
struct DeviceInfo {
  DeviceInfo(std::string name, int64_t max_count, int64_t current_count, int64_t heartbeat_at)
      : LastHeartbeatAt(heartbeat_at),
        MaxCount(max_count),
        CurrentCount(current_count),
        DevicesName(std::move(name)) {}

  // "1" online, "2" offline.
  std::string_view IsOnline() const { return Online.load() ? kOnline : kOffline; }

  // Unix seconds of the last registration or keepalive; 0 = none since start.
  std::atomic<int64_t> LastHeartbeatAt;
  // Daily cap: negative unlimited, 0 no upload accepted, positive the cap of the day.
  std::atomic<int64_t> MaxCount;
  // Today's count: admitted uploads add to it, the daily recount sets it.
  std::atomic<int64_t> CurrentCount;
  // Advanced by every recount; a reservation taken before it gives nothing back.
  std::atomic<uint64_t> CountEpoch{0};
  std::atomic<bool> Online{false};
  const std::string DevicesName;
};

// One registered lower platform, key = its 20-character ID. `CascadeIDs`: the upper
// platforms its notifications are forwarded to, replaced whole.
struct PlatformInfo {
  std::atomic<int64_t> LastHeartbeatAt{0};
  std::atomic<int64_t> LastRegisteredAt{0};
  async::Guarded<std::vector<std::string>> CascadeIDs;
};

// A virtual device ID shown to an upper platform, key = VirtualAPEKey(group, device ID).
struct VirtualAPEInfo {
  std::string VirtualAPEID;
};

// The key of a virtual device ID: the group, then the device ID.
std::string VirtualAPEKey(int64_t virtual_group_id, std::string_view ape_id);

}  // namespace morvane::gat1400
