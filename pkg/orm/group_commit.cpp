#include "pkg/orm/group_commit.h"

#include <algorithm>
#include <condition_variable>

namespace morvane::orm {

// One caller's write. The caller sleeps on its own condition until the writer marks it done
// (a futex wait, where a semaphore would first spin through sched_yield calls). Caller and
// writer share the job, so the writer can wake the caller after it lets the lock go: woken
// under the lock, the caller would at once sleep again on the lock, a second switch per write.
struct GroupCommit::Job {
  Job(const Write& w, std::source_location at) : write(w), where(at) {}

  void Wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done; });
  }
  void Finish() {
    {
      std::lock_guard lock(mu);
      done = true;
    }
    cv.notify_one();
  }

  const Write& write;
  const std::source_location where;
  Status result;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;  // GUARDED_BY(mu)
};

namespace {

// SQLite has one connection; on PostgreSQL a few writers keep most of the pool for queries.
int64_t WriterCount(const DB& db) {
  if (db.dialect() == Dialect::kSqlite) return 1;
  return std::clamp<int64_t>(db.pool().max_open() / 2, 1, 4);
}

}  // namespace

GroupCommit::GroupCommit(std::shared_ptr<DB> db, size_t max_group)
    : db_(std::move(db)), max_group_(max_group < 1 ? 1 : max_group) {
  for (int64_t i = WriterCount(*db_); i > 0; --i) writers_.emplace_back([this] { Writer(); });
}

GroupCommit::~GroupCommit() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  queued_.notify_all();
  for (auto& writer : writers_) writer.join();
}

Status GroupCommit::Run(const Write& write, std::source_location where) {
  auto job = std::make_shared<Job>(write, where);
  {
    std::lock_guard lock(mu_);
    if (stop_) return Errorf("database writer stopped");
    queue_.push_back(job);
  }
  queued_.notify_one();
  job->Wait();
  return job->result;
}

size_t GroupCommit::queued() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void GroupCommit::Writer() {
  std::deque<std::shared_ptr<Job>> group;
  std::unique_lock lock(mu_);
  while (true) {
    queued_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing is left
    while (!queue_.empty() && group.size() < max_group_) {
      group.push_back(queue_.front());
      queue_.pop_front();
    }
    lock.unlock();
    CommitGroup(group);
    group.clear();
    lock.lock();
  }
}

void GroupCommit::CommitGroup(std::deque<std::shared_ptr<Job>>& group) {
  auto run_all = [&](Tx& tx) -> Status {
    for (const auto& job : group) {
      if (auto st = job->write(tx); !st) return st;
    }
    return {};
  };
  groups_.fetch_add(1, std::memory_order_relaxed);
  Status st = db_->Transaction(run_all, group.front()->where);
  if (!st && group.size() > 1) {
    // One write spoiled the group: each is tried alone, so only the bad one fails.
    for (const auto& job : group) {
      groups_.fetch_add(1, std::memory_order_relaxed);
      job->result = db_->Transaction([&](Tx& tx) { return job->write(tx); }, job->where);
    }
  } else {
    for (const auto& job : group) job->result = st;
  }
  for (const auto& job : group) job->Finish();
}

}  // namespace morvane::orm
