/*
 * Handles one launch: it builds the service description from the names and the host, prints the
 * status, then either runs the keep-alive loop or carries out one control word. Control fills in
 * the outcome and tells whether the word was known; Start prints a result line only if it was.
 * Without words, the server program is taken from the launcher's own folder, which is also the
 * folder it runs in.
 */
#include "systemctl/core/launcher.h"

#include <fmt/format.h>

#include "systemctl/core/keep_alive.h"
#include "systemctl/core/run_service.h"

namespace morvane::svc {
namespace {

void PrintStatus(ServiceManager& manager, std::string_view name, std::ostream& out) {
  auto status = manager.GetStatus();
  // A failed query is silent, and the command that follows still runs.
  if (!status) return;
  if (*status == ServiceStatus::kRunning) out << fmt::format("Detect current status: {} R\n", name);
  if (*status == ServiceStatus::kStopped)
    out << fmt::format("Detect current status:: {} S\n", name);
}

// The control action named by `word`; false when the word names none.
bool Control(ServiceManager& manager, const std::string& word, morvane::Status& done) {
  if (word == "install") {
    // Whatever was installed before goes first; a service that is not there is no failure.
    (void)manager.Stop();
    (void)manager.Uninstall();
    done = manager.Install();
  } else if (word == "uninstall") {
    done = manager.Uninstall();
  } else if (word == "start") {
    done = manager.Start();
  } else if (word == "stop") {
    done = manager.Stop();
  } else if (word == "restart") {
    done = manager.Restart();
  } else {
    return false;
  }
  return true;
}

}  // namespace

void Start(const Names& names, const std::vector<std::string>& words, const Host& host,
           std::ostream& out) {
  const ServiceConfig config{std::string(names.service), std::string(names.service),
                             std::string(names.description), host.executable, kOpenFileLimit};
  const auto manager = NewServiceManager(config, host.systemd, host.sysv);
  PrintStatus(*manager, names.service, out);

  if (words.empty()) {
    const auto folder = host.executable.parent_path();
    // The restart delay and the stop grace keep their defaults of 5 and 10 seconds.
    KeepAlive program({folder / names.server_program, folder}, out);
    if (auto ran = RunService(program); !ran) out << ran.error().text() << std::endl;
    return;
  }
  const std::string& word = words.front();
  morvane::Status done;
  if (!Control(*manager, word, done)) return;
  // The width of 9 is the length of "uninstall", so "stop" gets five spaces and the outcomes line
  // up.
  out << fmt::format(">>> {:<9}\t\t{}\n", word, done ? "OK" : done.error().text()) << std::flush;
}

}  // namespace morvane::svc
