// The launcher's view of the host's service manager: the fixed names of the service, the
// configuration handed to the manager, the status it reports, and the interface of the control
// actions. NewServiceManager picks the implementation for the host's init system: systemd when
// it runs, else SysV-style init scripts.
//
// Thread-safety: the values are constants; a ServiceManager is used from one thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::svc {

inline constexpr std::string_view kServiceName = "morvane";
inline constexpr std::string_view kDescription = "morvane_linux";
inline constexpr std::string_view kServerProgram = "morvane";
inline constexpr std::string_view kVersion = "v0.0.1";
inline constexpr int kOpenFileLimit = 102400;

// What the service manager is told about the service.
struct ServiceConfig {
  std::string name;
  std::string display_name;
  std::string description;
  std::filesystem::path executable;  // the launcher itself, started without arguments
  int limit_nofile = kOpenFileLimit;
};

enum class ServiceStatus { kUnknown, kRunning, kStopped };

// Where the systemd implementation looks and what it runs; the defaults are the host's own.
struct SystemdPaths {
  std::filesystem::path unit_dir = "/etc/systemd/system";
  // Present exactly when systemd is the running init system.
  std::filesystem::path booted_marker = "/run/systemd/system";
  std::string systemctl = "systemctl";  // looked up on PATH unless it holds a '/'
};

// Where the SysV-init implementation looks; the defaults are the host's own.
struct SysvPaths {
  std::filesystem::path init_dir = "/etc/init.d";
  // The folders, as in PATH, where update-rc.d, chkconfig and service are looked for; empty
  // means the launcher's own PATH.
  std::string search_path;
  // The init script's pid file "<run_dir>/<name>.pid" and log "<log_dir>/<name>.log".
  std::filesystem::path run_dir = "/var/run";
  std::filesystem::path log_dir = "/var/log";
};

// Installs, removes and controls one service. Each action returns its error text on failure.
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  virtual Status Install() = 0;
  virtual Status Uninstall() = 0;
  virtual Status Start() = 0;
  virtual Status Stop() = 0;
  virtual Status Restart() = 0;
  // Fails when the service is not installed or the manager cannot be asked.
  virtual Result<ServiceStatus> GetStatus() = 0;
};

// The manager of the host's init system: systemd when it runs; else SysV init scripts when
// the init folder exists and update-rc.d or chkconfig is found. Without either, every action
// fails with a text saying so, while running in the foreground still works.
std::unique_ptr<ServiceManager> NewServiceManager(const ServiceConfig& config,
                                                  const SystemdPaths& systemd,
                                                  const SysvPaths& sysv);

}  // namespace morvane::svc
