#include "cmd/server/wire.h"

namespace morvane::app {

std::unique_ptr<server::Server> NewServer(server::Handler handler,
                                          const config::Bootstrap& config) {
  return server::Server::New(std::move(handler), {server::Port(config.server.http.addr)});
}

Result<std::pair<App, Cleanup>> WireApp(const logger::Logger& log,
                                        const config::Bootstrap& config) {
  (void)log;
  server::Handler handler = [](server::Request&, server::Responder& responder) {
    responder.Send(server::Response{404, {{"Content-Type", "text/plain"}}, "404 page not found"});
  };
  App app{NewServer(std::move(handler), config)};
  Cleanup cleanup = [] {};
  return std::make_pair(std::move(app), std::move(cleanup));
}

}  // namespace morvane::app
