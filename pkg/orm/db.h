// The database handle: opened once at start-up and shared by every store.
//
// Writes: on SQLite exactly one connection (whatever the limits say), so every write of the
// process runs after the one before; a transaction holds that connection from BEGIN IMMEDIATE
// to its end. Its WAL is copied into the database file by a checkpointer with a connection of
// its own (wal_checkpointer.h), so no statement waits for that copy and its syncs. PostgreSQL: a
// pool of up to max_open connections, max_idle kept idle, each closed after max_lifetime. Open()
// pings the database (bounded by ping_timeout) before it returns, so a database that cannot be
// reached fails start-up.
//
// Reads that list or count for the console and for upper platforms go through reads()
// instead (readers.h): a pool of `read_conns` read-only connections of their own on both
// databases, outside the limits above, each statement stopped after `read_timeout`. On SQLite
// this departs from the one connection for readers only: with one connection, a console
// paging deep into a large table stops every camera's upload while its page is read.
//
// Thread-safety: DB is thread-safe; statements from many threads share the pools. A Tx belongs
// to the thread that runs the transaction. Inside a transaction run statements through the
// Tx only: on SQLite the transaction holds the only writing connection, and a statement
// through the DB would wait for it forever; nor use reads() there (see readers.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <string>

#include "pkg/errors/error.h"
#include "pkg/orm/conn.h"
#include "pkg/orm/executor.h"
#include "pkg/orm/logger.h"
#include "pkg/orm/pool.h"
#include "pkg/orm/readers.h"
#include "pkg/orm/trace.h"
#include "pkg/orm/wal_checkpointer.h"

namespace morvane::orm {

// The read connections and the longest a read statement may run. Four connections serve
// four consoles paging at once; more readers wait for one in turn, never for the writer. Ten
// seconds is far beyond what any page read through its index takes, and short enough that a
// reader's snapshot keeps SQLite's WAL to what a few seconds of uploads write.
inline constexpr int64_t kReadConns = 4;
inline constexpr std::chrono::milliseconds kReadTimeout{10'000};

struct Options {
  Dialect dialect = Dialect::kSqlite;
  std::string target;  // the SQLite file path or the PostgreSQL connection text
  PoolLimits limits;   // of the writing connections; SQLite always uses one
  bool debug = false;  // trace every statement
  std::chrono::nanoseconds slow_threshold{0};
  std::chrono::seconds ping_timeout{3};
  int64_t read_conns = kReadConns;
  std::chrono::milliseconds read_timeout = kReadTimeout;
};

class Tx;

class DB final : public Executor {
 public:
  // Connects, pings and returns the handle; fails with the database's error.
  static Result<std::shared_ptr<DB>> Open(const Options& options, Logger logger);

  Dialect dialect() const override { return dialect_; }
  Result<int64_t> Run(Statement stmt, std::span<const ColumnKind> outs,
                      const RowFn& on_row) override;

  // Runs fn inside one transaction on one connection: commits when fn succeeds, rolls back
  // when it fails (its error is returned) or when the commit fails.
  Status Transaction(const std::function<Status(Tx&)>& fn,
                     std::source_location where = std::source_location::current());

  // The executor of statements that only read (readers.h): it sees what was committed before
  // each statement starts, and fails a statement that runs past the read time-out with
  // ErrorCode::kTimeout.
  Executor& reads() const { return *readers_; }

  const BasicPool<Conn>& pool() const { return *pool_; }
  const BasicPool<Conn>& read_pool() const { return readers_->pool(); }

 private:
  DB(Dialect dialect, std::unique_ptr<Tracer> tracer)
      : dialect_(dialect), tracer_(std::move(tracer)) {}

  const Dialect dialect_;
  const std::unique_ptr<Tracer> tracer_;  // outlives the pool's connections
  std::unique_ptr<BasicPool<Conn>> pool_;
  // Closed before the writer's connection, which as the last one copies the rest of the WAL.
  std::unique_ptr<Readers> readers_;
  // SQLite only; stops before the pool closes its connection, which copies the rest of the WAL.
  std::unique_ptr<WalCheckpointer> checkpointer_;
};

// An open transaction; see DB::Transaction.
class Tx final : public Executor {
 public:
  Dialect dialect() const override { return conn_.dialect(); }
  Result<int64_t> Run(Statement stmt, std::span<const ColumnKind> outs,
                      const RowFn& on_row) override {
    return conn_.Exec(std::move(stmt), outs, on_row);
  }

 private:
  friend class DB;
  explicit Tx(Conn& conn) : conn_(conn) {}
  Conn& conn_;
};

}  // namespace morvane::orm
