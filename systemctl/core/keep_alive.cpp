#include "systemctl/core/keep_alive.h"

#include <signal.h>

#include <utility>

#include "systemctl/core/command.h"

namespace morvane::svc {

KeepAlive::KeepAlive(KeepAliveOptions options, std::ostream& out)
    : options_(std::move(options)), out_(out) {}

KeepAlive::~KeepAlive() {
  if (thread_.joinable()) {
    Stop();
    Wait();
  }
}

void KeepAlive::Start() {
  thread_ = std::thread([this] { Loop(); });
}

void KeepAlive::Stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  if (child_) child_->Signal(SIGTERM);
  changed_.notify_all();
}

void KeepAlive::Wait() {
  {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, options_.stop_grace, [this] { return loop_ended_; }) && child_) {
      child_->Signal(SIGKILL);
    }
  }
  if (thread_.joinable()) thread_.join();
}

std::string KeepAlive::RunOnce() {
  auto spawned = ChildProcess::Spawn(options_.program, options_.work_dir);
  if (!spawned) return spawned.error().text();
  std::shared_ptr<ChildProcess> child = std::move(*spawned);
  {
    std::lock_guard lock(mu_);
    child_ = child;
    // A stop that came while the child was being started has not reached it yet.
    if (stopped_) child->Signal(SIGTERM);
  }
  const int status = child->Wait();
  {
    std::lock_guard lock(mu_);
    child_.reset();
  }
  return DescribeExit(status);
}

void KeepAlive::Loop() {
  out_ << "start cmd >>>" << std::endl;
  std::unique_lock lock(mu_);
  while (!stopped_) {
    lock.unlock();
    const std::string failure = RunOnce();
    if (!failure.empty()) out_ << failure << std::endl;
    out_ << "服务将会在 5 秒后重启" << std::endl;
    lock.lock();
    // A stop ends the pause early so that the launcher can exit as soon as the server is down.
    changed_.wait_for(lock, options_.restart_delay, [this] { return stopped_; });
  }
  loop_ended_ = true;
  changed_.notify_all();
}

}  // namespace morvane::svc
