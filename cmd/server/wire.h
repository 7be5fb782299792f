// Building the running application from the configuration, in a fixed order.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "crontab/engine.h"
#include "httpauth/digest_auth.h"
#include "internal/config/config.h"
#include "internal/core/aps/aps.h"
#include "internal/core/device/core.h"
#include "internal/core/deviceadmin/deviceadmin.h"
#include "internal/core/dict/core.h"
#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/platforms/lower_platforms.h"
#include "internal/core/ioformat/core.h"
#include "internal/core/registration/registration.h"
#include "internal/core/system/link_status.h"
#include "internal/core/system/settings.h"
#include "internal/core/user/core.h"
#include "internal/core/version/version.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/orm/db.h"
#include "pkg/server/server.h"
#include "pkg/web/engine.h"

namespace morvane::app {

// Every core of the application, in the order WireApp builds them. Owned by App for the
// whole process; only the wiring reads it: each handler group is given the cores it uses.
struct Cores {
  std::shared_ptr<orm::DB> db;  // the one database handle, shared by every store
  std::shared_ptr<version::Core> version;
  std::shared_ptr<device::Core> device;
  std::shared_ptr<aps::Core> aps;
  std::shared_ptr<user::Core> user;
  std::shared_ptr<gat1400::Core> gat1400;              // the view library and its areas
  std::shared_ptr<gat1400::LowerPlatforms> platforms;  // lower platforms and requests to them
  std::shared_ptr<registration::Coordinator> peers;    // registration, keepalive, unregistration
  std::shared_ptr<deviceadmin::Coordinator> admin;     // console changes to devices and links
  std::shared_ptr<dict::Core> dict;                    // the data dictionaries
  std::shared_ptr<httpauth::DigestAuth> auth;          // digest check of registering peers
  std::shared_ptr<ioformat::Core> ioformat;            // device list import and export; stops first
  std::shared_ptr<system::Settings> settings;          // the retention settings in the task file
  std::shared_ptr<system::LinkStatus> links;           // the link status of the overview
};

// The running application. The cores, the task engine and the web engine are declared first
// so that they outlive the server whose handler they serve; the task engine, which the web
// engine's task routes use, stops its runs before the cores go.
struct App {
  std::unique_ptr<Cores> cores;
  std::unique_ptr<crontab::Engine> tasks;
  std::unique_ptr<web::Engine> engine;
  std::unique_ptr<server::Server> server;
};

// Runs after the HTTP server has shut down.
using Cleanup = std::function<void()>;

// Raises the descriptor limit (logging both limits), then `server::New` with the options
// Port(server.http.addr), Log(log), CheckHead(check) and ConnectionLimits(cap,
// server.http.max_connections_per_ip), where the cap is server.http.max_connections lowered to
// what the soft descriptor limit leaves beside its reserve (logged as "connection cap").
std::unique_ptr<server::Server> NewServer(server::Handler handler, const config::Bootstrap& config,
                                          const logger::Logger& log, server::HeadCheck check = {});

// Wires every component and starts listening. From the opening of the database to the
// default user it holds the schema lock (schema_lock.h), so that servers starting at once on
// one database take those steps one after another. Fails with the first start-up failure: the
// database, the schema lock, a table, the image folder, a task function's name, the view library's
// tables or the default user; main prints it and stops.
Result<std::pair<App, Cleanup>> WireApp(const logger::Logger& log, const config::Bootstrap& config);

}  // namespace morvane::app
