// Building the running application from the configuration, in a fixed order.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "internal/config/config.h"
#include "internal/core/version/version.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/orm/db.h"
#include "pkg/server/server.h"
#include "pkg/web/engine.h"

namespace morvane::app {

// The running application. The engine is declared first so that it outlives the server
// whose handler it is.
struct App {
  std::shared_ptr<orm::DB> db;  // shared by every store until the process ends
  std::shared_ptr<version::Core> version;
  std::unique_ptr<web::Engine> engine;
  std::unique_ptr<server::Server> server;
};

// Runs after the HTTP server has shut down.
using Cleanup = std::function<void()>;

// `server::New` with the single option Port(server.http.addr).
std::unique_ptr<server::Server> NewServer(server::Handler handler, const config::Bootstrap& config);

// Wires every component and starts listening. Fails only when the database cannot be opened;
// any other constructor failure stops the program where it happens.
// Takes its own copy of the configuration: the router fills in an empty token signing key.
Result<std::pair<App, Cleanup>> WireApp(const logger::Logger& log, config::Bootstrap config);

}  // namespace morvane::app
