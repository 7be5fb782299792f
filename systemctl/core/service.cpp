#include "systemctl/core/service.h"

#include "systemctl/core/systemd.h"
#include "systemctl/core/sysv.h"

namespace morvane::svc {
namespace {

// A host without a supported init system (a container, a chroot): nothing to install into,
// but the launcher can still keep the server running in the foreground.
class NoServiceSystem final : public ServiceManager {
 public:
  morvane::Status Install() override { return Refused(); }
  morvane::Status Uninstall() override { return Refused(); }
  morvane::Status Start() override { return Refused(); }
  morvane::Status Stop() override { return Refused(); }
  morvane::Status Restart() override { return Refused(); }
  Result<ServiceStatus> GetStatus() override { return Refused(); }

 private:
  static tl::unexpected<Error> Refused() {
    return Unexpected(
        "no service system detected: neither a running systemd nor SysV init scripts (an init "
        "folder with update-rc.d or chkconfig) on this host");
  }
};

}  // namespace

std::unique_ptr<ServiceManager> NewServiceManager(const ServiceConfig& config,
                                                  const SystemdPaths& systemd,
                                                  const SysvPaths& sysv) {
  if (Systemd::Detected(systemd)) return std::make_unique<Systemd>(config, systemd);
  if (auto tools = Sysv::Detect(sysv)) return std::make_unique<Sysv>(config, sysv, *tools);
  return std::make_unique<NoServiceSystem>();
}

}  // namespace morvane::svc
