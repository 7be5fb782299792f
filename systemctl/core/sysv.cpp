/*
 * Installs and controls the service through an init script and the host's own tools. Detect looks
 * for the tools, and its result goes to the constructor; from then on an empty path in Tools means
 * that the program was not found, and Register, Unregister and ScriptCommand choose their command
 * by it. The script's presence in the init folder is what counts as installed.
 */
#include "systemctl/core/sysv.h"

#include <sys/wait.h>

#include <system_error>

#include "systemctl/core/command.h"
#include "systemctl/core/service_file.h"
#include "systemctl/core/sysv_script.h"

namespace morvane::svc {

// Needs the init folder and a registration tool, else gives nullopt. When both tools exist,
// update-rc.d wins and chkconfig is not even looked for. A missing service program is no obstacle,
// because the script can be run directly.
std::optional<Sysv::Tools> Sysv::Detect(const SysvPaths& paths) {
  std::error_code ec;
  if (!std::filesystem::is_directory(paths.init_dir, ec)) return std::nullopt;
  Tools tools;
  if (auto found = FindProgram("update-rc.d", paths.search_path)) {
    tools.update_rc_d = *found;
  } else if (auto found = FindProgram("chkconfig", paths.search_path)) {
    tools.chkconfig = *found;
  } else {
    return std::nullopt;
  }
  if (auto found = FindProgram("service", paths.search_path)) tools.service = *found;
  return tools;
}

Sysv::Sysv(ServiceConfig config, SysvPaths paths, Tools tools)
    : config_(std::move(config)), paths_(std::move(paths)), tools_(std::move(tools)) {}

std::filesystem::path Sysv::ScriptPath() const { return paths_.init_dir / config_.name; }

// For the name "morvane" and the verb "start", a service program found at /usr/sbin/service gives
// that path with {"morvane", "start"}; without one, the default folder gives /etc/init.d/morvane
// with {"start"}.
std::pair<std::string, std::vector<std::string>> Sysv::ScriptCommand(
    const std::string& verb) const {
  if (!tools_.service.empty()) return {tools_.service.string(), {config_.name, verb}};
  return {ScriptPath().string(), {verb}};
}

morvane::Status Sysv::Register() const {
  // Detect fills exactly one of the two tool paths, so an empty update_rc_d means that chkconfig
  // is there.
  auto done = tools_.update_rc_d.empty()
                  ? RunChecked(tools_.chkconfig.string(), {"--add", config_.name})
                  : RunChecked(tools_.update_rc_d.string(), {config_.name, "defaults"});
  if (!done) return Unexpected(done.error());
  return {};
}

morvane::Status Sysv::Unregister() const {
  // update-rc.d removes the links of a script that is still there only when forced.
  auto done = tools_.update_rc_d.empty()
                  ? RunChecked(tools_.chkconfig.string(), {"--del", config_.name})
                  : RunChecked(tools_.update_rc_d.string(), {"-f", config_.name, "remove"});
  if (!done) return Unexpected(done.error());
  return {};
}

morvane::Status Sysv::Control(const std::string& verb) const {
  auto [program, args] = ScriptCommand(verb);
  auto done = RunChecked(program, args);
  if (!done) return Unexpected(done.error());
  return {};
}

morvane::Status Sysv::Install() {
  const auto path = ScriptPath();
  if (auto written =
          WriteServiceFile(path, SysvScript(config_, paths_), std::filesystem::perms(0755));
      !written) {
    return written;
  }
  std::error_code ec;
  if (auto registered = Register(); !registered) {
    // A script left behind would count as installed and make the next Install refuse. The outcome
    // of this removal is ignored, so the caller gets the registration error.
    std::filesystem::remove(path, ec);
    return registered;
  }
  return {};
}

morvane::Status Sysv::Uninstall() {
  const auto path = ScriptPath();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    return Errorf("the service is not installed: {}", path.string());
  }
  // Unregistering comes while the script still exists; if it fails, the script stays and Uninstall
  // can be repeated.
  if (auto unregistered = Unregister(); !unregistered) return unregistered;
  if (!std::filesystem::remove(path, ec) && ec) {
    return Errorf("remove {}: {}", path.string(), ec.message());
  }
  return {};
}

morvane::Status Sysv::Start() { return Control("start"); }
morvane::Status Sysv::Stop() { return Control("stop"); }
morvane::Status Sysv::Restart() { return Control("restart"); }

Result<ServiceStatus> Sysv::GetStatus() {
  std::error_code ec;
  if (!std::filesystem::exists(ScriptPath(), ec)) return Errorf("the service is not installed");
  auto [program, args] = ScriptCommand("status");
  auto said = RunCommand(program, args);
  if (!said) return Unexpected(said.error());
  // An exit code exists only after a normal exit; a status command killed by a signal tells
  // nothing about the service.
  if (!WIFEXITED(said->wait_status)) return ServiceStatus::kUnknown;
  const int code = WEXITSTATUS(said->wait_status);
  if (code == 0) return ServiceStatus::kRunning;
  // By the init script convention, 1 and 2 mean dead with a pid or lock file left over and 3 means
  // not running. A code such as 4 falls through to unknown.
  if (code >= 1 && code <= 3) return ServiceStatus::kStopped;
  return ServiceStatus::kUnknown;
}

}  // namespace morvane::svc
