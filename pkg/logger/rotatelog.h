// A log writer that rotates files by time period and size and deletes old ones.
//
// Files are named after the start of the current period ("%Y%m%d_%H_%M_%S.log", the local
// wall clock truncated to a multiple of the period as if it were UTC). A file that reaches the
// size limit is continued in "<name>.1", "<name>.2", ... Each time a new file is opened, files
// of this writer older than the maximum age are deleted in a background thread.
//
// Thread-safe: Write holds one lock for the whole entry, so lines never interleave.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::logger {

class RotatingWriter {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Values below 1 take the defaults: 7 days, 12 hours, 10 MiB.
  RotatingWriter(std::filesystem::path dir, std::chrono::nanoseconds max_age,
                 std::chrono::nanoseconds rotation_time, int64_t rotation_size,
                 Clock clock = nullptr);
  ~RotatingWriter();

  RotatingWriter(const RotatingWriter&) = delete;
  RotatingWriter& operator=(const RotatingWriter&) = delete;

  // Appends data to the current file. A failing write loses the data silently.
  void Write(std::string_view data);

  // The file being written now (empty before the first write).
  std::filesystem::path CurrentPath() const;

  // Name of the period file for time t, without folder.
  std::string PeriodName(std::chrono::system_clock::time_point t) const;

  std::chrono::nanoseconds max_age() const { return max_age_; }
  std::chrono::nanoseconds rotation_time() const { return rotation_time_; }
  int64_t rotation_size() const { return rotation_size_; }

  // Waits for a running clean-up to end (tests and shut-down).
  void WaitForCleanup();

 private:
  // REQUIRES: mu_ held.
  void OpenFor(const std::string& period_name);
  void StartCleanup(const std::filesystem::path& opened);

  const std::filesystem::path dir_;
  const std::chrono::nanoseconds max_age_;
  const std::chrono::nanoseconds rotation_time_;
  const int64_t rotation_size_;
  const Clock clock_;

  mutable std::mutex mu_;
  int fd_ = -1;                 // GUARDED_BY(mu_)
  std::string period_name_;     // GUARDED_BY(mu_)
  std::filesystem::path path_;  // GUARDED_BY(mu_)
  int64_t size_ = 0;            // GUARDED_BY(mu_)
  // Clean-ups run on detached threads that may outlive the writer, so their count lives in
  // shared state.
  struct Cleanups {
    std::mutex mu;
    std::condition_variable done;
    int running = 0;  // GUARDED_BY(mu)
  };
  std::shared_ptr<Cleanups> cleanups_ = std::make_shared<Cleanups>();
};

}  // namespace morvane::logger
