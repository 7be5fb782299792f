// A fixed pool of threads running queued jobs in order of arrival.
//
// Thread-safe. Stop() lets running jobs finish, drops queued ones and joins the threads; a job
// still running after the grace period is left to end with the process.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane::server {

class WorkerPool {
 public:
  explicit WorkerPool(size_t threads);
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a job; false when the pool is stopped. Jobs must not throw.
  bool Post(std::function<void()> job);

  // Stops taking jobs and drops queued ones. With `join`, waits for running jobs; without,
  // leaves them running detached (shut-down after its grace period ran out).
  void Stop(bool join = true);

 private:
  void Loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;  // GUARDED_BY(mu_)
  bool stopped_ = false;                    // GUARDED_BY(mu_)
  std::vector<std::thread> threads_;
};

}  // namespace morvane::server
