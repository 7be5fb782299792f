// The HTTP engine of the server: framework settings, the routes that need no middleware, and
// the global middleware (crash recovery, then the request log) for every route added later.
//
// Built once during wiring, before the server listens; read-only afterwards.
#pragma once

#include <memory>
#include <string_view>

#include "internal/config/config.h"
#include "pkg/logger/logger.h"
#include "pkg/web/engine.h"

namespace morvane::app {

// The request log's skip rule: a path is not logged when it begins with "/admin" or with "/"
// followed by `prefix_dir` without its leading '.' and '/' characters. Both are plain text
// prefixes. An image folder that is empty after that cut skips nothing by itself.
bool SkipLogPath(std::string_view path, std::string_view prefix_dir);

// The engine with, in order: the no-route reply, the console's files under "/admin", the
// redirect of "/", the profiling routes when enabled, "/health", and the global middleware.
// Leaves the engine in release mode (no error details) unless server.debug is set.
std::unique_ptr<web::Engine> NewEngine(const logger::Logger& log, config::Bootstrap& config);

}  // namespace morvane::app
