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
// Each read connection has a thread of its own that runs its statements at the machine's
// lowest priority (SCHED_IDLE), and the caller waits for it: a deep page walks a large index
// for tens of milliseconds of CPU, and at the callers' priority a few consoles paging at once
// took that CPU from the uploads (the writer and the request threads woke later and ran
// slower), cutting their rate by up to 40%. At the lowest priority reads take only the CPU
// that uploads leave, and on a machine kept busy they wait for it.
//
// A statement here sees what was committed when it started; it never sees the uncommitted
// rows of a transaction, and must not be run by a thread that holds the writer's connection
// (inside a transaction or a group commit's write): HoldOff waits for the reads that run and
// then for the writer's connection.
//
// Thread-safety: thread-safe; Run and HoldOff may be called from any thread but a reading
// thread (from inside a row's callback).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "pkg/errors/error.h"
#include "pkg/orm/conn.h"
#include "pkg/orm/executor.h"
#include "pkg/orm/pool.h"

namespace morvane::orm {

class Readers final : public Executor {
 public:
  // `open` makes one read connection; `limits` size the pool, and one reading thread is
  // started for each connection it may open (at least one).
  Readers(Dialect dialect, BasicPool<Conn>::Factory open, PoolLimits limits);
  // Ends the reading threads once the reads already handed to them are done.
  ~Readers();
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;

  Dialect dialect() const override { return dialect_; }
  // Runs the statement on a read connection, on a reading thread (`on_row` too), waiting for
  // one when all are busy (and while HoldOff runs).
  Result<int64_t> Run(Statement stmt, std::span<const ColumnKind> outs,
                      const RowFn& on_row) override;

  // Runs fn once no statement runs here, holding new ones off until fn returns; a HoldOff
  // that waits goes before the reads that come after it. One HoldOff runs at a time.
  void HoldOff(const std::function<void()>& fn);

  const BasicPool<Conn>& pool() const { return pool_; }

 private:
  struct Read;
  void Enter();
  void Leave();
  void Reading();  // a reading thread's loop

  const Dialect dialect_;
  BasicPool<Conn> pool_;

  std::mutex mu_;
  std::condition_variable changed_;
  int64_t running_ = 0;   // GUARDED_BY(mu_): statements between Enter and Leave
  bool holding_ = false;  // GUARDED_BY(mu_): a HoldOff waits or runs

  std::mutex reads_mu_;
  std::condition_variable handed_;
  std::deque<Read*> reads_;  // GUARDED_BY(reads_mu_); each read lives on its caller's stack
  bool stop_ = false;        // GUARDED_BY(reads_mu_)
  std::vector<std::thread> threads_;  // started last
};

}  // namespace morvane::orm
