#include "pkg/orm/db.h"

namespace morvane::orm {
namespace {

Statement Plain(std::string sql, std::source_location where) {
  return Statement{std::move(sql), {}, where, false};
}

}  // namespace

Result<std::shared_ptr<DB>> DB::Open(const Options& options, Logger logger) {
  auto tracer = std::make_unique<Tracer>(std::move(logger), options.debug, options.slow_threshold);
  std::shared_ptr<DB> db(new DB(options.dialect, std::move(tracer)));
  PoolLimits limits = options.limits;
  const bool sqlite = options.dialect == Dialect::kSqlite;
  if (sqlite) limits = PoolLimits{1, 1, options.limits.max_lifetime};
  const Tracer& t = *db->tracer_;
  db->pool_ = std::make_unique<BasicPool<Conn>>(
      [dialect = options.dialect, target = options.target, sqlite,
       &t]() -> Result<std::unique_ptr<Conn>> {
        auto conn = Conn::Open(dialect, target, t);
        if (!conn || !sqlite) return conn;
        // The checkpointer copies the WAL into the file; commits never wait for it.
        auto off = (*conn)->Exec(
            Plain("PRAGMA wal_autocheckpoint=0", std::source_location::current()), {}, {});
        if (!off) return Unexpected(off.error());
        return conn;
      },
      limits);
  // Reads get connections of their own, outside the writer's limits. On SQLite this is the
  // one departure from its single connection: a reader there would hold every upload until
  // its page was read, while in WAL mode readers on their own connections and the writer never
  // wait for each other.
  const ConnOptions reading{true, options.read_timeout};
  db->readers_ = std::make_unique<Readers>(
      options.dialect,
      [dialect = options.dialect, target = options.target, reading, &t] {
        return Conn::Open(dialect, target, t, reading);
      },
      PoolLimits{options.read_conns, options.read_conns, options.limits.max_lifetime});
  if (sqlite) {
    // Holding the one connection holds every writer off. The reads are let finish first and
    // held off meanwhile, so that the copy never waits for an old snapshot while the writer
    // waits for it.
    BasicPool<Conn>& pool = *db->pool_;
    Readers& readers = *db->readers_;
    auto checkpointer = WalCheckpointer::Start(options.target, {},
                                               [&pool, &readers](const std::function<void()>& fn) {
                                                 readers.HoldOff([&] {
                                                   auto held = pool.Acquire();
                                                   if (held) fn();
                                                 });
                                               });
    if (!checkpointer) return Unexpected(checkpointer.error());
    db->checkpointer_ = std::move(*checkpointer);
  }

  auto lease = db->pool_->Acquire();
  if (!lease) return Unexpected(lease.error());
  const auto here = std::source_location::current();
  if (options.dialect == Dialect::kPostgres) {
    // The connection itself is bounded by connect_timeout in the connection text; the ping
    // statement by a statement time-out of its own.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(options.ping_timeout);
    auto set = (*lease)->Exec(Plain("SET statement_timeout = " + std::to_string(ms.count()), here),
                              {}, {});
    if (!set) return Unexpected(set.error());
  }
  if (auto ping = (*lease)->Exec(Plain("SELECT 1", here), {}, {}); !ping) {
    return Unexpected(ping.error());
  }
  if (options.dialect == Dialect::kPostgres) {
    if (auto reset = (*lease)->Exec(Plain("RESET statement_timeout", here), {}, {}); !reset) {
      return Unexpected(reset.error());
    }
  }
  return db;
}

Result<int64_t> DB::Run(Statement stmt, std::span<const ColumnKind> outs, const RowFn& on_row) {
  auto lease = pool_->Acquire();
  if (!lease) return Unexpected(lease.error());
  return (*lease)->Exec(std::move(stmt), outs, on_row);
}

Status DB::Transaction(const std::function<Status(Tx&)>& fn, std::source_location where) {
  auto lease = pool_->Acquire();
  if (!lease) return Unexpected(lease.error());
  Conn& conn = **lease;
  const char* begin = dialect_ == Dialect::kSqlite ? "BEGIN IMMEDIATE" : "BEGIN";
  if (auto st = conn.Exec(Plain(begin, where), {}, {}); !st) return Unexpected(st.error());
  Tx tx(conn);
  Status result;
  try {
    result = fn(tx);
  } catch (const std::exception& e) {
    result = Errorf("transaction aborted: {}", e.what());
  }
  if (result) {
    if (auto st = conn.Exec(Plain("COMMIT", where), {}, {}); st)
      return {};
    else
      result = Unexpected(st.error());
  }
  (void)conn.Exec(Plain("ROLLBACK", where), {}, {});
  return result;
}

}  // namespace morvane::orm
