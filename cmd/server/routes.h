// The route table of the server's handler groups, wired to exactly the cores each group uses.
//
// Thread-safety: runs once on the start-up thread, before the server listens.
#pragma once

#include "cmd/server/wire.h"
#include "internal/config/config.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/web/engine.h"

namespace morvane::app {

// After the engine's own routes and middleware (api::NewGin): the image folder (failing with
// "存储目录创建失败 ...", also when the path exists and is not a folder; a warning when
// gat1400.max_size is 0 or less), the view library's tables loaded from the database
// (failing when the device list cannot be read), then the route groups in order, and last
// the head rules of the upload routes (server.http.max_body_mb and their gates). `config`
// carries the token signing key that NewGin filled in. A failure must stop start-up.
Status RegisterRoutes(web::Engine& engine, const Cores& cores, const config::Bootstrap& config,
                      const logger::Logger& log);

}  // namespace morvane::app
