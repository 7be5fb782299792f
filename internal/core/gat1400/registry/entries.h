// The entries of the registry's in-memory tables (devices, lower platforms, virtual
// device IDs) and the keys they are stored under.
//
// Entries live in async::Map tables as shared records: several tasks read them while others
// change them in place. Every field that is written after the entry was stored is an atomic
// or an async::Guarded value (replaced whole), so no reader sees a torn value; the other
// fields are const. The tables themselves are private to the Registry (registry.h).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/async/guarded.h"

namespace morvane::gat1400 {

// IsOnline texts of devices.
inline constexpr std::string_view kOnline = "1";
inline constexpr std::string_view kOffline = "2";

// How many more objects a device may store today under daily cap `cap` with `count` stored:
// none under a cap of 0 or a positive cap reached, any number under a negative cap.
constexpr int64_t Allowance(int64_t cap, int64_t count) {
  if (cap < 0) return std::numeric_limits<int64_t>::max();
  return std::max<int64_t>(cap - count, 0);
}

// One collection device, key = its 20-character ID.
struct DeviceInfo {
  DeviceInfo(std::string name, int64_t max_count, int64_t current_count, int64_t heartbeat_at)
      : LastHeartbeatAt(heartbeat_at),
        MaxCount(max_count),
        CurrentCount(current_count),
        DevicesName(std::move(name)) {}

  // "1" online, "2" offline.
  std::string_view IsOnline() const { return Online.load() ? kOnline : kOffline; }

  // Counts up to `wanted` more objects against the cap in one atomic step and returns how many
  // it counted: fewer, or none, when the cap leaves less room.
  int64_t Reserve(int64_t wanted) {
    int64_t count = CurrentCount.load();
    while (true) {
      // A failed exchange reloads `count`; the cap is read again in case it changed.
      const int64_t taken = std::min(wanted, Allowance(MaxCount.load(), count));
      if (taken <= 0) return 0;
      if (CurrentCount.compare_exchange_weak(count, count + taken)) return taken;
    }
  }

  // Unix seconds of the last registration or keepalive; 0 = out of service (loaded at
  // start-up or unregistered) until the next registration.
  std::atomic<int64_t> LastHeartbeatAt;
  // Daily cap: negative unlimited, 0 no upload accepted, positive the cap of the day.
  std::atomic<int64_t> MaxCount;
  // Today's count of the objects the device stored: uploads add what they store, the
  // recount sets it from the stored rows.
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
