/*
 * Checks numbering, planning, overlapping runs, throwing jobs and waking of the scheduler. Most
 * tests advance a fake clock by hand and call RunDue, then WaitRuns, so that the jobs' effects are
 * complete before they are compared. The last test uses the system clock and the background
 * thread, and therefore takes real seconds.
 */
#include "crontab/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "crontab/test_support.h"

namespace morvane::crontab {
namespace {

using std::chrono::seconds;

using testing::FakeClock;

using testing::Gate;

std::shared_ptr<const Schedule> Every(const char* text) {
  auto schedule = ParseSchedule(text);
  EXPECT_TRUE(schedule) << schedule.error().text();
  return *schedule;
}

// A whole second, so the expected times are exact sums of this and the interval.
const SystemTime kStart = SystemTime(seconds(1'700'000'000));

TEST(Scheduler, NumbersEntriesFromOneAndNeverReusesThem) {
  FakeClock clock(kStart);
  Scheduler scheduler(clock.Func());
  EXPECT_EQ(scheduler.Add(Every("@every 10s"), [] {}), 1);
  EXPECT_EQ(scheduler.Add(Every("@every 10s"), [] {}), 2);
  // Removes the highest number, so the 3 expected below shows that numbers come from a counter and
  // not from the remaining entries.
  scheduler.Remove(2);
  scheduler.Remove(99);
  EXPECT_FALSE(scheduler.Times(2));
  EXPECT_EQ(scheduler.Add(Every("@every 10s"), [] {}), 3);
  auto times = scheduler.Times(1);
  ASSERT_TRUE(times);
  EXPECT_EQ(times->next, kStart + seconds(10));
  EXPECT_FALSE(times->prev);
}

TEST(Scheduler, RunDueFiresOnlyDueEntriesAndPlansTheNextTime) {
  FakeClock clock(kStart);
  Scheduler scheduler(clock.Func());
  // Atomic because the jobs change them on their own threads.
  std::atomic<int> fast{0}, slow{0};
  const int fast_id = scheduler.Add(Every("@every 10s"), [&] { ++fast; });
  const int slow_id = scheduler.Add(Every("@every 1m"), [&] { ++slow; });

  scheduler.RunDue();  // nothing is due yet
  clock.Advance(seconds(10));
  scheduler.RunDue();
  scheduler.WaitRuns();
  EXPECT_EQ(fast, 1);
  EXPECT_EQ(slow, 0);
  auto times = scheduler.Times(fast_id);
  EXPECT_EQ(times->prev, kStart + seconds(10));
  EXPECT_EQ(times->next, kStart + seconds(20));
  EXPECT_FALSE(scheduler.Times(slow_id)->prev);

  // A late wake-up fires a missed entry once and plans from the current time.
  clock.Advance(seconds(55));
  // At 65 s the fast entry has missed 20 through 60 yet runs once; the slow one, due at 60, has
  // its first run.
  scheduler.RunDue();
  scheduler.WaitRuns();
  EXPECT_EQ(fast, 2);
  EXPECT_EQ(slow, 1);
  EXPECT_EQ(scheduler.Times(fast_id)->next, kStart + seconds(75));
}

TEST(Scheduler, RunsOfOneEntryOverlapAndStopDoesNotWaitForThem) {
  FakeClock clock(kStart);
  Scheduler scheduler(clock.Func());
  Gate gate;
  std::atomic<int> running{0}, most{0};
  scheduler.Add(Every("@every 1s"), [&] {
    const int now = ++running;
    int seen = most.load();
    // Raises most to now unless it is already as high; a failed exchange reloads seen for the next
    // try.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    gate.Wait();
    --running;
  });
  ASSERT_TRUE(scheduler.Start());
  for (int i = 0; i < 2; ++i) {
    clock.Advance(seconds(1));
    // The background thread may fire the entry first, in which case this call finds nothing due.
    // Either way each second gives one run.
    scheduler.RunDue();
  }
  while (running.load() < 2) std::this_thread::yield();
  EXPECT_FALSE(scheduler.Idle());

  // Runs on another thread so that a Stop that waited for the gated jobs would fail the timeout
  // instead of blocking here before the gate opens.
  auto stopped = std::async(std::launch::async, [&] { scheduler.Stop(); });
  EXPECT_EQ(stopped.wait_for(seconds(5)), std::future_status::ready);
  EXPECT_FALSE(scheduler.Idle());
  gate.Open();
  scheduler.WaitRuns();
  EXPECT_TRUE(scheduler.Idle());
  EXPECT_EQ(most, 2);
}

TEST(Scheduler, AThrowingJobEndsOnlyItself) {
  FakeClock clock(kStart);
  Scheduler scheduler(clock.Func());
  std::atomic<int> calls{0};
  scheduler.Add(Every("@every 1s"), [&] {
    ++calls;
    // An exception leaving a thread would end the whole process. The second round shows that the
    // entry stays planned and that the run count went back to zero.
    throw std::runtime_error("boom");
  });
  for (int i = 0; i < 2; ++i) {
    clock.Advance(seconds(1));
    scheduler.RunDue();
    scheduler.WaitRuns();
  }
  EXPECT_EQ(calls, 2);
}

// The thread sleeps while there is nothing to do; adding an entry must wake it, or the first
// run would wait for the longest sleep.
TEST(Scheduler, BackgroundThreadWakesForANewEntryAndKeepsFiring) {
  Scheduler scheduler;
  ASSERT_TRUE(scheduler.Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the thread fall asleep
  std::mutex mu;
  std::condition_variable cv;
  int runs = 0;
  scheduler.Add(Every("@every 1s"), [&] {
    std::lock_guard lock(mu);
    ++runs;
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  EXPECT_TRUE(cv.wait_for(lock, seconds(5), [&] { return runs >= 2; })) << runs;
  // Jobs take mu, so holding it here could leave WaitRuns waiting for a job that can never finish.
  lock.unlock();
  scheduler.Stop();
  scheduler.WaitRuns();
  lock.lock();
  const int after_stop = runs;
  lock.unlock();
  // Longer than the one-second interval, so a loop still alive would have fired at least once
  // more.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  lock.lock();
  EXPECT_EQ(runs, after_stop);
}

}  // namespace
}  // namespace morvane::crontab
