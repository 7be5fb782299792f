// Building the running application from the configuration, in a fixed order.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "crontab/engine.h"
#include "internal/api/usecase.h"
#include "internal/config/config.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/server/server.h"
#include "pkg/web/engine.h"

namespace morvane::app {

// The running application. The cores, the task engine and the web engine are declared first
// so that they outlive the server whose handler they serve; the task engine, which the web
// engine's task routes use, stops its runs before the cores go.
struct App {
  std::unique_ptr<api::Usecase> uc;
  std::unique_ptr<crontab::Engine> tasks;
  std::unique_ptr<web::Engine> engine;
  std::unique_ptr<server::Server> server;
};

// Runs after the HTTP server has shut down.
using Cleanup = std::function<void()>;

// `server::New` with the options Port(server.http.addr), Log(log),
// MaxBodySize(server.http.max_body_mb MB; 0 keeps the default) and CheckHead(check).
std::unique_ptr<server::Server> NewServer(server::Handler handler, const config::Bootstrap& config,
                                          const logger::Logger& log, server::HeadCheck check = {});

// Wires every component and starts listening. Fails with the first start-up failure: the
// database, a table, the image folder, a task function's name, the view library's tables or
// the default user; main prints it and stops.
Result<std::pair<App, Cleanup>> WireApp(const logger::Logger& log, const config::Bootstrap& config);

}  // namespace morvane::app
