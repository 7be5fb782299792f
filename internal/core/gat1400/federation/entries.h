// The entries of the federation's in-memory tables (upper-platform links, active
// subscriptions, sharing) and the keys they are stored under.
//
// Entries live in async::Map tables as shared records: several tasks read them while others
// change them in place. Every field that is written after the entry was stored is an atomic
// or an async::Guarded value (replaced whole), so no reader sees a torn value; the other
// fields are const. Entries that change as a whole (subscriptions, sharing, virtual IDs) are
// replaced by storing a new entry, never changed in place.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/device/cascade.h"
#include "internal/core/gat1400/federation/dispatch_match.h"
#include "internal/core/gat1400/rows.h"
#include "pkg/async/guarded.h"

namespace morvane::gat1400 {

// One upper platform and the state of the link to it, key = its ID. `Status` is "OK" or the
// text of the last failure, empty before the first attempt.
struct CascadeInfo {
  explicit CascadeInfo(device::CascadeLink record) : Record(std::move(record)) {}

  const device::CascadeLink Record;
  std::atomic<int64_t> LastHeartbeatAt{0};   // Unix seconds; 0 = not yet
  std::atomic<int64_t> LastRegisteredAt{0};  // Unix seconds; 0 = not yet
  std::atomic<bool> Registered{false};
  async::Guarded<std::string> Status;
};

// A copy of one CascadeInfo, as the console and the admission read it.
struct CascadeState {
  device::CascadeLink Record;
  int64_t LastHeartbeatAt = 0;
  int64_t LastRegisteredAt = 0;
  bool Registered = false;
  std::string Status;
};

// One active subscription received from an upper platform, key = the subscription ID: the
// stored row, then the device IDs of the upper platform that sent it. `Window` is read from
// the row when the entry is stored, so that matching parses no times.
struct SubscribeInfo : Subscribe {
  std::vector<std::string> DeviceIDs;
  TimeWindow Window;
};

// One device shared with one upper platform, key = its ID (platform ID then device ID).
// `InfoIDs`: which lists of the device may go to the platform; "DeviceList" always does.
struct ShareInfo {
  std::string ID;
  std::string PlatformID;
  std::string APEID;
  std::map<std::string, bool, std::less<>> InfoIDs;
};

// The object kinds a sharing row lets through.
struct ShareFlags {
  bool person = false;
  bool face = false;
  bool motor_vehicle = false;
  bool non_motor_vehicle = false;
};

// The sharing entry of device `ape_id` with upper platform `platform_id`.
ShareInfo NewShareInfo(std::string_view platform_id, std::string_view ape_id, ShareFlags flags);

// The key of a sharing entry: the parts written one after the other.
std::string ShareInfoKey(std::string_view platform_id, std::string_view ape_id);

}  // namespace morvane::gat1400
