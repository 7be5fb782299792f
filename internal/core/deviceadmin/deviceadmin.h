// The console's changes to devices, upper platforms and sharing, each one operation over the
// device registry's database and the view library's run-time tables.
//
// Every operation changes the database first (through device::Core) and, only when that
// succeeded, the view library's tables (its registry of devices, the upper-platform links,
// the sharing entries), then announces the device change to subscribers ("DeviceList":
// 1 added, 2 edited, 3 deleted). LoadTables fills the tables from the database at start-up.
//
// Thread-safety: built once at set-up and then only read; every operation may run on any
// request thread. The cores and areas it holds by reference must outlive it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/device/core.h"
#include "internal/core/gat1400/federation/federation.h"
#include "internal/core/gat1400/registry/registry.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"

namespace morvane::deviceadmin {

template <class T>
using Outcome = device::Outcome<T>;

class Coordinator {
 public:
  Coordinator(const device::Core& devices, gat1400::Registry& registry,
              gat1400::Federation& federation, logger::Logger log);

  // Start-up: the upper platforms (links), the sharing entries, then the collection devices
  // (offline, heartbeat 0, refused until they register again). A listing of upper platforms
  // or sharing rows that fails is logged ("FindCascade") and start-up goes on without them;
  // a device list that cannot be read is logged and returned: it must stop start-up.
  Status LoadTables() const;

  // Devices. Delete answers ErrBadRequest "设备不存在" for an ID without a row; the device's
  // sharing rows are removed after it (a failure there is answered, the device stays
  // deleted) and so are its sharing entries, so that a device later created with the same
  // ID starts unshared. SetDailyCap applies the new cap to a registered device at once.
  Outcome<device::Device> CreateDevice(const device::APEObject& in) const;
  // Creates each device as CreateDevice does, the rows written in bounded batches; one result
  // per object, in order.
  std::vector<Outcome<void>> CreateDevices(const std::vector<device::APEObject>& in) const;
  Outcome<device::Device> UpdateDevice(const device::APEObject& in) const;
  Outcome<device::Device> DeleteDevice(const std::string& id) const;
  Outcome<device::Device> SetDailyCap(const std::string& id, int64_t max_count) const;

  // Upper platforms. A new platform gets a fresh link entry that the link loop registers; an
  // edited one a fresh entry, offered its stored subscriptions with the new device list.
  // Delete refuses a blank ID (ErrBadRequest "id 不能为空") before anything is removed; it
  // removes the platform's subscriptions, then its row (ErrBadRequest "上级平台不存在"
  // without one), its link entry (no unregistration is sent), its sharing rows and entries.
  Outcome<device::Cascade> AddCascade(const device::CascadeLink& in) const;
  Outcome<device::Cascade> UpdateCascadeDevices(
      const std::string& id, const std::optional<std::vector<std::string>>& device_ids) const;
  Outcome<device::Cascade> UpdateCascade(const device::CascadeLink& in) const;
  Outcome<device::Cascade> DeleteCascade(const std::string& id) const;

  // Sharing. Edit answers ErrBadRequest "平台不存在" for a platform without a link entry.
  // Both write in batches and change the sharing entries batch by batch after the database,
  // so that the entries follow the database also when a later batch fails.
  Outcome<void> EditShare(const device::EditShareInfoInput& in) const;
  Outcome<std::vector<device::APEShare>> DeleteShares(const std::vector<std::string>& ids) const;

 private:
  void StoreShare(const device::APEShare& row) const;

  // Constant after construction.
  const device::Core& devices_;
  gat1400::Registry& registry_;
  gat1400::Federation& federation_;
  const logger::Logger log_;
};

}  // namespace morvane::deviceadmin
