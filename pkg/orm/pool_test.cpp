#include "pkg/orm/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace morvane::orm {
namespace {

struct FakeConn {
  int serial = 0;
  bool is_broken = false;
  bool broken() const { return is_broken; }
};

struct Fixture {
  std::atomic<int> opened{0};
  std::chrono::steady_clock::time_point now{};
  BasicPool<FakeConn>::Factory factory() {
    return [this]() -> Result<std::unique_ptr<FakeConn>> {
      auto c = std::make_unique<FakeConn>();
      c->serial = ++opened;
      return c;
    };
  }
  std::function<std::chrono::steady_clock::time_point()> clock() {
    return [this] { return now; };
  }
};

TEST(Pool, NeverHandsOutMoreThanMaxOpenAtOnce) {
  Fixture f;
  BasicPool<FakeConn> pool(f.factory(), PoolLimits{3, 2, {}});
  std::atomic<int> in_use{0}, peak{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        auto lease = pool.Acquire();
        ASSERT_TRUE(lease);
        const int now = ++in_use;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --in_use;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(peak.load(), 3);
  EXPECT_LE(pool.open(), 2);  // back to at most max_idle
  EXPECT_LE(pool.idle(), 2);
}

TEST(Pool, ReplacesExpiredAndBrokenConnections) {
  Fixture f;
  BasicPool<FakeConn> pool(f.factory(), PoolLimits{2, 2, std::chrono::minutes(90)}, f.clock());
  {
    auto a = pool.Acquire();
    ASSERT_TRUE(a);
  }
  {
    auto a = pool.Acquire();
    EXPECT_EQ((*a)->serial, 1);
  }  // reused while young

  f.now += std::chrono::minutes(91);
  {
    auto a = pool.Acquire();
    EXPECT_EQ((*a)->serial, 2);
    (*a)->is_broken = true;
  }
  {
    auto a = pool.Acquire();
    EXPECT_EQ((*a)->serial, 3);
  }  // the broken one was dropped
  EXPECT_EQ(pool.open(), 1);

  BasicPool<FakeConn> no_idle(f.factory(), PoolLimits{0, 0, {}});
  { auto a = no_idle.Acquire(); }
  EXPECT_EQ(no_idle.open(), 0);
  EXPECT_EQ(no_idle.max_open(), INT64_MAX);
}

void WaitUntilWaiting(const BasicPool<FakeConn>& pool, int64_t n) {
  while (pool.waiting() != n) std::this_thread::yield();
}

// A thread that takes the one connection again as soon as it gives it back cannot keep it
// from a thread that waits: with the busy thread queued first and a second thread behind it,
// the busy thread gets one turn and then the second thread is served.
TEST(Pool, AWaiterIsServedBeforeAThreadThatAcquiresAgain) {
  Fixture f;
  BasicPool<FakeConn> pool(f.factory(), PoolLimits{1, 1, {}});
  std::atomic<int64_t> cycles{0};
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop.load()) {
      auto lease = pool.Acquire();
      ++cycles;
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 20; ++round) {
    std::optional<BasicPool<FakeConn>::Lease> held(*pool.Acquire());
    WaitUntilWaiting(pool, 1);  // the busy thread
    const int64_t before = cycles.load();
    int64_t at_grant = -1;
    std::thread second([&] {
      auto lease = pool.Acquire();
      at_grant = cycles.load();
    });
    WaitUntilWaiting(pool, 2);
    held.reset();
    second.join();
    EXPECT_EQ(at_grant - before, 1) << round;
  }
  stop.store(true);
  busy.join();
  EXPECT_EQ(f.opened.load(), 1);
}

TEST(Pool, AFailedOpenFreesItsPlace) {
  bool fail = true;
  BasicPool<FakeConn> pool(
      [&]() -> Result<std::unique_ptr<FakeConn>> {
        if (fail) return Errorf("refused");
        return std::make_unique<FakeConn>();
      },
      PoolLimits{1, 1, {}});
  auto a = pool.Acquire();
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().text(), "refused");
  fail = false;
  EXPECT_TRUE(pool.Acquire());  // would wait forever if the failed open kept its place
}

}  // namespace
}  // namespace morvane::orm
