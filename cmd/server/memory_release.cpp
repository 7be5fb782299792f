/*
 * Runs a loop on a background thread that wakes after each interval, frees idle JSON parsers, then
 * has the allocator return its free pages. The destructor ends the loop through stop_ and joins
 * it.
 */
#include "cmd/server/memory_release.h"

#include <dlfcn.h>
#include <malloc.h>

#include "pkg/json/json.h"

namespace morvane::app {
namespace {

using ReleaseFunction = void (*)();

// tcmalloc's call that returns its free pages, when the program allocates with tcmalloc.
ReleaseFunction TcmallocRelease() {
  return reinterpret_cast<ReleaseFunction>(
      ::dlsym(RTLD_DEFAULT, "MallocExtension_ReleaseFreeMemory"));
}

}  // namespace

// thread_ is declared last, so the mutex, the condition variable and stop_ exist before Run
// starts.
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
  const ReleaseFunction tcmalloc_release = TcmallocRelease();
  std::unique_lock lock(mu_);
  while (!cv_.wait_for(lock, interval_, [&] { return stop_; })) {
    // Unlocked during the work, so the destructor can set stop_ meanwhile.
    lock.unlock();
    json::ReleaseIdleParsers();
    if (tcmalloc_release != nullptr) {
      tcmalloc_release();
    } else {
      ::malloc_trim(0);
    }
    lock.lock();
  }
}

}  // namespace morvane::app
