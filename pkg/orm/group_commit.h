// Group commit: writes that arrive together are committed together.
//
// A commit of its own per row caps uploads well below what the disk and the decoder allow:
// on SQLite every write of the process goes through one connection, and on PostgreSQL each
// commit is a round trip more and a connection taken from a pool that the request threads
// contend for. Callers queue their write and wait; a writer thread takes every write waiting
// (up to `max_group`), runs them in one transaction and wakes each caller once that
// transaction is committed, so a caller returns only when its own row is durable. When a
// group fails, each of its writes is run again in a transaction of its own, so one bad row
// fails only its own caller. SQLite has one writer; PostgreSQL several (up to four, at most
// half the pool), each committing its groups on a connection of the pool, so several
// connections commit in parallel.
//
// Thread-safety: Run may be called from any number of threads at once, but never from inside
// a transaction of the same handle (on SQLite it would wait for its own connection).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <thread>
#include <vector>

#include "pkg/errors/error.h"
#include "pkg/orm/db.h"

namespace morvane::orm {

class GroupCommit {
 public:
  // One write: statements run through the executor given, an open transaction. It must not
  // keep the executor.
  using Write = std::function<Status(Executor&)>;

  explicit GroupCommit(std::shared_ptr<DB> db, size_t max_group = 64);
  // Finishes the writes already queued, then stops the writers.
  ~GroupCommit();
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Runs `write` and returns once it is committed: its own error, the commit's error, or
  // success.
  Status Run(const Write& write, std::source_location where = std::source_location::current());

  // Transactions the writers committed or tried, and writes waiting for them: figures for
  // tests and benchmarks.
  uint64_t groups() const { return groups_.load(std::memory_order_relaxed); }
  size_t queued() const;

 private:
  struct Job;
  void Writer();
  void CommitGroup(std::deque<Job*>& group);

  // Constant after construction.
  const std::shared_ptr<DB> db_;
  const size_t max_group_;

  std::atomic<uint64_t> groups_{0};
  mutable std::mutex mu_;
  std::condition_variable queued_;
  std::deque<Job*> queue_;            // GUARDED_BY(mu_); each job lives on its caller's stack
  bool stop_ = false;                 // GUARDED_BY(mu_)
  std::vector<std::thread> writers_;  // started last
};

}  // namespace morvane::orm
