// Writing the file that installs the service (a systemd unit, an init script) so that the
// init system never sees it half written.
//
// Thread-safety: a plain function; callers do not write the same path at once.
#pragma once

#include <filesystem>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::svc {

// Writes `text` to "<path>.partial", gives it `perms` and renames it to `path`. Refuses with
// "Init already exists: <path>" when `path` exists; on a failure nothing is left behind.
Status WriteServiceFile(const std::filesystem::path& path, std::string_view text,
                        std::filesystem::perms perms);

}  // namespace morvane::svc
