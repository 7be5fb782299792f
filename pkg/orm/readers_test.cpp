// The read connections against a real database: SQLite in plain runs, PostgreSQL under
// MORVANE_TEST_DB=postgres (ctest runs both).
#include "pkg/orm/readers.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "pkg/orm/db.h"
#include "pkg/orm/testdb.h"

namespace morvane::orm {
namespace {

using namespace std::chrono_literals;

Statement Sql(std::string text) {
  return Statement{std::move(text), {}, std::source_location::current(), false};
}

// A one-shot signal between two threads. Wait gives up after a minute, so that a fault shows
// as a failed expectation instead of a test that never ends.
class Signal {
 public:
  void Set() {
    {
      std::lock_guard lock(mu_);
      set_ = true;
    }
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 60s, [&] { return set_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
};

class OrmReadersDb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
  }
  bool postgres() const { return t_->dialect() == Dialect::kPostgres; }
  // A second handle on the test database, with read connections set up as the test needs.
  std::shared_ptr<DB> Open(int64_t read_conns, std::chrono::milliseconds read_timeout) {
    Options options = t_->options();
    options.read_conns = read_conns;
    options.read_timeout = read_timeout;
    auto db = DB::Open(options, Logger(logger::Logger()));
    EXPECT_TRUE(db) << db.error().text();
    return db ? *db : nullptr;
  }
  static int64_t CountOf(Executor& exec, const std::string& sql) {
    int64_t n = -1;
    const ColumnKind kinds[] = {ColumnKind::kInt};
    auto st = exec.Run(Sql(sql), kinds, [&](std::span<const ColumnValue> row) {
      n = row[0].i;
      return Status{};
    });
    EXPECT_TRUE(st) << sql << ": " << st.error().text();
    return n;
  }

  std::unique_ptr<testing::TestDatabase> t_;
};

// A reader stays inside one statement (SQLite: it waits in the middle of reading its rows;
// PostgreSQL: its statement waits for a lock the test holds) while the writer commits a row;
// the row is there for the next read, and the reader then ends without error.
TEST_F(OrmReadersDb, AWriteCommitsWhileAReaderIsInsideItsStatement) {
  auto db = Open(kReadConns, 60s);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->Run(Sql("CREATE TABLE marks (note text)"), {}, {}));
  std::shared_ptr<DB> locker;  // PostgreSQL: holds the lock the reader waits for
  if (postgres()) {
    Options one = t_->options();
    one.limits = PoolLimits{1, 1, {}};
    auto opened = DB::Open(one, Logger(logger::Logger()));
    ASSERT_TRUE(opened) << opened.error().text();
    locker = *opened;
    ASSERT_TRUE(locker->Run(Sql("SELECT pg_advisory_lock(4711)"), {}, {}));
  }

