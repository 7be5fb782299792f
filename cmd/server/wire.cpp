#include "cmd/server/wire.h"

#include "cmd/server/router.h"

namespace morvane::app {

std::unique_ptr<server::Server> NewServer(server::Handler handler,
                                          const config::Bootstrap& config) {
  return server::Server::New(std::move(handler), {server::Port(config.server.http.addr)});
}

Result<std::pair<App, Cleanup>> WireApp(const logger::Logger& log,
                                        const config::Bootstrap& config) {
  auto engine = NewEngine(log, config);
  auto server = NewServer(engine->Handler(), config);
  App app{std::move(engine), std::move(server)};
  Cleanup cleanup = [] {};
  return std::make_pair(std::move(app), std::move(cleanup));
}

}  // namespace morvane::app
