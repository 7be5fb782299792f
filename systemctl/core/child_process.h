// One run of the server program as a child of the launcher: started in a given folder with the
// launcher's own standard output and error, waited for, and signalled while it runs.
//
// Thread-safety: one thread calls Wait; Signal may be called from any thread at any time. The
// child is reaped under the lock that Signal takes, so a signal never reaches a process that
// merely reuses the child's ID.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "pkg/errors/error.h"

namespace morvane::svc {

class ChildProcess {
 public:
  // Starts `program` without arguments in `dir`, with default signal handling. Fails with
  // "start <program>: <reason>" when it cannot be started (missing, not executable, ...).
  static Result<std::unique_ptr<ChildProcess>> Spawn(const std::filesystem::path& program,
                                                     const std::filesystem::path& dir);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Waits for the child if it was never waited for.
  ~ChildProcess();

  // Blocks until the child ends and returns its wait status. Call once.
  int Wait();

  // Sends `signo` unless the child has already been reaped.
  void Signal(int signo);

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}

  const pid_t pid_;
  std::mutex mu_;
  bool reaped_ = false;  // guarded by mu_
};

}  // namespace morvane::svc
