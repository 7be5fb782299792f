/*
 * Holds two slots and three waiting places full with a runner that blocks on a gate, so that the
 * next post must be refused. Opening the gate then shows that all accepted jobs finish and that
 * places become free.
 */
#include "internal/api/resize_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "pkg/testutil/eventually.h"

namespace morvane::api {
namespace {

using testutil::Eventually;

// A runner that holds every job until the test opens the gate, counting how many run at once.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;  // GUARDED_BY(mu)
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};

  void Run(ResizeJob&) {
    const int now = ++running;
    // Raises the recorded maximum without a lock: a failed exchange reloads `seen`, and the loop
    // ends once the stored value is at least `now`.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    std::unique_lock lock(mu);
    cv.wait(lock, [this] { return open; });
    --running;
    ++done;
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

TEST(ResizeQueueTest, RunsAtMostItsSlotsAndRefusesPastItsWaitingPlaces) {
  Gate gate;
  ResizeQueue queue([&](ResizeJob& job) { gate.Run(job); }, 2, 3);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(queue.TryPost(ResizeJob{"running", 1, 1, nullptr}));
  // Both jobs must have left the deque first; otherwise they would still fill waiting places and
  // one of the next three posts could be refused.
  ASSERT_TRUE(Eventually([&] { return gate.running.load() == 2; }));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.TryPost(ResizeJob{"waiting", 1, 1, nullptr}));

  ResizeJob refused{"refused", 7, 9, nullptr};
  EXPECT_FALSE(queue.TryPost(std::move(refused)));
  EXPECT_EQ(refused.path, "refused");  // left with the caller

  gate.Open();
  ASSERT_TRUE(Eventually([&] { return gate.done.load() == 5; }));
  EXPECT_EQ(gate.most.load(), 2);
  EXPECT_TRUE(queue.TryPost(std::move(refused)));  // places free again
  EXPECT_TRUE(Eventually([&] { return gate.done.load() == 6; }));
}

}  // namespace
}  // namespace morvane::api
