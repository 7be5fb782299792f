#include "pkg/orm/group_commit.h"

#include <algorithm>
#include <future>

namespace morvane::orm {

// One caller's write, on the caller's stack. The caller sleeps on the promise's future (a
// futex wait, where a semaphore would first spin through sched_yield calls). The writer moves
// the promise out before it keeps it, so the caller may return and drop the job at once, and
// is woken without a lock for it to sleep on again.
struct GroupCommit::Job {
  Job(const Write& w, std::source_location at) : write(w), where(at) {}

  void Finish() { std::promise<Status>(std::move(done)).set_value(std::move(result)); }

  const Write& write;
  const std::source_location where;
  Status result;
  std::promise<Status> done;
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
  Job job(write, where);
  auto done = job.done.get_future();
  {
    std::lock_guard lock(mu_);
    if (stop_) return Errorf("database writer stopped");
    queue_.push_back(&job);
  }
  queued_.notify_one();
  return done.get();
}

size_t GroupCommit::queued() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void GroupCommit::Writer() {
  std::deque<Job*> group;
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

void GroupCommit::CommitGroup(std::deque<Job*>& group) {
  auto run_all = [&](Tx& tx) -> Status {
    for (Job* job : group) {
      if (auto st = job->write(tx); !st) return st;
    }
    return {};
  };
  groups_.fetch_add(1, std::memory_order_relaxed);
  Status st = db_->Transaction(run_all, group.front()->where);
  if (!st && group.size() > 1) {
    // One write spoiled the group: each is tried alone, so only the bad one fails.
    for (Job* job : group) {
      groups_.fetch_add(1, std::memory_order_relaxed);
      job->result = db_->Transaction([&](Tx& tx) { return job->write(tx); }, job->where);
    }
  } else {
    for (Job* job : group) job->result = st;
  }
  for (Job* job : group) job->Finish();  // the job may be gone once finished
}

}  // namespace morvane::orm
