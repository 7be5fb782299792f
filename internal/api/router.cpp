#include "internal/api/router.h"

#include "internal/api/admission.h"
#include "internal/api/crontab_handlers.h"
#include "internal/api/health.h"
#include "internal/config/paths.h"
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

}  // namespace

bool SkipLogPath(std::string_view path, std::string_view prefix_dir) {
  if (path.starts_with("/admin")) return true;
  const size_t cut = prefix_dir.find_first_not_of("./");
  if (cut == std::string_view::npos) return false;
  const std::string_view folder = prefix_dir.substr(cut);
  return path.starts_with('/') && path.substr(1).starts_with(folder);
}

std::unique_ptr<web::Engine> NewGin(config::Bootstrap& config, const logger::Logger& log,
                                    crontab::Engine& tasks) {
  // Before any route exists, so that the login and the token check use the same key.
  if (config.server.http.jwt_secret.empty()) {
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
  Setup(*engine, config, log, tasks);
  return engine;
}

void Setup(web::Engine& engine, const config::Bootstrap& config, const logger::Logger& log,
           crontab::Engine& tasks) {
  // Before the global middleware: the health route has neither recovery nor a log line.
  engine.GET("/health", HealthCheck);
  const std::string prefix_dir = config.gat1400.prefix_dir;
  engine.Use(web::Recovery(log),
             web::Logger(
                 log, [prefix_dir](std::string_view path) { return SkipLogPath(path, prefix_dir); },
                 config.server.debug, {DeviceLogAttrs}));
  auto& ext = engine.Group("/ext", web::AuthMiddleware(config.server.http.jwt_secret));
  RegisterCrontabRoutes(ext, tasks);
}

}  // namespace morvane::api
