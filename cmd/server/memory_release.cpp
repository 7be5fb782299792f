#include "cmd/server/memory_release.h"

#include <malloc.h>

#include "pkg/json/json.h"

namespace morvane::app {

MemoryRelease::MemoryRelease(std::chrono::milliseconds interval)
    : interval_(interval), thread_([this] { Run(); }) {}

MemoryRelease::~MemoryRelease() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void MemoryRelease::Run() {
  std::unique_lock lock(mu_);
  while (!cv_.wait_for(lock, interval_, [&] { return stop_; })) {
    lock.unlock();
    json::ReleaseIdleParsers();
    ::malloc_trim(0);
    lock.lock();
  }
}

}  // namespace morvane::app
