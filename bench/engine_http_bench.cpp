// A small HTTP server for load tests of the web engine against the bare transport.
//
//   engine_http_bench --mode=bare|engine|logged --addr=127.0.0.1:18080
//
// bare:   a server::Handler that answers "pong" directly, the transport's own rate;
// engine: the same reply from GET /ping through the engine's routing and context;
// logged: as engine, behind Recovery and the request log (lines encoded, written to
//         /dev/null), the chain every logged route of the server has.
// Runs until SIGINT or SIGTERM. bench/run-engine-bench.sh drives it with wrk.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pkg/logger/logger.h"
#include "pkg/server/server.h"
#include "pkg/web/engine.h"
#include "pkg/web/recovery.h"
#include "pkg/web/request_log.h"

using namespace morvane;

namespace {

std::string Flag(int argc, char** argv, const char* name, const char* fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
      return argv[i] + prefix.size();
    }
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = Flag(argc, argv, "mode", "engine");
  const std::string addr = Flag(argc, argv, "addr", "127.0.0.1:18080");
  if (mode != "bare" && mode != "engine" && mode != "logged") {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }

  // Stop signals are taken by sigwait below; block them before any thread starts.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  const int null_fd = ::open("/dev/null", O_WRONLY);
  logger::Logger log(
      {[null_fd](std::string_view line) { (void)!::write(null_fd, line.data(), line.size()); }},
      {});
  web::Engine engine;
  if (mode == "logged") {
    engine.Use(web::Recovery(),
               web::Logger(
                   log, [](std::string_view path) { return path.starts_with("/admin"); }, false));
  }
  engine.GET("/ping", [](web::Context& c) { c.Data(200, "text/plain", "pong"); });

  server::Handler handler = engine.Handler();
  if (mode == "bare") {
    handler = [](server::Request&, server::Responder& responder) {
      responder.Send(server::Response{200, {{"Content-Type", "text/plain"}}, "pong"});
    };
  }
  auto server = server::Server::New(std::move(handler), {server::Port(addr)});
  if (auto err = server->Notify().Pop(std::chrono::milliseconds(300))) {
    std::fprintf(stderr, "%s\n", err->text().c_str());
    return 1;
  }
  std::printf("listening on %s (%s)\n", addr.c_str(), mode.c_str());
  std::fflush(stdout);
  int signo = 0;
  sigwait(&stop, &signo);
  (void)server->Shutdown();
  return 0;
}
