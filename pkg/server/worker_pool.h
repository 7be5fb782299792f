// A fixed pool of threads running queued jobs in order of arrival.
//
// A job goes straight to the worker that went idle last, when one is idle: on a virtual
// machine that worker's CPU is the likeliest to be awake still, so it starts sooner than one
// parked long ago, and its caches are warm.
//
// Thread-safe. Stop() lets running jobs finish, drops queued ones and joins the threads; a job
// still running after the grace period is left to end with the process, and its worker may
// outlive the pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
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

  // Workers waiting for a job (for tests).
  size_t idle() const;

 private:
  // One worker's place: it waits on its own condition for a job handed to it.
  struct Slot {
    std::condition_variable cv;
    std::function<void()> job;  // GUARDED_BY(State::mu); handed over by Post
  };
  // Shared by the pool and its workers, so that a worker left detached by Stop finds it still
  // there when its job ends after the pool is gone.
  struct State {
    mutable std::mutex mu;
    std::deque<std::function<void()>> jobs;  // GUARDED_BY(mu); waiting for a worker
    std::vector<Slot*> idle;                 // GUARDED_BY(mu); the last one went idle last
    bool stopped = false;                    // GUARDED_BY(mu)
    std::vector<std::unique_ptr<Slot>> slots;
  };

  static void Loop(State& state, Slot& slot);

  const std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<std::thread> threads_;
};

}  // namespace morvane::server
