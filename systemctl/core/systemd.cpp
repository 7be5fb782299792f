/*
 * Controls one systemd service through a unit file on disk and systemctl calls. The unit file's
 * presence is what counts as installed: Install refuses when it exists, while Uninstall and
 * GetStatus fail when it is missing. Control adds the unit name to a verb and passes errors from
 * Systemctl on; GetStatus runs the command directly because it needs the output even when the exit
 * status is not zero.
 */
#include "systemctl/core/systemd.h"

#include <system_error>

#include "systemctl/core/command.h"
#include "systemctl/core/service_file.h"
#include "systemctl/core/systemd_unit.h"

namespace morvane::svc {

Systemd::Systemd(ServiceConfig config, SystemdPaths paths)
    : config_(std::move(config)), paths_(std::move(paths)), unit_name_(config_.name + ".service") {}

bool Systemd::Detected(const SystemdPaths& paths) {
  std::error_code ec;
  // With the error_code overload, a marker that is missing or cannot be examined counts as not
  // detected instead of throwing.
  return std::filesystem::is_directory(paths.booted_marker, ec);
}

std::filesystem::path Systemd::UnitPath() const { return paths_.unit_dir / unit_name_; }

Result<std::string> Systemd::Systemctl(std::vector<std::string> args) const {
  return RunChecked(paths_.systemctl, args);
}

morvane::Status Systemd::Control(const char* verb) const {
  auto done = Systemctl({verb, unit_name_});
  if (!done) return Unexpected(done.error());
  return {};
}

morvane::Status Systemd::Install() {
  if (auto written =
          WriteServiceFile(UnitPath(), SystemdUnit(config_), std::filesystem::perms(0644));
      !written) {
    return written;
  }
  if (auto reloaded = Systemctl({"daemon-reload"}); !reloaded) return Unexpected(reloaded.error());
  return Control("enable");
}

morvane::Status Systemd::Uninstall() {
  const auto path = UnitPath();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    return Errorf("the service is not installed: {}", path.string());
  // Disabling comes while the unit file still exists. A failure here returns before the removal,
  // so the service still counts as installed and Uninstall can be repeated.
  if (auto disabled = Control("disable"); !disabled) return disabled;
  // remove gives false without an error when the file is already gone; that passes as success.
  if (!std::filesystem::remove(path, ec) && ec) {
    return Errorf("remove {}: {}", path.string(), ec.message());
  }
  if (auto reloaded = Systemctl({"daemon-reload"}); !reloaded) return Unexpected(reloaded.error());
  return {};
}

morvane::Status Systemd::Start() { return Control("start"); }
morvane::Status Systemd::Stop() { return Control("stop"); }
morvane::Status Systemd::Restart() { return Control("restart"); }

Result<ServiceStatus> Systemd::GetStatus() {
  std::error_code ec;
  if (!std::filesystem::exists(UnitPath(), ec)) return Errorf("the service is not installed");
  // is-active ends with a non-zero status for every state but "active", and still says which.
  auto said = RunCommand(paths_.systemctl, {"is-active", unit_name_});
  if (!said) return Unexpected(said.error());
  // The output ends in a newline, so "active\n" has to become "active" for the exact comparisons
  // below.
  std::string state = said->output;
  while (!state.empty() && (state.back() == '\n' || state.back() == ' ')) state.pop_back();
  if (state == "active" || state == "reloading") return ServiceStatus::kRunning;
  if (state == "inactive" || state == "failed") return ServiceStatus::kStopped;
  // States such as "activating" and "deactivating" end up here.
  return ServiceStatus::kUnknown;
}

}  // namespace morvane::svc
