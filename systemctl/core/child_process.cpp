#include "systemctl/core/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace morvane::svc {
namespace {

// Runs in the child between fork and exec, so only async-signal-safe calls: a failure is
// written as its errno to `report` (closed by the exec when it succeeds).
[[noreturn]] void StartInChild(const char* path, char* const argv[], const char* dir,
                               pid_t launcher, int report) {
  int failure = 0;
  // The server must not outlive its launcher, however the launcher ends: the kernel sends
  // the server SIGTERM when the launcher's thread that started it dies (kept across exec).
  // A launcher that died before this line is seen as a parent other than itself.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
    failure = errno;
  } else if (::getppid() != launcher) {
    ::_exit(1);
  }
  // The launcher blocks its stop signals so that one thread can wait for them; the server must
  // get them as a terminal would deliver them.
  if (failure == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGINT, &dfl, nullptr);
    ::sigaction(SIGTERM, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(dir) != 0) failure = errno;
  }
  if (failure == 0) {
    ::execve(path, argv, environ);
    failure = errno;
  }
  (void)!::write(report, &failure, sizeof failure);
  ::_exit(127);
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> ChildProcess::Spawn(const std::filesystem::path& program,
                                                          const std::filesystem::path& dir) {
  const std::string path = program.string();
  const std::string folder = dir.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Errorf("start {}: {}", path, std::strerror(errno));
  const pid_t launcher = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int failed = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Errorf("start {}: {}", path, std::strerror(failed));
  }
  if (pid == 0) {
    ::close(report[0]);
    StartInChild(path.c_str(), argv, folder.c_str(), launcher, report[1]);
  }
  ::close(report[1]);
  // Nothing to read means the exec succeeded; an errno means the child ends without it.
  int failure = 0;
  ssize_t n;
  while ((n = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof failure)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Errorf("start {}: {}", path, std::strerror(failure));
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() {
  bool reaped;
  {
    std::lock_guard lock(mu_);
    reaped = reaped_;
  }
  if (!reaped) Wait();
}

int ChildProcess::Wait() {
  // Wait without reaping, then reap under the lock: until then the ID is still ours to signal.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
  std::lock_guard lock(mu_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return status;
}

void ChildProcess::Signal(int signo) {
  std::lock_guard lock(mu_);
  if (!reaped_) ::kill(pid_, signo);
}

}  // namespace morvane::svc
