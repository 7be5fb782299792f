// In-process cost of one request: a bare server::Handler against the web engine with and
// without Recovery and the request log, all answering through a Responder that only keeps
// the reply. No network, so the numbers isolate what the engine adds.
#include <benchmark/benchmark.h>

#include "pkg/logger/logger.h"
#include "pkg/web/engine.h"
#include "pkg/web/recovery.h"
#include "pkg/web/request_log.h"

using namespace morvane;

namespace {

// Stands in for the transport's responder. Run makes a fresh one for each request, so the replied
// flag starts false every time.
class KeepResponder final : public server::Responder {
 public:
  void Send(server::Response r) override {
    replied_ = true;
    // Marks the body pointer as used, so that the compiler cannot drop the building of a reply
    // nobody reads.
    benchmark::DoNotOptimize(r.body.data());
  }
  void SendFile(int, server::HeaderList, server::FileBody) override { replied_ = true; }
  // Null here and in Defer: a handler benchmarked through this class must answer with a whole
  // reply, as those below do.
  std::unique_ptr<server::StreamWriter> Stream(int, server::HeaderList) override { return nullptr; }
  std::unique_ptr<server::LaterReply> Defer() override { return nullptr; }
  bool Replied() const override { return replied_; }

 private:
  bool replied_ = false;
};

server::Request PingRequest() {
  server::Request r;
  r.method = "GET";
  // No transport parses the request here, so both fields are filled by hand; they are equal
  // because there is no query string.
  r.target = r.path = "/VIID/System/Time";
  r.headers = {{"Host", "127.0.0.1"}, {"User-Agent", "wrk"}};
  r.remote_ip = "127.0.0.1";
  return r;
}

void Run(benchmark::State& state, const server::Handler& handler) {
  for (auto _ : state) {
    // Built inside the timed loop, so each result includes this construction; the difference from
    // BM_Bare leaves it out.
    server::Request request = PingRequest();
    KeepResponder responder;
    handler(request, responder);
  }
}

// Only the last route is requested; the others give the router more to tell apart, several sharing
// its /VIID/System/ prefix.
void AddRoutes(web::Engine& engine) {
  for (const char* path : {"/VIID/System/Register", "/VIID/System/Keepalive", "/VIID/Faces",
                           "/VIID/Faces/:id", "/devices/:id", "/cascades/:id/share"}) {
    engine.GET(path, [](web::Context& c) { c.String(200, "x"); });
  }
  engine.GET("/VIID/System/Time", [](web::Context& c) { c.Data(200, "text/plain", "pong"); });
}

void BM_Bare(benchmark::State& state) {
  Run(state, [](server::Request&, server::Responder& responder) {
    responder.Send(server::Response{200, {{"Content-Type", "text/plain"}}, "pong"});
  });
}
BENCHMARK(BM_Bare);

void BM_Engine(benchmark::State& state) {
  web::Engine engine;
  AddRoutes(engine);
  Run(state, engine.Handler());
}
BENCHMARK(BM_Engine);

void BM_EngineLogged(benchmark::State& state) {
  // Declared before the engine, so it is destroyed after it. The sink discards each line, leaving
  // output cost out of the timing.
  logger::Logger log({[](std::string_view line) { benchmark::DoNotOptimize(line.data()); }}, {});
  web::Engine engine;
  engine.Use(web::Recovery(), web::Logger(log, nullptr, false));
  AddRoutes(engine);
  Run(state, engine.Handler());
}
BENCHMARK(BM_EngineLogged);

}  // namespace

BENCHMARK_MAIN();
