// The service manager for hosts with SysV-style init scripts and no running systemd: writes
// the init script into the init folder, registers it for the boot runlevels with update-rc.d
// (Debian and its kin) or chkconfig (Red Hat and its kin), and drives it through "service"
// when the host has it, or by running the script itself.
//
// Thread-safety: an instance is used from one thread; it keeps only constant settings.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "systemctl/core/service.h"

namespace morvane::svc {

class Sysv final : public ServiceManager {
 public:
  // The tools found on the host.
  struct Tools {
    std::filesystem::path update_rc_d;  // empty when chkconfig registers instead
    std::filesystem::path chkconfig;    // used only without update-rc.d
    std::filesystem::path service;      // empty: the script is run itself
  };

  // The tools when `paths` name an init folder that exists and update-rc.d or chkconfig is
  // found; nullopt otherwise.
  static std::optional<Tools> Detect(const SysvPaths& paths);

  Sysv(ServiceConfig config, SysvPaths paths, Tools tools);

  // The script's place: "<init_dir>/<name>".
  std::filesystem::path ScriptPath() const;

  // Writes the script (refusing to replace one already there) and registers it for the next
  // boot without starting it; a script that cannot be registered is removed again.
  morvane::Status Install() override;
  // Unregisters the service and removes the script.
  morvane::Status Uninstall() override;
  morvane::Status Start() override;
  morvane::Status Stop() override;
  morvane::Status Restart() override;
  // Running for the script's status 0, stopped for 1 to 3, unknown otherwise; fails when the
  // script is missing.
  Result<ServiceStatus> GetStatus() override;

 private:
  // The command that runs the script with `verb`: "service <name> <verb>" or the script.
  std::pair<std::string, std::vector<std::string>> ScriptCommand(const std::string& verb) const;
  morvane::Status Register() const;
  morvane::Status Unregister() const;
  morvane::Status Control(const std::string& verb) const;

  const ServiceConfig config_;
  const SysvPaths paths_;
  const Tools tools_;
};

}  // namespace morvane::svc
