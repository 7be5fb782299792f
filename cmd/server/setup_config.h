// Loading the configuration at start-up, and the console banner.
#pragma once

#include <string>
#include <string_view>

#include "internal/config/config.h"
#include "pkg/errors/error.h"

namespace morvane::app {

// Prints ">>>>>>>>>>>>. <configs folder>", then loads "config.toml" from that folder with
// the environment overrides. Errors carry "读取配置失败 ..." or "解析配置失败 ...".
Result<config::Bootstrap> SetupConfig();

// The three banner lines: connection lifetime, default user name, home address. The address
// is written as a terminal hyperlink only for a `terminal`: escape codes would litter a file,
// a pipe or a journal. No password is ever part of it.
std::string Banner(const config::Bootstrap& config, bool terminal);

// The line that tells the address the HTTP server listens on ("[::]:15123").
std::string ListenLine(std::string_view address);

}  // namespace morvane::app
