// Gives freed heap memory back to the system while the server runs.
//
// An allocator keeps the memory that request threads freed: after a burst of uploads the
// process would stay at its peak size although it holds little. A background thread asks the
// allocator, at a calm interval, to return its free pages (tcmalloc's ReleaseFreeMemory when
// the program allocates with tcmalloc, else glibc's malloc_trim over every arena), after the
// JSON decoder's pool has freed the parsers of a burst that is over, so resident memory falls
// back soon after a burst ends.
//
// Thread-safety: Start and the returned handle's destruction happen on the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace morvane::app {

inline constexpr std::chrono::seconds kMemoryReleaseInterval{5};

class MemoryRelease {
 public:
  explicit MemoryRelease(std::chrono::milliseconds interval = kMemoryReleaseInterval);
  // Stops and joins the thread.
  ~MemoryRelease();
  MemoryRelease(const MemoryRelease&) = delete;
  MemoryRelease& operator=(const MemoryRelease&) = delete;

 private:
  void Run();

  const std::chrono::milliseconds interval_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;  // GUARDED_BY(mu_)
  std::thread thread_;
};

}  // namespace morvane::app
