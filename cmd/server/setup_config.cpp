/*
 * Loads the configuration at start-up and formats the console lines that tell how the server is
 * set up; only SetupConfig prints, while the other two functions return text for the caller.
 */
#include "cmd/server/setup_config.h"

#include <cstdio>

#include <fmt/format.h>

#include "internal/config/loader.h"
#include "internal/config/paths.h"
#include "pkg/timeutil/duration.h"

namespace morvane::app {

Result<config::Bootstrap> SetupConfig() {
  const auto dir = config::ConfigDir();
  std::printf(">>>>>>>>>>>>. %s\n", dir.c_str());
  // Flushed at once: stdout may be buffered when it is not a terminal, and the folder would then
  // stay unseen while the file loads or fails to.
  std::fflush(stdout);
  return config::LoadFile(dir / "config.toml");
}

std::string Banner(const config::Bootstrap& config, bool terminal) {
  const std::string home = fmt::format("http://{}:{}", config.gat1400.host, config.gat1400.port);
  std::string out;
  out += fmt::format(">>> 连接持续 >>>> {}\n",
                     timeutil::FormatDuration(config.server.db.conn_max_lifetime));
  out += fmt::format(">>>  用户名  >>>> {}\n", config.default_user.username);
  if (terminal) {
    // The first escape sequence opens a link to the address, the second copy of the address is the
    // visible text, and the sequence with an empty target closes the link.
    out += fmt::format(">>>   首页   >>>> \x1b]8;;{}\a{}\x1b]8;;\a\n", home, home);
  } else {
    out += fmt::format(">>>   首页   >>>> {}\n", home);
  }
  return out;
}

std::string ListenLine(std::string_view address) {
  return fmt::format(">>>   监听   >>>> {}\n", address);
}

}  // namespace morvane::app
