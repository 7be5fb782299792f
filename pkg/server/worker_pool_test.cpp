#include "pkg/server/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace morvane::server {
namespace {

// Jobs posted one after another, each after the last one finished, find the worker that
// finished last idle and go to it: one thread serves them all (a second one at most, should a
// worker start late and park after it). Woken in turn, the eight would take turns.
TEST(WorkerPool, TheWorkerThatWentIdleLastTakesTheNextJob) {
  WorkerPool pool(8);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the workers park
  std::set<std::thread::id> ran_on;
  for (int i = 0; i < 40; ++i) {
    std::promise<std::thread::id> done;
    ASSERT_TRUE(pool.Post([&] { done.set_value(std::this_thread::get_id()); }));
    ran_on.insert(done.get_future().get());
    // The worker parks again after its job; give it the moment to.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_LE(ran_on.size(), 2u);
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
