// The server program: load the configuration, set up logging, wire the application, run the
// scheduled tasks, then serve until a stop signal or a listener failure.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "cmd/server/memory_release.h"
#include "cmd/server/setup_config.h"
#include "cmd/server/wire.h"
#include "crontab/crontab.h"
#include "internal/config/paths.h"
#include "pkg/buildinfo/buildinfo.h"
#include "pkg/expvar/expvar.h"
#include "pkg/logger/logger.h"
#include "pkg/server/server.h"
#include "pkg/web/pprof.h"

namespace {

using namespace morvane;

constexpr char kServiceID[] = "MRVN";
constexpr char kLogVersion[] = "0.0.1";

int signal_pipe[2] = {-1, -1};

void OnSignal(int signo) {
  const char byte = static_cast<char>(signo);
  (void)!::write(signal_pipe[1], &byte, 1);
}

// Delivers SIGINT and SIGTERM to the pipe read by main; until this runs, both keep their
// default action and end the process at once.
void CatchStopSignals() {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

std::string_view SignalName(int signo) {
  switch (signo) {
    case SIGINT:
      return "interrupt";
    case SIGTERM:
      return "terminated";
    default:
      return "signal";
  }
}

[[noreturn]] void Stop(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(1);
}

void PublishVariables() {
  expvar::PublishString("version", std::string(buildinfo::Version()));
  expvar::PublishString("git_branch", std::string(buildinfo::GitBranch()));
  expvar::PublishString("git_hash", std::string(buildinfo::GitHash()));
  expvar::Publish("threads", [] { return std::to_string(expvar::RunningThreads()); });
  expvar::Publish("timestamp", [] {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
  });
}

// Prints and logs the address the listener is bound to, which the banner's home address need
// not be. A listener that failed says so on its error queue instead, which WaitForStop reads.
void AnnounceListening(const server::Server& server, const logger::Logger& log) {
  auto bound = server.BoundAddress(std::chrono::seconds(5));
  if (!bound) return;
  const std::string line = app::ListenLine(*bound);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  log.Info("http server listening", {{"addr", *bound}});
}

// Runs until a stop signal (true) or until the listener fails (false).
bool WaitForStop(server::Server& server, const logger::Logger& log) {
  while (true) {
    pollfd fd{signal_pipe[0], POLLIN, 0};
    if (::poll(&fd, 1, 50) > 0) {
      char signo = 0;
      if (::read(signal_pipe[0], &signo, 1) == 1) {
        log.Info(fmt::format("s({}) := <-interrupt", SignalName(signo)));
        return true;
      }
    }
    if (auto err = server.Notify().Pop(std::chrono::milliseconds(0))) {
      log.Error(fmt::format("err({}) = <-server.Notify()", err->text()));
      return false;
    }
  }
}

}  // namespace

int main() {
  // Before any thread starts and before the listener opens: a stop signal that comes while the
  // program is still being wired waits in the pipe instead of killing the process.
  CatchStopSignals();
  if (auto entered = config::EnterProgramDir(); !entered) Stop(entered.error().text());
  auto config = app::SetupConfig();
  if (!config) Stop(config.error().text());

  const std::string banner = app::Banner(*config, ::isatty(STDOUT_FILENO) == 1);
  std::fwrite(banner.data(), 1, banner.size(), stdout);
  std::fflush(stdout);

  logger::LogConfig log_config;
  log_config.dir = config::ConfigDir() / "logs";
  log_config.id = kServiceID;
  log_config.version = kLogVersion;
  log_config.debug = config->server.debug;
  log_config.max_age = std::chrono::hours(24 * 30);
  log_config.rotation_time = std::chrono::hours(12);
  log_config.rotation_size = 1 << 20;
  const logger::Logger log = logger::SetupSlog(log_config);
  log.Info("program folder", {{"dir", config::ProgramDir().string()}});

  PublishVariables();

  auto wired = app::WireApp(log, *config);
  if (!wired) Stop(wired.error().text());
  auto& [application, cleanup] = *wired;
  const app::MemoryRelease memory_release;
  AnnounceListening(*application.server, log);

  bool failed = false;
  if (auto tasks = crontab::Run(*application.tasks, log, config::ProgramDir()); !tasks) {
    // The listener and the cores' threads already run: they stop below as at a normal end,
    // so that no thread outlives main.
    const std::string message = tasks.error().Wrap("定时任务启动失败").text();
    std::fprintf(stderr, "%s\n", message.c_str());
    failed = true;
  } else {
    failed = !WaitForStop(*application.server, log);
  }

  // A profile's window would outlast the grace of the requests in flight: it ends now and
  // answers an error instead of being cut.
  web::StopProfiles();
  if (auto status = application.server->Shutdown(); !status) {
    log.Error(fmt::format("err({}) := server.Shutdown()", status.error().text()));
  }
  cleanup();
  return failed ? 1 : 0;
}
