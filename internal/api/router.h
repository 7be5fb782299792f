// The router: the web engine with the server's own routes and the middleware chain that the
// route groups registered after it run behind.
//
// NewGin runs once during wiring, before the server listens; the wiring then registers the
// route groups (cmd/server/routes.h). The engine is read-only afterwards and serves requests
// from any number of threads.
#pragma once

#include <memory>
#include <string_view>

#include "crontab/engine.h"
#include "internal/config/config.h"
#include "pkg/logger/logger.h"
#include "pkg/web/context.h"
#include "pkg/web/engine.h"

namespace morvane::api {

// The request log's skip rule: a path is not logged when it begins with "/admin" or with "/"
// followed by `prefix_dir` without its leading '.' and '/' characters. Both are plain text
// prefixes. An image folder that is empty after that cut skips nothing by itself.
bool SkipLogPath(std::string_view path, std::string_view prefix_dir);

// Fills in an empty signing key of `config` (a random one, lost at restart), sets release mode
// unless server.debug, and builds the engine: the no-route reply, the console's files under
// "/admin", the redirect of "/", the profiling routes when enabled; then Setup.
std::unique_ptr<web::Engine> NewGin(config::Bootstrap& config, const logger::Logger& log,
                                    crontab::Engine& tasks);

// "/health" without middleware, then crash recovery and the request log (to `log`) for
// everything after, and the task routes over `tasks` behind the bearer token.
void Setup(web::Engine& engine, const config::Bootstrap& config, const logger::Logger& log,
           crontab::Engine& tasks);

}  // namespace morvane::api
