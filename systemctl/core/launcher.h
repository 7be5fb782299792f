// What the launcher does with its command word: report the service's status, run one control
// action through the service manager, or, without a word, run as the service and keep the
// server program running.
//
// Thread-safety: Start is called once, from the main thread, with SIGINT and SIGTERM blocked
// in every thread (RunService waits for them).
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "systemctl/core/service.h"

namespace morvane::svc {

// The host as the launcher sees it.
struct Host {
  std::filesystem::path executable;  // the launcher's own absolute path
  SystemdPaths systemd;
  SysvPaths sysv;
};

struct Names {
  std::string_view service;  // service and display name
  std::string_view description;
  std::string_view server_program;  // file name of the server, beside the launcher
};

// Prints the status line ("Detect current status: <name> R" or "...:: <name> S", nothing for
// any other state or when it cannot be asked), then acts on words[0]: none runs as the service
// until SIGINT or SIGTERM; "install" (after a stop and an uninstall whose results are ignored),
// "uninstall", "start", "stop" and "restart" print ">>> <word>\t\tOK" or the action's error;
// any other word does nothing more.
void Start(const Names& names, const std::vector<std::string>& words, const Host& host,
           std::ostream& out);

}  // namespace morvane::svc
