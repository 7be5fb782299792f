/*
 * Routes each operation by the kind of ID. Devices pass through the device core and then the view
 * library's registry when they register, while keepalive and unregistration go to that registry
 * alone. Platforms use the registry throughout. An ID of neither kind falls through both branches.
 */
#include "internal/core/registration/registration.h"

#include <utility>

#include "internal/core/device/device_id.h"

namespace morvane::registration {

Coordinator::Coordinator(const device::Core& devices, gat1400::Registry& registry,
                         config::Gat1400 settings, logger::Logger log)
    : devices_(devices),
      registry_(registry),
      settings_(std::move(settings)),
      log_(std::move(log)) {}

web::KitStatus Coordinator::Register(const std::string& id, std::string_view remote_ip) const {
  if (device::IsAPEID(id)) {
    if (auto ok = devices_.Register(id, settings_); !ok) return web::KitFailure(ok.error());
    // Runs only once the device core has accepted the ID, so a refused device never gets an entry
    // here. Its outcome does not change the answer.
    EnterDevice(id);
  } else if (device::IsPlatformID(id)) {
    return registry_.RegisterPlatform(id, remote_ip);
  }
  return {};
}

void Coordinator::EnterDevice(const std::string& id) const {
  // The name and cap come from the stored row, so it has to be read after devices_.Register, not
  // before.
  auto row = devices_.GetDevices(id);
  if (!row) {
    log_.Error("register", {{"err", row.error().text()}});
    return;
  }
  registry_.RegisterDevice(id, row->Name, row->MaxCount);
}

void Coordinator::Keepalive(const std::string& id) const {
  if (device::IsAPEID(id)) {
    registry_.KeepaliveDevice(id);
  } else if (device::IsPlatformID(id)) {
    if (auto ok = registry_.KeepalivePlatform(id); !ok) {
      log_.Error("Heartbeat", {{"err", ok.error().text()}});
    }
  }
}

void Coordinator::UnRegister(const std::string& id) const {
  if (device::IsAPEID(id)) {
    registry_.UnRegisterDevice(id);
  } else if (device::IsPlatformID(id)) {
    registry_.UnRegisterPlatform(id);
  }
}

}  // namespace morvane::registration
