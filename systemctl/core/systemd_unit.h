// The systemd unit that installs the launcher as a service: a pure function from the service
// configuration to the file's text.
//
// Thread-safety: a pure function.
#pragma once

#include <string>

#include "systemctl/core/service.h"

namespace morvane::svc {

// The unit file's text: [Unit] with the description and the launcher as the file that must be
// executable, [Service] running the launcher without arguments, always restarted 120 s after
// it ends, with the open-file limit and the optional environment file
// "/etc/sysconfig/<name>", and [Install] wanted by multi-user.target.
std::string SystemdUnit(const ServiceConfig& config);

}  // namespace morvane::svc
