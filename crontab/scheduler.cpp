/*
 * Plans when each entry fires and starts due jobs on detached threads. Add plans the first time;
 * Loop and RunDue both go through RunDueLocked, which plans the next time and passes the job to
 * Launch. mu_ guards the entries and the loop's flags, start_mu_ serialises starting and joining
 * the thread, and the shared Runs counts jobs under its own mutex.
 */
#include "crontab/scheduler.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <system_error>

#include "pkg/logger/logger.h"

namespace morvane::crontab {
namespace {

// The wall clock is read again at least this often, so a clock step is noticed in time.
constexpr auto kMaxSleep = std::chrono::seconds(30);

// Stop signals belong to the main thread's wait; job threads inherit this mask.
void BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

Scheduler::Scheduler(NowFunc now, logger::Logger log)
    : now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }),
      log_(std::move(log)),
      runs_(std::make_shared<Runs>()) {}

Scheduler::~Scheduler() {
  // The loop must end first, or it could launch another run after the wait.
  Stop();
  WaitRuns();
}

int Scheduler::Add(std::shared_ptr<const Schedule> schedule, std::function<void()> job) {
  std::lock_guard lock(mu_);
  const int id = ++last_id_;
  // Computed before schedule is moved into the entry. The clock is called with mu_ held, so it
  // must not call back into the scheduler.
  const auto next = schedule->Next(now_());
  entries_.emplace(id, Entry{std::move(schedule), std::move(job), EntryTimes{next, {}}});
  changed_ = true;
  wake_.notify_all();
  return id;
}

void Scheduler::Remove(int id) {
  std::lock_guard lock(mu_);
  // A run already started continues, since its thread holds its own copy of the job.
  entries_.erase(id);
  changed_ = true;
  wake_.notify_all();
}

std::optional<EntryTimes> Scheduler::Times(int id) const {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second.times;
}

Status Scheduler::Start() {
  std::lock_guard start(start_mu_);
  if (thread_.joinable()) return {};
  {
    std::lock_guard lock(mu_);
    stopping_ = false;
  }
  try {
    thread_ = std::thread(&Scheduler::Loop, this);
  } catch (const std::system_error& e) {
    return Errorf("start the scheduler thread: {}", e.what());
  }
  return {};
}

void Scheduler::Stop() {
  std::lock_guard start(start_mu_);
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    wake_.notify_all();
  }
  // mu_ is released by now, because Loop needs it to wake and see stopping_.
  if (thread_.joinable()) thread_.join();
}

void Scheduler::RunDue() {
  std::lock_guard lock(mu_);
  RunDueLocked(now_());
}

bool Scheduler::Idle() const {
  std::lock_guard lock(runs_->mu);
  return runs_->running == 0;
}

void Scheduler::WaitRuns() const {
  std::unique_lock lock(runs_->mu);
  runs_->done.wait(lock, [this] { return runs_->running == 0; });
}

void Scheduler::Loop() {
  BlockStopSignals();
  std::unique_lock lock(mu_);
  while (!stopping_) {
    try {
      RunDueLocked(now_());
      std::optional<SystemTime> earliest;
      for (const auto& [id, entry] : entries_) {
        const auto& next = entry.times.next;
        if (next && (!earliest || *next < *earliest)) earliest = next;
      }
      std::chrono::nanoseconds wait = kMaxSleep;
      if (earliest) {
        // An overdue entry gives a negative difference, clamped to zero, so the loop repeats
        // without sleeping.
        wait = std::clamp<std::chrono::nanoseconds>(*earliest - now_(), {}, kMaxSleep);
      }
      if (wait.count() > 0) {
        wake_.wait_for(lock, wait, [this] { return stopping_ || changed_; });
      }
      changed_ = false;
    } catch (const std::exception& e) {
      log_.Error("crontab scheduler", {{"err", e.what()}});
      // Ignores changed_, which may still be set and would turn a repeating failure into a busy
      // loop.
      wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
    }
  }
}

void Scheduler::RunDueLocked(SystemTime now) {
  for (auto& [id, entry] : entries_) {
    auto& times = entry.times;
    if (!times.next || *times.next > now) continue;
    times.prev = times.next;
    // Planned from now, not from the missed time: a 10 s entry due at 20 and noticed at 65 runs
    // once and is next due at 75.
    times.next = entry.schedule->Next(now);
    Launch(entry.job);
  }
}

void Scheduler::Launch(const std::function<void()>& job) {
  {
    std::lock_guard lock(runs_->mu);
    // Counted before the thread exists, so a WaitRuns right after RunDue cannot miss the run.
    ++runs_->running;
  }
  // Owns a reference to Runs because the notify follows the unlock, when a waiting destructor may
  // already have returned.
  auto finished = [runs = runs_] {
    {
      std::lock_guard lock(runs->mu);
      --runs->running;
    }
    runs->done.notify_all();
  };
  try {
    std::thread([job, finished, log = log_] {
      try {
        job();
      } catch (const std::exception& e) {
        log.Error("crontab job", {{"err", e.what()}});
      } catch (...) {
        log.Error("crontab job", {{"err", "unknown exception"}});
      }
      finished();
    }).detach();
  } catch (const std::exception& e) {
    // Takes back the count; otherwise WaitRuns would block forever.
    finished();
    log_.Error("crontab job not started", {{"err", e.what()}});
  }
}

}  // namespace morvane::crontab
