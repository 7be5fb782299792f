// The keep-alive loop of the service: starts the server program, passes its output through,
// and starts it again a fixed delay after every exit, a clean one included, until stopped.
//
// Thread-safety: Start, Stop and Wait are called from one controlling thread; the loop runs on
// a thread of its own. Output is written only by the loop thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include "systemctl/core/child_process.h"

namespace morvane::svc {

struct KeepAliveOptions {
  std::filesystem::path program;   // absolute path of the server program
  std::filesystem::path work_dir;  // the folder it runs in
  std::chrono::milliseconds restart_delay = std::chrono::seconds(5);
  // How long a stopped server may take for its own orderly shut-down before it is killed.
  std::chrono::milliseconds stop_grace = std::chrono::seconds(10);
};

class KeepAlive {
 public:
  KeepAlive(KeepAliveOptions options, std::ostream& out);
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;
  // Stops the loop and waits for it.
  ~KeepAlive();

  // Starts the loop on its own thread and returns at once.
  void Start();
  // Ends the loop: no new start, and the running server is asked to shut down (SIGTERM).
  // Returns at once.
  void Stop();
  // After Stop: waits up to stop_grace for the server to end, kills it past that, and waits for
  // the loop thread.
  void Wait();

 private:
  void Loop();
  // Runs the program once to its end; returns the error text, empty for a clean exit.
  std::string RunOnce();

  const KeepAliveOptions options_;
  std::ostream& out_;

  std::mutex mu_;
  std::condition_variable changed_;
  bool stopped_ = false;                 // guarded by mu_
  bool loop_ended_ = false;              // guarded by mu_
  std::shared_ptr<ChildProcess> child_;  // guarded by mu_; the run in progress, if any
  std::thread thread_;
};

}  // namespace morvane::svc
