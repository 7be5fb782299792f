/*
 * Feeds a mutex-guarded deque of jobs to a fixed set of threads: TryPost appends a job and wakes
 * one thread, and Loop takes the oldest and runs it with the lock released.
 */
#include "internal/api/resize_queue.h"

#include <utility>

namespace morvane::api {

ResizeQueue::ResizeQueue(Runner run, size_t slots, size_t waiting)
    : run_(std::move(run)), waiting_(waiting) {
  threads_.reserve(slots);
  for (size_t i = 0; i < slots; ++i) threads_.emplace_back([this] { Loop(); });
}

ResizeQueue::~ResizeQueue() {
  std::deque<ResizeJob> dropped;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    // The waiting jobs and their replies are destroyed when this function ends, after the joins
    // and outside the lock.
    dropped.swap(jobs_);
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

bool ResizeQueue::TryPost(ResizeJob&& job) {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || jobs_.size() >= waiting_) return false;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

void ResizeQueue::Loop() {
  while (true) {
    ResizeJob job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    run_(job);
  }
}

}  // namespace morvane::api
