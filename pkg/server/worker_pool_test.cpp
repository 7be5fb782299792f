#include "pkg/server/worker_pool.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace morvane::server {
namespace {

// Jobs posted one after another, each once every worker waits again, go to the worker that
// went idle last: one thread serves them all. Woken in turn, the eight would take turns.
TEST(WorkerPool, TheWorkerThatWentIdleLastTakesTheNextJob) {
  WorkerPool pool(8);
  std::set<std::thread::id> ran_on;
  for (int i = 0; i < 40; ++i) {
    while (pool.idle() < 8) std::this_thread::yield();
    std::promise<std::thread::id> done;
    ASSERT_TRUE(pool.Post([&] { done.set_value(std::this_thread::get_id()); }));
    ran_on.insert(done.get_future().get());
  }
  EXPECT_EQ(ran_on.size(), 1u);
}

// With every worker busy, jobs wait and start in the order they came; a stopped pool takes
// none.
TEST(WorkerPool, QueuedJobsRunInOrderAndAStoppedPoolTakesNone) {
  WorkerPool pool(1);
  std::promise<void> release;
  auto held = release.get_future().share();
  ASSERT_TRUE(pool.Post([held] { held.wait(); }));
  std::mutex mu;
  std::vector<int> order;
  std::promise<void> last;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(pool.Post([&, i] {
      std::lock_guard lock(mu);
      order.push_back(i);
      if (i == 4) last.set_value();
    }));
  }
  release.set_value();
  last.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  pool.Stop();
  EXPECT_FALSE(pool.Post([] {}));
}

}  // namespace
}  // namespace morvane::server
