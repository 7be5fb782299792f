// Registration, keepalive and unregistration of the standard's peers, one operation each.
//
// A collection device ("119" in characters 11-13 of its ID) is checked by the device
// registry (its row, or an automatic registration) and then entered into the view library's
// registry with its cap and today's count; a lower platform ("120", "503") is handled by the
// view library's registry alone; other kinds of ID are accepted and change nothing. The
// caller has already checked that the peer authenticated as the ID it acts on.
//
// Thread-safety: built once at set-up and then only read; every operation may run on any
// request thread. The cores it holds by reference must outlive it.
#pragma once

#include <string>
#include <string_view>

#include "internal/config/config.h"
#include "internal/core/device/core.h"
#include "internal/core/gat1400/registry/registry.h"
#include "pkg/logger/logger.h"
#include "pkg/web/error.h"

namespace morvane::registration {

class Coordinator {
 public:
  Coordinator(const device::Core& devices, gat1400::Registry& registry, config::Gat1400 settings,
              logger::Logger log);

  // Fails with the device registry's error (a device) or the registry's (a lower platform).
  // A device row that cannot be read after the device registry's check leaves the registry
  // as it was: the device is answered as registered but stays refused until a registration
  // succeeds (the failure is logged).
  web::KitStatus Register(const std::string& id, std::string_view remote_ip) const;
  // Renews the heartbeat of a device or lower platform; a failed platform row update is
  // logged and leaves its entry as it was.
  void Keepalive(const std::string& id) const;
  // Marks a device offline, or drops a lower platform's entry.
  void UnRegister(const std::string& id) const;

 private:
  void EnterDevice(const std::string& id) const;

  // Constant after construction.
  const device::Core& devices_;
  gat1400::Registry& registry_;
  const config::Gat1400 settings_;
  const logger::Logger log_;
};

}  // namespace morvane::registration
