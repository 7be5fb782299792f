// Loading the configuration at start-up, and the console banner.
#pragma once

#include <string>

#include "internal/config/config.h"
#include "pkg/errors/error.h"

namespace morvane::app {

// Prints ">>>>>>>>>>>>. <configs folder>", then loads "config.toml" from that folder with
// the environment overrides. Errors carry "读取配置失败 ..." or "解析配置失败 ...".
Result<config::Bootstrap> SetupConfig();

// The three banner lines: connection lifetime, default user name, home address as a terminal
// hyperlink. No password is ever part of it.
std::string Banner(const config::Bootstrap& config);

}  // namespace morvane::app
