// The scheduled-task engine: task functions registered by name, the task list read from the
// task file, and the scheduler that runs them.
//
// Each firing runs the task's wrapper on a thread of its own: Count grows by one, the function
// gets the task's Params, and Result becomes "OK" or the error's text. Exec runs the same
// wrapper on the calling thread.
//
// Thread-safety: every method may be called from any thread. One engine lock serialises the
// operations and the wrapper's updates; task functions run without it, so a slow task never
// blocks the console, and no exception of a task escapes its run.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "crontab/scheduler.h"
#include "crontab/task.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"

namespace morvane::crontab {

class Engine {
 public:
  // `now` is the schedulers' clock (the system clock when empty); `log` receives the failures
  // of tasks and schedulers.
  explicit Engine(NowFunc now = nullptr, logger::Logger log = logger::Default());
  // Stops the scheduler and waits for every run in progress.
  ~Engine();

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Adds a task function; fails with "定时任务不允许重名函数" when the name is taken.
  Status Register(const std::string& name, Handler handler);

  // Sets where Load and Reload read the task file, in reading order.
  void SetTaskFiles(std::vector<std::filesystem::path> files);

  // Reads the task files in order; each one that reads and decodes replaces the task list.
  // When none does, the list stays as it was and the last file's error is returned.
  Status Load();

  // Schedules every task whose function is registered and that is not scheduled yet (a task
  // without its function is logged as "func not found" with its "key" and skipped), then starts
  // the scheduler. A schedule that does not parse fails Run before anything is scheduled.
  Status Run();

  // A copy of the task list, in file order. Scheduled tasks first take their entry's next time
  // and, once it has fired, its previous time into their records, as local "2006-01-02
  // 15:04:05"; the texts stay when the task is stopped.
  std::vector<Task> Tasks();

  // Removes the first task with `key` from the scheduler ("任务不存在" when there is none).
  // Stopping a stopped task succeeds.
  Status Stop(std::string_view key);

  // Schedules the first task with `key`: "任务不存在", "函数不存在" when its function is not
  // registered, or the schedule's parse error. A task already scheduled keeps its one entry.
  Status Start(std::string_view key);

  // Runs the first task with `key` now, on the calling thread, and returns when it has ended;
  // Count and Result change as for a scheduled run, whether or not the task is scheduled.
  // "任务不存在", or "函数不存在" when its function is not registered.
  Status Exec(std::string_view key);

  // Reads the task files again and schedules the new list on a new scheduler. When no file
  // can be read and decoded, or a schedule does not parse, the error is returned and the tasks
  // that were running stay scheduled as they were. Runs in progress go on either way.
  Status Reload();

 private:
  // A task as the engine holds it; the run wrapper keeps its own reference, so a run that
  // outlasts a reload updates the task it started for and not its successor.
  struct Slot {
    Task task;
  };
  using Slots = std::vector<std::shared_ptr<Slot>>;
  using Schedules = std::vector<std::shared_ptr<const Schedule>>;

  // REQUIRES: mu_ held.
  Result<std::vector<Task>> ReadTaskFilesLocked() const;
  // The schedule of every task whose function is registered (null for the others).
  // REQUIRES: mu_ held.
  Result<Schedules> ParseSchedulesLocked(const Slots& slots) const;
  // REQUIRES: mu_ held.
  Status RunLocked();
  // REQUIRES: mu_ held.
  void ScheduleLocked(const std::shared_ptr<Slot>& slot, std::shared_ptr<const Schedule> schedule,
                      Handler handler);
  // REQUIRES: mu_ held.
  bool ScheduledLocked(const Slot& slot) const;
  // REQUIRES: mu_ held.
  std::shared_ptr<Slot> FindLocked(std::string_view key) const;
  // REQUIRES: mu_ held.
  const Handler* HandlerLocked(const Slot& slot) const;

  // The wrapper: counts the run, calls the function without the lock, records the result.
  void RunTask(const std::shared_ptr<Slot>& slot, const Handler& handler);

  // Constant after construction.
  const NowFunc now_;
  const logger::Logger log_;

  mutable std::mutex mu_;
  std::map<std::string, Handler, std::less<>> handlers_;  // GUARDED_BY(mu_)
  Slots tasks_;                                           // GUARDED_BY(mu_)
  std::vector<std::filesystem::path> files_;              // GUARDED_BY(mu_)
  std::unique_ptr<Scheduler> scheduler_;                  // GUARDED_BY(mu_)
  // Schedulers replaced by Reload whose runs have not all ended yet.
  std::vector<std::unique_ptr<Scheduler>> retired_;  // GUARDED_BY(mu_)
};

}  // namespace morvane::crontab
