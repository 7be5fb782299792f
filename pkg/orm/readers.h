// The connections that run the statements which only read: console lists, the object queries
// of the console and of upper platforms, statistics.
//
// On SQLite the writer has one connection, and a reader on that connection holds every
// upload until its page is read: a deep page of a large table takes tens of milliseconds, and
// a few consoles paging at once left the cameras waiting most of the time. In WAL mode a
// reader on a connection of its own works on its own snapshot: it never waits for the writer
// and the writer never waits for it. So reads run here, on a small pool of read-only
// connections of their own, whose statements are bounded in time so that no reader holds a
// snapshot (and with it the WAL's growth) for long. On PostgreSQL the same pool keeps reads
// off the writer's connections and bounds them with statement_timeout.
//
// A statement here sees what was committed when it started; it never sees the uncommitted
// rows of a transaction, and must not be run by a thread that holds the writer's connection
// (inside a transaction or a group commit's write): HoldOff waits for the reads that run and
// then for the writer's connection.
//
// Thread-safety: thread-safe; Run and HoldOff may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "pkg/errors/error.h"
#include "pkg/orm/conn.h"
#include "pkg/orm/executor.h"
#include "pkg/orm/pool.h"

namespace morvane::orm {

class Readers final : public Executor {
 public:
  // `open` makes one read connection; `limits` size the pool.
  Readers(Dialect dialect, BasicPool<Conn>::Factory open, PoolLimits limits)
      : dialect_(dialect), pool_(std::move(open), limits) {}

  Dialect dialect() const override { return dialect_; }
  // Runs the statement on a read connection, waiting for one when all are busy (and while
  // HoldOff runs).
  Result<int64_t> Run(Statement stmt, std::span<const ColumnKind> outs,
                      const RowFn& on_row) override;

  // Runs fn once no statement runs here, holding new ones off until fn returns; a HoldOff
  // that waits goes before the reads that come after it. One HoldOff runs at a time.
  void HoldOff(const std::function<void()>& fn);

  const BasicPool<Conn>& pool() const { return pool_; }

 private:
  void Enter();
  void Leave();

  const Dialect dialect_;
  BasicPool<Conn> pool_;

  std::mutex mu_;
  std::condition_variable changed_;
  int64_t running_ = 0;   // GUARDED_BY(mu_): statements between Enter and Leave
  bool holding_ = false;  // GUARDED_BY(mu_): a HoldOff waits or runs
};

}  // namespace morvane::orm
