/*
 * Builds the application in one pass and returns it with the cleanup to run after shutdown.
 * WireApp opens the database under the schema lock, has the version core decide on migration, then
 * builds the cores one from another and collects them in Cores. Routes and the default user
 * follow, the lock is released, and NewServer puts the web engine's handler behind the connection
 * limits it works out. A failed step returns its error at once, and the local owners release what
 * they hold.
 */
#include "cmd/server/wire.h"

#include "cmd/server/device_provider.h"
#include "cmd/server/dict_provider.h"
#include "cmd/server/gat1400_provider.h"
#include "cmd/server/ioformat_provider.h"
#include "cmd/server/platforms_provider.h"
#include "cmd/server/routes.h"
#include "cmd/server/schema_lock.h"
#include "cmd/server/system_provider.h"
#include "cmd/server/task_registrar.h"
#include "cmd/server/user_provider.h"
#include "cmd/server/version_provider.h"
#include "internal/api/authenticator.h"
#include "internal/api/router.h"
#include "internal/db/db.h"
#include "pkg/server/descriptor_limit.h"

namespace morvane::app {

std::unique_ptr<server::Server> NewServer(server::Handler handler, const config::Bootstrap& config,
                                          const logger::Logger& log, server::HeadCheck check) {
  const auto& http = config.server.http;
  // Zero and negative settings both select the default, so the cast never turns a negative number
  // into a huge size.
  const size_t setting = http.max_connections > 0 ? static_cast<size_t>(http.max_connections)
                                                  : server::kDefaultMaxConnections;
  // Starts as the configured value, which therefore stays in force when the descriptor limit
  // cannot be raised; that failure is only a warning.
  size_t cap = setting;
  if (auto limit = server::RaiseDescriptorLimit()) {
    log.Info("descriptor limit", {{"soft", static_cast<int64_t>(limit->soft)},
                                  {"hard", static_cast<int64_t>(limit->hard)}});
    cap = server::EffectiveConnectionCap(setting, limit->soft);
  } else {
    log.Warn("descriptor limit", {{"err", limit.error().text()}});
  }
  log.Info("connection cap", {{"max_connections", static_cast<int64_t>(setting)},
                              {"cap", static_cast<int64_t>(cap)}});
  // A negative limit per address is raised to 0 before the cast: -3 becomes 0, not a huge unsigned
  // number.
  return server::Server::New(
      std::move(handler),
      {server::Port(http.addr), server::Log(log), server::CheckHead(std::move(check)),
       server::ConnectionLimits(
           cap, static_cast<size_t>(std::max<int64_t>(http.max_connections_per_ip, 0)))});
}

Result<std::pair<App, Cleanup>> WireApp(const logger::Logger& log,
                                        const config::Bootstrap& config) {
  auto cores = std::make_unique<Cores>();
  // Held from the opening of the database until what start-up writes is in place (tables,
  // dictionaries, the default user), so that a server starting at the same time waits for it.
  auto schema = LockSchema(config.server.db, log);
  if (!schema) return Unexpected(schema.error());
  auto db = db::SetupDB(config.server.db, log);
  if (!db) return Unexpected(db.error());
  cores->db = *db;
  // NewSettings and NewGin take the engine by reference. It lives on the heap, so moving its
  // pointer into App at the end leaves the object where those references expect it.
  auto tasks = std::make_unique<crontab::Engine>(nullptr, log);
  TaskRegistrar registrar(*tasks, log);
  // Has to come before the other cores that own tables: their providers take the version core to
  // learn whether to migrate, as NewUserCore does through IsMigrate().
  auto version = NewVersion(cores->db, log);
  if (!version) return Unexpected(version.error());
  cores->version = *version;
  auto device = NewDeviceCore(*cores->version, cores->db, log);
  if (!device) return Unexpected(device.error());
  cores->device = *device;
  auto aps = NewAPSCore(*cores->version, cores->db, log);
  if (!aps) return Unexpected(aps.error());
  cores->aps = *aps;
  auto user = NewUserCore(*cores->version, cores->db, log, config, registrar.Func());
  if (!user) return Unexpected(user.error());
  // The provider succeeds even when its task name is refused, since the failure is kept only in
  // the registrar. Checking right after the provider stops the wiring before anything else is
  // built.
  if (!registrar.status()) return Unexpected(registrar.status().error());
  cores->user = *user;
  auto gat1400 = NewGAT1400Core(*cores->version, cores->db, config, log, registrar.Func());
  if (!gat1400) return Unexpected(gat1400.error());
  if (!registrar.status()) return Unexpected(registrar.status().error());
  // Only the core is taken here; the second half of the pair is the cleanup, which stays in the
  // local until the final return moves it out.
  cores->gat1400 = gat1400->first;
  // Both coordinators work on the registry of the one view library core, so that core must be
  // stored first; the import and export core below in turn needs the admin coordinator.
  cores->peers = std::make_shared<registration::Coordinator>(
      *cores->device, cores->gat1400->registry(), config.gat1400, log);
  cores->admin = std::make_shared<deviceadmin::Coordinator>(
      *cores->device, cores->gat1400->registry(), cores->gat1400->federation(), log);
  auto dicts = NewDictCore(*cores->version, cores->db, log);
  if (!dicts) return Unexpected(dicts.error());
  cores->dict = *dicts;
  cores->platforms = NewLowerPlatforms(cores->db, *cores->gat1400, config);
  cores->auth = api::NewAuthenticator(cores->device, cores->platforms, config, log);
  auto ioformat = NewIOFormatCore(*cores->version, cores->db, cores->device, cores->admin, log);
  if (!ioformat) return Unexpected(ioformat.error());
  cores->ioformat = *ioformat;
  cores->settings = NewSettings(*tasks);
  cores->links = NewLinkStatus(cores->device, cores->gat1400, cores->db);

  config::Bootstrap served = config;  // NewGin fills in an empty token signing key
  auto engine = api::NewGin(served, log, *tasks);
  // Gets the copy rather than the caller's configuration, so that the routes work with the same
  // token signing key as the web engine.
  if (auto st = RegisterRoutes(*engine, *cores, served, log); !st) return Unexpected(st.error());
  if (auto st = InitDefaultUser(*cores->user, served); !st) return Unexpected(st.error());
  // The arrow reaches the pointer inside the result, and resetting it destroys the lock. On the
  // early returns above, the destructor of the local releases it instead.
  schema->reset();
  // The handler and the head check are taken while the local still owns the web engine; the next
  // line moves that ownership into App.
  auto server = NewServer(engine->Handler(), served, log, engine->HeadCheck());
  App app{std::move(cores), std::move(tasks), std::move(engine), std::move(server)};
  return std::make_pair(std::move(app), std::move(gat1400->second));
}

}  // namespace morvane::app
