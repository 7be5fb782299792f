// The service manager for systemd: writes the unit file where systemd reads it and drives the
// service with systemctl.
//
// Thread-safety: an instance is used from one thread; it keeps only constant settings.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "systemctl/core/service.h"

namespace morvane::svc {

class Systemd final : public ServiceManager {
 public:
  Systemd(ServiceConfig config, SystemdPaths paths);

  // True when `paths` name a running systemd.
  static bool Detected(const SystemdPaths& paths);

  // The unit file's place: "<unit_dir>/<name>.service".
  std::filesystem::path UnitPath() const;

  // Writes the unit (refusing to replace one already there), reloads systemd and enables the
  // service for the next boot without starting it.
  morvane::Status Install() override;
  // Disables the service and removes the unit file.
  morvane::Status Uninstall() override;
  morvane::Status Start() override;
  morvane::Status Stop() override;
  morvane::Status Restart() override;
  // Running for "active" and "reloading", stopped for "inactive" and "failed", unknown for the
  // passing states; fails when the unit file is missing.
  Result<ServiceStatus> GetStatus() override;

 private:
  Result<std::string> Systemctl(std::vector<std::string> args) const;
  morvane::Status Control(const char* verb) const;

  const ServiceConfig config_;
  const SystemdPaths paths_;
  const std::string unit_name_;  // "<name>.service"
};

}  // namespace morvane::svc
