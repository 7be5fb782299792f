// Keeping the view library's run-time tables in step with the device registry: upper-platform
// links, sharing entries and the announcement of device changes. The console's handlers call
// these after their database change succeeded, and the start-up loading fills the tables with
// them.
//
// Thread-safety: any thread; the tables are concurrent maps and entries are replaced whole.
// AnnounceDevice waits while the `Notify` queue is full.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "internal/core/device/ape.h"
#include "internal/core/device/cascade.h"
#include "internal/core/device/share.h"
#include "internal/core/gat1400/core.h"

namespace morvane::api {

// Operations of a device notification.
inline constexpr int64_t kDeviceAdded = 1;
inline constexpr int64_t kDeviceEdited = 2;
inline constexpr int64_t kDeviceDeleted = 3;

// Stores a fresh link entry for the upper platform, never registered, replacing any entry of
// its ID; the link loop then registers with the platform's saved values.
void AddCascade(gat1400::Core& core, const device::Cascade& row);

// Stores the sharing entry of one sharing row under the row's ID: "DeviceList" always, the
// four object lists by the row's flags.
void StoreShareInfo(gat1400::Core& core, const device::APEShare& row);

// Removes every sharing entry for which `drop` is true.
void DropShareInfo(gat1400::Core& core, const std::function<bool(const gat1400::ShareInfo&)>& drop);

// Puts a "DeviceList" notification of one device on `Notify`: the operation, the device's ID
// and a list holding the object with its password emptied (TotalNum 0).
void AnnounceDevice(gat1400::Core& core, int64_t operation, device::APEObject ape);

}  // namespace morvane::api
