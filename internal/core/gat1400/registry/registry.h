// The registry of the view library's peers: collection devices, lower platforms and the
// virtual device IDs shown to upper platforms, with their link state (registration,
// keepalive, online), each device's daily cap and the count of its uploads today.
//
// The tables are private; every change goes through an operation below. Invariants:
//   - a device entry is replaced whole by a registration and changed in place otherwise
//     (keepalive, unregistration, cap, count), so an upload's reservation stays with the
//     entry it was taken on;
//   - a device's count is the number of objects (faces, persons, motor and non-motor vehicles)
//     that it stored today as their owner, live and when recounted: an admitted upload
//     reserves what it may store in atomic steps that check the cap, and gives back what it
//     did not store, so concurrent uploads never pass the cap;
//   - a device or lower platform is alive while device::LinkOnline holds for its last
//     registration or keepalive; the status pass sets a device's flag to the same rule. An
//     unregistered device is out of service (heartbeat 0) until it registers again.
//
// Thread-safety: every operation may be called from any thread at once; the tables are
// concurrent maps and the changing fields of their entries are atomic.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/device/ape.h"
#include "internal/core/device/link_online.h"
#include "internal/core/gat1400/registry/entries.h"
#include "internal/core/gat1400/registry/storer.h"
#include "internal/core/gat1400/registry/upload_reservation.h"
#include "pkg/async/map.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/web/error.h"

namespace morvane::gat1400 {

using Clock = std::function<std::chrono::system_clock::time_point()>;
// The objects that a device stored today as their owner; fails when the count fails.
using DayCounter = std::function<Result<int64_t>(std::string_view device_id)>;

// Message of a registering lower platform that has no row.
inline constexpr std::string_view kMsgPlatformNotFound = "子视图平台未找到";

// What the console shows of a device's link.
struct DeviceLiveState {
  int64_t current_count = 0;
  int64_t heartbeat_at = 0;  // Unix seconds; 0 = out of service until it registers
  bool online = false;       // device::LinkOnline
};

// The verdict on one upload against its sender's daily cap.
enum class UploadVerdict {
  kNoDevice,    // the sender has no device entry (a lower platform): no cap applies
  kAdmitted,    // within the cap; the reservation holds one object counted
  kCapReached,  // the cap is 0, or positive and reached
};

// The link state of a registered lower platform, in Unix seconds.
struct PlatformLinkState {
  int64_t last_heartbeat_at = 0;
  int64_t last_registered_at = 0;
};

struct UploadAdmission {
  UploadVerdict verdict = UploadVerdict::kNoDevice;
  UploadReservation reservation;
};

class Registry {
 public:
  // `store` keeps the lower platforms' rows; `count_today` counts the objects a device stored
  // today as their owner; `clock` is the time source of every rule; failed counts go to `log`.
  Registry(std::shared_ptr<RegistryStorer> store, DayCounter count_today, Clock clock,
           logger::Logger log = logger::Default());
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The time source of every rule.
  std::chrono::system_clock::time_point Now() const { return clock_(); }

  // Devices.
  //
  // Loads a stored device at start-up: offline, heartbeat 0, cap 0, today's count (0 when
  // the count fails, which is logged).
  void LoadDevice(const std::string& id, const std::string& name);
  // Replaces the device's entry after a registration: heartbeat now, still offline, the
  // given cap, today's count.
  void RegisterDevice(const std::string& id, const std::string& name, int64_t max_count);
  // Records a keepalive of a device in service; an ID without an entry, or out of service, is
  // ignored.
  void KeepaliveDevice(std::string_view id);
  // Takes the device out of service until it registers again: heartbeat 0, so admission
  // refuses it and the next status pass turns it offline. An ID without an entry is ignored.
  void UnRegisterDevice(std::string_view id);
  // Drops the device's entry (the device was deleted).
  void ForgetDevice(std::string_view id);
  // Applies a new daily cap at once; an ID without an entry is ignored.
  void SetDailyCap(std::string_view id, int64_t max_count);
  // Sets every device's count to its objects stored today (0 when the count fails).
  void RecountToday();

  // Checks the cap of upload sender `id` and, when admitted, counts one object in the same
  // atomic step. The reservation gives back what the upload does not settle as stored.
  UploadAdmission AdmitUpload(std::string_view id);
  // A reservation on sender `id`'s count that holds nothing yet, for objects that arrive
  // without an upload's admission (received notifications): Grow counts them as far as the
  // cap allows. Empty, so that nothing is capped, when `id` has no device entry.
  UploadReservation OpenReservation(std::string_view id);
  // The same check without counting, for the uploads that the count leaves out.
  bool CapReached(std::string_view id) const;

  // A device ("119") or lower platform ("120", "503") with an entry for which
  // device::LinkOnline holds.
  bool IsAlive(std::string_view id) const;
  // The device's name; nullopt when it has no entry.
  std::optional<std::string> DeviceName(std::string_view id) const;
  // The device's link state; nullopt when it has no entry.
  std::optional<DeviceLiveState> LiveState(std::string_view id) const;

  // One pass of the device status check: each device's flag becomes device::LinkOnline of its
  // heartbeat. When any changed, the status of every device; nullopt otherwise.
  std::optional<device::APEStatusList> CheckStatus();

  // Lower platforms.
  //
  // Reads the row of `id` (any failure, a missing row included: ErrNotFound
  // "子视图平台未找到"), stores `remote_ip` as the row's address (failure: ErrStore) and
  // replaces the entry with a fresh one: registered and alive now, forwarding to the row's
  // upper platforms.
  web::KitStatus RegisterPlatform(std::string_view id, std::string_view remote_ip);
  // Writes the local time now ("2006-01-02 15:04:05") as the row's heartbeat_at (a missing
  // row is no failure, a store failure is ErrStore and leaves the entry as it was), then
  // records the keepalive on the entry, if any.
  web::KitStatus KeepalivePlatform(std::string_view id);
  // Drops the entry of `id`, if any.
  void UnRegisterPlatform(std::string_view id);
  // The upper platforms that lower platform `id` forwards to; nullopt when not registered.
  std::optional<std::vector<std::string>> PlatformCascadeIDs(std::string_view id) const;
  // The upper platforms of lower platform `id` as its stored row names them, registered or not;
  // nullopt when `id` has no row. Fails when the row cannot be read.
  Result<std::optional<std::vector<std::string>>> StoredPlatformCascadeIDs(
      std::string_view id) const;
  // Replaces, as a whole, the upper platforms of the entry of `id`; false when it has none.
  bool SetPlatformCascadeIDs(std::string_view id, std::vector<std::string> cascade_ids);
  // The link state of the entry of `id`; nullopt when not registered.
  std::optional<PlatformLinkState> PlatformLink(std::string_view id) const;

  // Virtual device IDs: what upper platforms of group `group` call device `ape_id`.
  void SetVirtualID(int64_t group, std::string_view ape_id, std::string virtual_id);
  std::optional<std::string> VirtualID(int64_t group, std::string_view ape_id) const;

 private:
  int64_t NowUnix() const;
  int64_t CountOrZero(const std::string& id, std::string_view what) const;

  // Constant after construction.
  const std::shared_ptr<RegistryStorer> store_;
  const DayCounter count_today_;
  const Clock clock_;
  const logger::Logger log_;

  async::Map<DeviceInfo> devices_;       // key: the device's 20-character ID
  async::Map<PlatformInfo> platforms_;   // key: the lower platform's ID
  async::Map<VirtualAPEInfo> virtuals_;  // key: VirtualAPEKey(group, device ID)
};

}  // namespace morvane::gat1400
