#include "cmd/server/wire.h"

#include "cmd/server/device_provider.h"
#include "cmd/server/dict_provider.h"
#include "cmd/server/gat1400_provider.h"
#include "cmd/server/ioformat_provider.h"
#include "cmd/server/platforms_provider.h"
#include "cmd/server/task_registrar.h"
#include "cmd/server/user_provider.h"
#include "cmd/server/version_provider.h"
#include "internal/api/authenticator.h"
#include "internal/api/router.h"
#include "internal/db/db.h"

namespace morvane::app {

std::unique_ptr<server::Server> NewServer(server::Handler handler, const config::Bootstrap& config,
                                          const logger::Logger& log) {
  return server::Server::New(std::move(handler),
                             {server::Port(config.server.http.addr), server::Log(log)});
}

Result<std::pair<App, Cleanup>> WireApp(const logger::Logger& log,
                                        const config::Bootstrap& config) {
  auto uc = std::make_unique<api::Usecase>();
  uc->Cfg = config;
  uc->log = log;
  auto db = db::SetupDB(config.server.db, log);
  if (!db) return Unexpected(db.error());
  uc->db = *db;
  auto tasks = std::make_unique<crontab::Engine>(nullptr, log);
  TaskRegistrar registrar(*tasks, log);
  auto version = NewVersion(uc->db, log);
  if (!version) return Unexpected(version.error());
  uc->version = *version;
  auto device = NewDeviceCore(*uc->version, uc->db, log);
  if (!device) return Unexpected(device.error());
  uc->Device = *device;
  auto aps = NewAPSCore(*uc->version, uc->db, log);
  if (!aps) return Unexpected(aps.error());
  uc->APS = *aps;
  auto user = NewUserCore(*uc->version, uc->db, log, config, registrar.Func());
  if (!user) return Unexpected(user.error());
  if (!registrar.status()) return Unexpected(registrar.status().error());
  uc->User = *user;
  auto gat1400 = NewGAT1400Core(*uc->version, uc->db, config, registrar.Func());
  if (!gat1400) return Unexpected(gat1400.error());
  if (!registrar.status()) return Unexpected(registrar.status().error());
  uc->GAT1400 = gat1400->first;
  uc->Peers = std::make_shared<registration::Coordinator>(*uc->Device, uc->GAT1400->registry(),
                                                          config.gat1400, log);
  uc->Admin = std::make_shared<deviceadmin::Coordinator>(*uc->Device, *uc->GAT1400, log);
  auto dicts = NewDictCore(*uc->version, uc->db, log);
  if (!dicts) return Unexpected(dicts.error());
  uc->Dict = *dicts;
  uc->Platforms = NewLowerPlatforms(uc->db, *uc->GAT1400, config);
  uc->Auth = api::NewAuthenticator(uc->Device, uc->Platforms, config);
  auto ioformat = NewIOFormatCore(*uc->version, uc->db, uc->Device, uc->Admin, log);
  if (!ioformat) return Unexpected(ioformat.error());
  uc->IOFormat = *ioformat;

  auto engine = api::NewGin(*uc, *tasks);
  if (!engine) return Unexpected(engine.error());
  if (auto st = InitDefaultUser(*uc->User, uc->Cfg); !st) return Unexpected(st.error());
  auto server = NewServer((*engine)->Handler(), uc->Cfg, log);
  App app{std::move(uc), std::move(tasks), std::move(*engine), std::move(server)};
  return std::make_pair(std::move(app), std::move(gat1400->second));
}

}  // namespace morvane::app
