#include "cmd/server/wire.h"

#include <cstdio>
#include <cstdlib>

#include "cmd/server/ioformat_provider.h"
#include "internal/api/authenticator.h"
#include "internal/api/device_provider.h"
#include "internal/api/gat1400_provider.h"
#include "internal/api/router.h"
#include "internal/api/user_provider.h"
#include "internal/api/version_provider.h"
#include "internal/db/db.h"

namespace morvane::app {
namespace {

// A constructor failed after the database was opened: the program stops with its message.
[[noreturn]] void Fatal(const Error& err) {
  std::fprintf(stderr, "%s\n", err.text().c_str());
  std::exit(1);
}

}  // namespace

std::unique_ptr<server::Server> NewServer(server::Handler handler,
                                          const config::Bootstrap& config) {
  return server::Server::New(std::move(handler), {server::Port(config.server.http.addr)});
}

Result<std::pair<App, Cleanup>> WireApp(const logger::Logger& log,
                                        const config::Bootstrap& config) {
  auto uc = std::make_unique<api::Usecase>();
  uc->Cfg = config;
  uc->log = log;
  auto db = db::SetupDB(config.server.db);
  if (!db) return Unexpected(db.error());
  uc->db = *db;
  auto version = api::NewVersion(uc->db, log);
  if (!version) Fatal(version.error());
  uc->version = *version;
  auto device = api::NewDeviceCore(*uc->version, uc->db);
  if (!device) Fatal(device.error());
  uc->Device = *device;
  auto aps = api::NewAPSCore(*uc->version, uc->db);
  if (!aps) Fatal(aps.error());
  uc->APS = *aps;
  auto user = api::NewUserCore(*uc->version, uc->db, log, config);
  if (!user) Fatal(user.error());
  uc->User = *user;
  auto gat1400 = api::NewGAT1400Core(*uc->version, uc->db, config);
  if (!gat1400) Fatal(gat1400.error());
  uc->GAT1400 = gat1400->first;
  uc->Auth = api::NewAuthenticator(uc->Device, uc->GAT1400, config);
  auto ioformat = NewIOFormatCore(*uc->version, uc->db, uc->Device, uc->GAT1400, log);
  if (!ioformat) Fatal(ioformat.error());
  uc->IOFormat = *ioformat;

  auto engine = api::NewGin(*uc);
  auto server = NewServer(engine->Handler(), uc->Cfg);
  App app{std::move(uc), std::move(engine), std::move(server)};
  return std::make_pair(std::move(app), std::move(gat1400->second));
}

}  // namespace morvane::app
