// The SysV init script that installs the launcher as a service on hosts without systemd: a
// pure function from the service configuration to the script's text.
//
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <string_view>

#include "systemctl/core/service.h"

namespace morvane::svc {

// `text` as one word for a POSIX shell: in single quotes, each quote inside written '\''.
std::string ShellQuote(std::string_view text);

// The script's text: a POSIX sh script with the LSB header (read by update-rc.d and insserv)
// and the chkconfig header, taking "start", "stop", "restart", "force-reload" and "status".
// "start" runs the launcher without arguments in its own folder, in a session of its own,
// with the open-file limit, the variables of the optional file "/etc/sysconfig/<name>", its
// output appended to "<log_dir>/<name>.log" and its process ID in "<run_dir>/<name>.pid".
// "stop" sends SIGTERM and waits up to 20 seconds (the launcher gives the server 10 to shut
// down in order) before SIGKILL. "status" ends with 0 while it runs, 1 when it died leaving
// its pid file, 3 when it is not running. Other words end with 2.
std::string SysvScript(const ServiceConfig& config, const SysvPaths& paths);

}  // namespace morvane::svc
