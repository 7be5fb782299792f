// The router: the web engine with every route of the server and its middleware chains.
//
// NewGin runs once during wiring, before the server listens; the engine is read-only
// afterwards and serves requests from any number of threads.
#pragma once

#include <memory>
#include <string_view>

#include "crontab/engine.h"
#include "internal/api/usecase.h"
#include "internal/core/gat1400/core.h"
#include "pkg/web/context.h"
#include "pkg/web/engine.h"

namespace morvane::api {

// The request log's skip rule: a path is not logged when it begins with "/admin" or with "/"
// followed by `prefix_dir` without its leading '.' and '/' characters. Both are plain text
// prefixes. An image folder that is empty after that cut skips nothing by itself.
bool SkipLogPath(std::string_view path, std::string_view prefix_dir);

// Fills in an empty signing key (a random one, lost at restart), sets release mode unless
// server.debug, and builds the engine: the no-route reply, the console's files under
// "/admin", the redirect of "/", the profiling routes when enabled; then Setup.
// Fails as Setup does.
Result<std::unique_ptr<web::Engine>> NewGin(Usecase& uc, crontab::Engine& tasks);

// "/health" without middleware, then crash recovery and the request log for everything after,
// the task routes over `tasks`, then the image folder (failing with "存储目录创建失败 ..."),
// the view library's tables loaded from the database (failing when the device list cannot be
// read), and the route groups in order. A failure must stop start-up.
Status Setup(web::Engine& engine, Usecase& uc, crontab::Engine& tasks);

}  // namespace morvane::api
