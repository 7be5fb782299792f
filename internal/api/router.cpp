/*
 * Builds the web engine and puts the routes on it in a fixed order. NewGin settles the signing key
 * and the release mode, adds the routes that need no services, and hands the engine to Setup.
 * Setup installs the recovery and log middleware, prepares the view library's folder and tables,
 * and then registers the route groups with the token check and the other admission checks they
 * need. A failure in either step is returned as an error and no engine is handed out.
 */
#include "internal/api/router.h"

#include "internal/api/admission.h"
#include "internal/api/aps_handlers.h"
#include "internal/api/collection.h"
#include "internal/api/crontab_handlers.h"
#include "internal/api/device_handlers.h"
#include "internal/api/dict_handlers.h"
#include "internal/api/health.h"
#include "internal/api/ioformat_handlers.h"
#include "internal/api/platform_handlers.h"
#include "internal/api/subscription_handlers.h"
#include "internal/api/system_handlers.h"
#include "internal/api/user_handlers.h"
#include "internal/config/paths.h"
#include "internal/core/gat1400/objects/filer.h"
#include "pkg/cryptoutil/random.h"
#include "pkg/web/auth.h"
#include "pkg/web/pprof.h"
#include "pkg/web/recovery.h"
#include "pkg/web/reply.h"
#include "pkg/web/request_log.h"

namespace morvane::api {
namespace {

// A JSON string, not an object: the console shows it as it is.
constexpr std::string_view kNoRouteBody = "\"来到了无人的荒漠\"";

std::vector<logger::Attr> DeviceLogAttrs(web::Context& c) { return {{"deviceID", GetDeviceID(c)}}; }

// The image folder and the view library's tables, before any route.
Status PrepareViewLibrary(Usecase& uc) {
  if (auto st = gat1400::MakeFolders(uc.Cfg.gat1400.prefix_dir); !st) {
    return Unexpected(st.error().Wrap("存储目录创建失败"));
  }
  return uc.Admin->LoadTables();
}

}  // namespace

bool SkipLogPath(std::string_view path, std::string_view prefix_dir) {
  if (path.starts_with("/admin")) return true;
  // For "./data/images" the cut is 2 and leaves "data/images". For "./" or an empty setting
  // nothing is left, and an empty folder would be a prefix of every path, so the function returns
  // false instead of silencing the whole log.
  const size_t cut = prefix_dir.find_first_not_of("./");
  if (cut == std::string_view::npos) return false;
  const std::string_view folder = prefix_dir.substr(cut);
  return path.starts_with('/') && path.substr(1).starts_with(folder);
}

Result<std::unique_ptr<web::Engine>> NewGin(Usecase& uc, crontab::Engine& tasks) {
  auto& config = uc.Cfg;
  // Before any route exists, so that the login and the token check use the same key.
  if (config.server.http.jwt_secret.empty()) {
    // Written into uc.Cfg itself through the reference, because Setup reads the key from there
    // again when it builds the token check.
    config.server.http.jwt_secret = cryptoutil::GenerateRandomString(32);
  }
  if (!config.server.debug) web::SetRelease();
  auto engine = std::make_unique<web::Engine>();
  engine->NoRoute([](web::Context& c) { c.JSON(404, kNoRouteBody); });
  engine->Static("/admin", config::ProgramDir() / "www");
  engine->GET("/", [](web::Context& c) { c.Redirect(308, "/admin/"); });
  if (config.server.http.pprof.enabled) {
    web::SetupPProf(*engine, config.server.http.pprof.access_ips);
  }
  // On failure the unique_ptr destroys the partly built engine.
  if (auto st = Setup(*engine, uc, tasks); !st) return Unexpected(st.error());
  return engine;
}

Status Setup(web::Engine& engine, Usecase& uc, crontab::Engine& tasks) {
  const auto& config = uc.Cfg;
  // Before the global middleware: the health route has neither recovery nor a log line.
  engine.GET("/health", HealthCheck);
  // A copy, which the skip rule below captures by value, so the rule does not depend on the
  // configuration object staying alive.
  const std::string prefix_dir = config.gat1400.prefix_dir;
  engine.Use(web::Recovery(uc.log), web::Logger(uc.log,
                                                [prefix_dir](std::string_view path) {
                                                  return SkipLogPath(path, prefix_dir);
                                                },
                                                config.server.debug, {DeviceLogAttrs}));
  // One token check is built here and shared by the groups below, so they all verify against the
  // same key.
  const web::HandlerFunc token = web::AuthMiddleware(config.server.http.jwt_secret);
  auto& ext = engine.Group("/ext", token);
  RegisterCrontabRoutes(ext, tasks);
  // Comes before the view library's routes, so that none of them is registered without its folder
  // and tables; a failure ends Setup here.
  if (auto st = PrepareViewLibrary(uc); !st) return st;
  RegisterUser(engine, uc);
  RegisterDictRoutes(engine, std::make_shared<const Dict>(uc.Dict), token);
  gat1400::Registry& registry = uc.GAT1400->registry();
  httpauth::DigestAuth& auth = *uc.Auth;
  const auto login_or_cascade = CheckLoginOrCascade(*uc.GAT1400, auth, token);
  RegisterSystemRoutes(engine, std::make_shared<const System>(*uc.Peers, registry, auth), registry,
                       auth);
  // The image route and the "/VIID" object routes share this one record.
  auto collection = std::make_shared<const Collection>(*uc.GAT1400, config.gat1400.prefix_dir);
  RegisterImageRoute(engine, collection, config.gat1400.prefix_dir);
  auto device = std::make_shared<const Device>(*uc.Device, *uc.Admin, *uc.GAT1400);
  RegisterDeviceRoutes(engine, device, token);
  RegisterDeviceIORoutes(engine, uc.IOFormat, uc.log, token);
  RegisterCascadeRoutes(engine, device, token);
  // The record keeps a reference to *uc.Platforms and not a copy, so that object must live as long
  // as the engine serves requests.
  RegisterPlatformRoutes(engine, std::make_shared<const Platforms>(*uc.Platforms), token);
  RegisterAPEQueryRoute(engine, device, login_or_cascade);
  RegisterAPSRoutes(engine, std::make_shared<const APS>(*uc.APS), login_or_cascade);
  RegisterObjectRoutes(engine.Group("/VIID"), collection,
                       {token, CheckRegister(registry, auth), AdmitUpload(registry),
                        CheckLimit(registry), login_or_cascade});
  // Accepted and not kept: the request ends with 200 and an empty body once both checks pass.
  engine.POST("/VIID/Cases", CheckRegister(registry, auth), CheckLimit(registry),
              [](web::Context&) {});
  RegisterSubscriptionRoutes(engine, std::make_shared<const Subscriptions>(uc.GAT1400),
                             {token, CheckRegister(registry, auth), login_or_cascade});
  return {};
}

}  // namespace morvane::api
