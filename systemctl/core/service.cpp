#include "systemctl/core/service.h"

#include "systemctl/core/systemd.h"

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
    return Unexpected("no service system detected: systemd is not running on this host");
  }
};

}  // namespace

std::unique_ptr<ServiceManager> NewServiceManager(const ServiceConfig& config,
                                                  const SystemdPaths& paths) {
  if (Systemd::Detected(paths)) return std::make_unique<Systemd>(config, paths);
  return std::make_unique<NoServiceSystem>();
}

}  // namespace morvane::svc
