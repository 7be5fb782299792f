/*
 * Runs jobs on threads that share one mutex-guarded state. Post either fills the slot of a parked
 * worker or queues the job, and a worker parks only when the queue is empty, so no job waits in
 * the queue while a slot is listed as idle.
 */
#include "pkg/server/worker_pool.h"

namespace morvane::server {

WorkerPool::WorkerPool(size_t threads) {
  state_->slots.reserve(threads);
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) {
    Slot& slot = *state_->slots.emplace_back(std::make_unique<Slot>());
    threads_.emplace_back([state = state_, &slot] { Loop(*state, slot); });
  }
}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::Post(std::function<void()> job) {
  State& s = *state_;
  Slot* worker = nullptr;
  {
    std::lock_guard lock(s.mu);
    if (s.stopped) return false;
    if (s.idle.empty()) {
      s.jobs.push_back(std::move(job));
      return true;
    }
    worker = s.idle.back();
    s.idle.pop_back();
    worker->job = std::move(job);
  }
  worker->cv.notify_one();
  return true;
}

size_t WorkerPool::idle() const {
  std::lock_guard lock(state_->mu);
  return state_->idle.size();
}

void WorkerPool::Stop(bool join) {
  State& s = *state_;
  {
    std::lock_guard lock(s.mu);
    // A repeated call, such as the destructor's after an explicit Stop, ends here.
    if (s.stopped && threads_.empty()) return;
    s.stopped = true;
    s.jobs.clear();
    s.idle.clear();
  }
  for (auto& slot : s.slots) slot->cv.notify_all();
  for (auto& t : threads_) {
    if (!t.joinable()) continue;
    if (join) {
      t.join();
    } else {
      t.detach();
    }
  }
  threads_.clear();
}

void WorkerPool::Loop(State& s, Slot& slot) {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(s.mu);
      if (!s.stopped && s.jobs.empty()) {
        s.idle.push_back(&slot);
        slot.cv.wait(lock, [&] { return s.stopped || slot.job != nullptr; });
      }
      // A job handed over but not started counts as queued: stopping drops it.
      if (s.stopped) return;
      if (slot.job) {
        job = std::move(slot.job);
        // A moved-from std::function is in an unspecified state; if it stayed non-empty, the next
        // wait would end at once and the leftover would be run.
        slot.job = nullptr;
      } else {
        job = std::move(s.jobs.front());
        s.jobs.pop_front();
      }
    }
    // Runs with the lock released, so other workers can fetch work meanwhile and the job may
    // itself call Post.
    job();
  }
}

}  // namespace morvane::server