  Signal inside, release;
  auto reader = std::async(std::launch::async, [&]() -> Status {
    const ColumnKind kinds[] = {ColumnKind::kInt};
    const std::string sql =
        postgres() ? "SELECT 1 FROM (SELECT pg_advisory_xact_lock_shared(4711)) AS waited"
                   : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                     "1000) SELECT x FROM c";
    bool first = true;
    auto n = db->reads().Run(Sql(sql), kinds, [&](std::span<const ColumnValue>) -> Status {
      if (std::exchange(first, false) && !release.Wait()) return Errorf("never released");
      return {};
    });
    if (!n) return Unexpected(n.error());
    return {};
  });
  if (postgres()) {
    // The reader's statement is waiting for the lock once the server says so.
    for (int i = 0; i < 600; ++i) {
      if (CountOf(*db,
                  "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                  "AND wait_event = 'advisory'") == 1) {
        inside.Set();
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
  } else {
    // SQLite hands over rows while the statement runs: the first one is in on_row above,
    // which waits; its statement and snapshot stay open.
    inside.Set();
  }
  ASSERT_TRUE(inside.Wait());

  auto write = std::async(std::launch::async, [&] {
    return db->Transaction([](Tx& tx) -> Status {
      auto n = tx.Run(Sql("INSERT INTO marks (note) VALUES ('during the read')"), {}, {});
      if (!n) return Unexpected(n.error());
      return {};
    });
  });
  const bool written = write.wait_for(60s) == std::future_status::ready;
  if (postgres()) {
    EXPECT_EQ(CountOf(*db,
                      "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = "
                      "'Lock' AND wait_event = 'advisory'"),
              1);  // still waiting: the write did not wait for it
    ASSERT_TRUE(locker->Run(Sql("SELECT pg_advisory_unlock(4711)"), {}, {}));
  }
  release.Set();
  EXPECT_TRUE(written) << "the write waited for the reader";
  auto wrote = write.get();
  EXPECT_TRUE(wrote) << wrote.error().text();
  auto read = reader.get();
  EXPECT_TRUE(read) << read.error().text();
  EXPECT_EQ(CountOf(db->reads(), "SELECT COUNT(*) FROM marks"), 1);
}

// A read that runs past its time is stopped with the time-out error and a text that says so;
// the connection then serves the next read. Read connections refuse writes.
TEST_F(OrmReadersDb, AReadPastItsTimeIsStoppedAndReadConnectionsRefuseWrites) {
  auto db = Open(1, 200ms);  // one connection: the next read is served by the same one
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->Run(Sql("CREATE TABLE marks (note text)"), {}, {}));
  const ColumnKind kinds[] = {ColumnKind::kInt};
  const std::string long_read =
      postgres() ? "SELECT 1 FROM (SELECT pg_sleep(60)) AS slept"
                 : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                   "1000000000) SELECT max(x) FROM c";
  auto stopped = db->reads().Run(Sql(long_read), kinds, {});
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Is(ErrorCode::kTimeout)) << stopped.error().text();
  EXPECT_EQ(stopped.error().text(), "the query was stopped after 200ms, the most a read may take");
  EXPECT_EQ(CountOf(db->reads(), "SELECT COUNT(*) FROM marks"), 0);

  auto refused = db->reads().Run(Sql("INSERT INTO marks (note) VALUES ('x')"), {}, {});
  EXPECT_FALSE(refused);
  EXPECT_EQ(CountOf(*db, "SELECT COUNT(*) FROM marks"), 0);
  // The writer's statements have no such bound: this one takes longer than 200 ms.
  const std::string slow_write =
      postgres() ? "INSERT INTO marks (note) SELECT 'slow' FROM (SELECT pg_sleep(0.5)) AS slept"
                 : "INSERT INTO marks (note) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT "
                   "x + 1 FROM c WHERE x < 5000000) SELECT 'slow' FROM c WHERE x = 5000000";
  auto wrote = db->Run(Sql(slow_write), {}, {});
  EXPECT_TRUE(wrote) << wrote.error().text();
}

// HoldOff (what the SQLite checkpointer takes before it holds the writer off to empty the WAL)
// runs only once the read that runs has ended, and reads that come meanwhile wait until it
// is done.
TEST_F(OrmReadersDb, HoldOffWaitsForTheReadsThatRunAndHoldsNewOnesOff) {
  auto db = Open(kReadConns, 60s);
  ASSERT_TRUE(db);
  auto& readers = static_cast<Readers&>(db->reads());
  const ColumnKind kinds[] = {ColumnKind::kInt};
  std::atomic<bool> reading{false};
  Signal inside, release;
  auto first = std::async(std::launch::async, [&] {
    return readers.Run(Sql("SELECT 1"), kinds, [&](std::span<const ColumnValue>) -> Status {
      reading = true;
      inside.Set();
      if (!release.Wait()) return Errorf("never released");
      reading = false;
      return {};
    });
  });
  ASSERT_TRUE(inside.Wait());
  std::atomic<bool> held{false};
  std::atomic<bool> overlapped{false};
  std::future<Result<int64_t>> later;
  auto hold = std::async(std::launch::async, [&] {
    readers.HoldOff([&] {
      held = true;
      overlapped = reading.load();
      later = std::async(std::launch::async, [&] {
        return readers.Run(Sql("SELECT 1"), kinds, [&](std::span<const ColumnValue>) -> Status {
          if (held) overlapped = true;
          return {};
        });
      });
      std::this_thread::sleep_for(100ms);  // room for the later read to start too soon
      held = false;
    });
  });
  std::this_thread::sleep_for(100ms);  // room for HoldOff to run too soon
  release.Set();
  hold.get();
  EXPECT_TRUE(first.get());
  ASSERT_TRUE(later.valid());
  EXPECT_TRUE(later.get());
  EXPECT_FALSE(overlapped) << "a read ran while HoldOff's function did";
}

// Reads run on the reading threads at the lowest priority, never on the caller's thread at its
// own: a deep page there takes the CPU the uploads need.
TEST_F(OrmReadersDb, ReadsRunOffTheCallersThreadAtTheLowestPriority) {
  auto db = Open(2, 60s);
  ASSERT_TRUE(db);
  const ColumnKind kinds[] = {ColumnKind::kInt};
  for (int i = 0; i < 3; ++i) {
    std::thread::id reader;
    int policy = -1;
    auto st = db->reads().Run(Sql("SELECT 1"), kinds, [&](std::span<const ColumnValue>) {
      reader = std::this_thread::get_id();
      policy = sched_getscheduler(0);
      return Status{};
    });
    ASSERT_TRUE(st) << st.error().text();
    EXPECT_NE(reader, std::this_thread::get_id());
    EXPECT_EQ(policy, SCHED_IDLE);
  }
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "the caller's own priority changed";
}

}  // namespace
}  // namespace morvane::orm
