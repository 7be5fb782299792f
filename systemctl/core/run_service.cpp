/*
 * Shutdown runs as ordinary code: the stop signals are blocked, the program started, and the
 * calling thread waits in sigwait instead of relying on a signal handler.
 */
#include "systemctl/core/run_service.h"

#include <signal.h>

#include <cerrno>
#include <cstring>

namespace morvane::svc {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Status RunService(KeepAlive& program) {
  // Blocking comes before Start, so a signal that arrives during start-up stays pending until
  // sigwait takes it.
  BlockStopSignals();
  const sigset_t set = StopSignals();
  program.Start();
  int signo = 0;
  int failed = 0;
  while ((failed = sigwait(&set, &signo)) == EINTR) {
  }
  program.Stop();
  program.Wait();
  if (failed != 0) return Errorf("wait for a stop signal: {}", std::strerror(failed));
  return {};
}

}  // namespace morvane::svc
