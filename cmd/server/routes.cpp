/*
 * Prepares the view library, then registers the handler groups on the engine and sets the upload
 * limits last. The login and registration checks are built once and passed to the groups that need
 * them, so a change to one check reaches all of its routes. Handler objects that serve several
 * groups are shared in the same way. The cores dereferenced here must be set before the call.
 */
#include "cmd/server/routes.h"

#include <algorithm>
#include <memory>

#include "internal/api/admission.h"
#include "internal/api/aps_handlers.h"
#include "internal/api/collection.h"
#include "internal/api/configs_handlers.h"
#include "internal/api/device_handlers.h"
#include "internal/api/dict_handlers.h"
#include "internal/api/ioformat_handlers.h"
#include "internal/api/overview_handlers.h"
#include "internal/api/platform_handlers.h"
#include "internal/api/subscription_handlers.h"
#include "internal/api/system_handlers.h"
#include "internal/api/upload_gate.h"
#include "internal/api/user_handlers.h"
#include "internal/core/gat1400/objects/filer.h"
#include "pkg/web/auth.h"

namespace morvane::app {
namespace {

// The image folder and the view library's tables, before any route.
Status PrepareViewLibrary(const Cores& cores, const config::Bootstrap& config,
                          const logger::Logger& log) {
  // A folder failure returns before the tables are loaded, with its own message in front of the
  // cause.
  if (auto st = gat1400::MakeFolders(config.gat1400.prefix_dir); !st) {
    return Unexpected(st.error().Wrap("存储目录创建失败"));
  }
  // Allowed, as a store that keeps nothing on disk, but seldom what was meant.
  if (config.gat1400.max_size <= 0) {
    log.Warn("图片存储上限不大于 0，每张图片写入后即被清理",
             {{"gat1400.max_size", config.gat1400.max_size}});
  }
  return cores.admin->LoadTables();
}

}  // namespace

Status RegisterRoutes(web::Engine& engine, const Cores& cores, const config::Bootstrap& config,
                      const logger::Logger& log) {
  // Runs before the first registration, so a failed preparation leaves the engine without any of
  // these routes.
  if (auto st = PrepareViewLibrary(cores, config, log); !st) return st;
  // This check, the head gate and the user routes all take the same secret; with different ones, a
  // token accepted by one could be refused by another.
  const web::HandlerFunc token = web::AuthMiddleware(config.server.http.jwt_secret);
  // The same check from a request's head, for the routes that take large bodies.
  const web::HeadGate token_gate = web::TokenGate(config.server.http.jwt_secret);
  api::RegisterUser(engine, cores.user, config.server.http.jwt_secret, config.server.debug, log);
  api::RegisterDictRoutes(engine, std::make_shared<const api::Dict>(cores.dict), token);
  gat1400::Registry& registry = cores.gat1400->registry();
  gat1400::Federation& federation = cores.gat1400->federation();
  httpauth::DigestAuth& auth = *cores.auth;
  const auto check_register = api::CheckRegister(registry, auth, log);
  // Built on top of the token check, for routes that the console and other platforms both call.
  const auto login_or_cascade = api::CheckLoginOrCascade(federation, auth, token);
  api::RegisterSystemRoutes(engine,
                            std::make_shared<const api::System>(*cores.peers, registry, auth, log),
                            registry, auth, log);
  // One instance serves both the image route and the object routes. The download limit is raised
  // to 0 before the cast: a configured -1 becomes 0, whereas casting it directly would wrap to the
  // largest size_t value.
  auto collection = std::make_shared<const api::Collection>(
      *cores.gat1400, config.gat1400.prefix_dir, log,
      static_cast<size_t>(std::max<int64_t>(config.server.http.max_image_downloads_per_ip, 0)));
  api::RegisterImageRoute(engine, collection, config.gat1400.prefix_dir);
  // Shared by the device, cascade and device query routes. The first two are registered with the
  // token check, the query route with login_or_cascade.
  auto device =
      std::make_shared<const api::Device>(*cores.device, *cores.admin, registry, federation);
  api::RegisterDeviceRoutes(engine, device, token);
  api::RegisterDeviceIORoutes(engine, cores.ioformat, log, token, token_gate, config.server.http);
  api::RegisterCascadeRoutes(engine, device, token, token_gate);
  api::RegisterPlatformRoutes(engine, std::make_shared<const api::Platforms>(*cores.platforms),
                              token);
  api::RegisterAPEQueryRoute(engine, device, login_or_cascade);
  api::RegisterAPSRoutes(engine, std::make_shared<const api::APS>(*cores.aps), login_or_cascade);
  // These routes also get the upload admission and rate checks, which the subscription routes
  // below are registered without.
  api::RegisterObjectRoutes(engine.Group("/VIID"), collection,
                            {token, check_register, api::AdmitUpload(registry),
                             api::CheckLimit(registry), login_or_cascade});
  // Accepted and not kept: the request ends with 200 and an empty body once both checks pass.
  engine.POST("/VIID/Cases", check_register, api::CheckLimit(registry), [](web::Context&) {});
  api::RegisterSubscriptionRoutes(engine,
                                  std::make_shared<const api::Subscriptions>(federation, log),
                                  {token, check_register, login_or_cascade});
  api::RegisterOverviewRoutes(
      engine,
      std::make_shared<const api::Overview>(cores.gat1400->objects(), *cores.links, *cores.device),
      token);
  api::RegisterConfigs(engine, std::make_shared<const api::Configs>(cores.settings, config.gat1400),
                       token);
  // Megabytes become bytes by a shift of 20 bits: 8 gives 8388608. The cast comes first, so the
  // shift is done in size_t. Zero or a negative value selects the server's default limit instead
  // of refusing every body.
  const int64_t max_body_mb = config.server.http.max_body_mb;
  api::LimitUploads(
      engine, registry, auth, token_gate,
      max_body_mb > 0 ? static_cast<size_t>(max_body_mb) << 20 : server::kDefaultMaxBodySize);
  return {};
}

}  // namespace morvane::app
