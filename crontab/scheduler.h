// The scheduler: numbered entries, each a schedule and a job, fired by one background thread.
//
// The thread sleeps until the earliest entry is due (or something changes), then starts every
// due job on a thread of its own, so runs of one entry may overlap and a slow job never delays
// another. Stop() ends the background thread only; runs in progress go on, and WaitRuns() waits
// for them. The clock is a function so tests can drive RunDue() with chosen times.
//
// Thread-safety: every method may be called from any thread, except that Stop() and the
// destructor must not run on a job's thread. Jobs run without any lock of the scheduler held.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "crontab/schedule.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"

namespace morvane::crontab {

using NowFunc = std::function<SystemTime()>;

// Firing times of one entry: the next planned one, and the last one that fired, if any.
struct EntryTimes {
  std::optional<SystemTime> next;
  std::optional<SystemTime> prev;
};

class Scheduler {
 public:
  // `now` defaults to the system clock; `log` receives the errors of jobs that throw.
  explicit Scheduler(NowFunc now = nullptr, logger::Logger log = logger::Default());
  // Stops the thread and waits for the runs in progress.
  ~Scheduler();

  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Adds an entry and returns its number; numbers count from 1 and are never reused.
  int Add(std::shared_ptr<const Schedule> schedule, std::function<void()> job);
  // Removes an entry; unknown numbers are ignored.
  void Remove(int id);
  // The entry's times, or nothing when no entry has that number.
  std::optional<EntryTimes> Times(int id) const;

  // Starts the background thread (no-op when running); fails only when no thread can be made.
  Status Start();
  // Ends the background thread; no entry fires afterwards until Start().
  void Stop();

  // Starts every entry due at the clock's current time and plans its next time.
  void RunDue();
  // True when no job started by this scheduler is still running.
  bool Idle() const;
  // Blocks until no job started by this scheduler is running.
  void WaitRuns() const;

 private:
  struct Entry {
    std::shared_ptr<const Schedule> schedule;
    std::function<void()> job;
    EntryTimes times;
  };
  // The count of running jobs; shared with the job threads, which may outlive the scheduler's
  // bookkeeping of them.
  struct Runs {
    std::mutex mu;
    std::condition_variable done;
    int running = 0;  // GUARDED_BY(mu)
  };

  void Loop();
  // REQUIRES: mu_ held.
  void RunDueLocked(SystemTime now);
  void Launch(const std::function<void()>& job);

  // Constant after construction.
  const NowFunc now_;
  const logger::Logger log_;
  const std::shared_ptr<Runs> runs_;

  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::map<int, Entry> entries_;  // GUARDED_BY(mu_)
  int last_id_ = 0;               // GUARDED_BY(mu_)
  bool stopping_ = false;         // GUARDED_BY(mu_)
  bool changed_ = false;          // GUARDED_BY(mu_)
  std::thread thread_;            // started and joined under start_mu_
  std::mutex start_mu_;
};

}  // namespace morvane::crontab
