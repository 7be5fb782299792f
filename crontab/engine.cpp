/*
 * Keeps a list of tasks read from files and drives them through a scheduler. Load or Reload fills
 * the list, Run gives a scheduler entry to the tasks whose function is registered, and scheduled
 * firings and Exec both end in RunTask, which updates the task's record. An id above zero marks a
 * slot that was given an entry, -1 one without. The state is shared under mu_, which is not
 * recursive, so the methods named Locked expect it held and RunTask must be called without it.
 * Functions registered after Run need Start or another Run.
 */
#include "crontab/engine.h"

#include <algorithm>
#include <exception>

#include "crontab/task_file.h"
#include "pkg/logger/logger.h"
#include "pkg/timeutil/clock.h"

namespace morvane::crontab {
namespace {

constexpr char kNoTask[] = "任务不存在";
constexpr char kNoFunction[] = "函数不存在";
constexpr char kDuplicate[] = "定时任务不允许重名函数";

// Calls the task function; its error text, or an escaped exception's, is the run's result.
std::string CallTask(const Handler& handler, const Params& params, const std::string& key,
                     const logger::Logger& log) {
  // Nothing may escape from here, because RunTask still has to store a result after the call.
  try {
    auto status = handler(params);
    return status ? "OK" : status.error().text();
  } catch (const std::exception& e) {
    log.Error("crontab task failed", {{"key", key}, {"err", e.what()}});
    return e.what();
  } catch (...) {
    log.Error("crontab task failed", {{"key", key}, {"err", "unknown exception"}});
    return "unknown exception";
  }
}

}  // namespace

// now_ and log_ are declared before scheduler_, so they are ready when the scheduler copies from
// them; the parameters are moved-from by then.
Engine::Engine(NowFunc now, logger::Logger log)
    : now_(std::move(now)),
      log_(std::move(log)),
      scheduler_(std::make_unique<Scheduler>(now_, log_)) {}

// Scheduled runs hold a plain pointer to this engine, so they must end before its members go.
Engine::~Engine() {
  std::unique_ptr<Scheduler> current;
  std::vector<std::unique_ptr<Scheduler>> retired;
  {
    std::lock_guard lock(mu_);
    current = std::move(scheduler_);
    retired = std::move(retired_);
  }
  // Runs take the engine lock to record their result: wait for them without holding it.
  current.reset();
  retired.clear();
}

Status Engine::Register(const std::string& name, Handler handler) {
  std::lock_guard lock(mu_);
  // emplace keeps the first function when the name exists, so a refused registration changes
  // nothing.
  if (!handlers_.emplace(name, std::move(handler)).second) return Unexpected(kDuplicate);
  return {};
}

void Engine::SetTaskFiles(std::vector<std::filesystem::path> files) {
  std::lock_guard lock(mu_);
  files_ = std::move(files);
}

Status Engine::Load() {
  std::lock_guard lock(mu_);
  auto tasks = ReadTaskFilesLocked();
  // Leaving before the clear is what keeps the old list after a failed read.
  if (!tasks) return Unexpected(tasks.error());
  tasks_.clear();
  for (auto& task : *tasks) tasks_.push_back(std::make_shared<Slot>(Slot{std::move(task)}));
  return {};
}

Status Engine::Run() {
  std::lock_guard lock(mu_);
  return RunLocked();
}

std::vector<Task> Engine::Tasks() {
  std::lock_guard lock(mu_);
  std::vector<Task> out;
  out.reserve(tasks_.size());
  for (const auto& slot : tasks_) {
    // A reference, not a copy: the times are written into the slot itself, so they remain after
    // Stop removes the entry they came from.
    Record& record = slot->task.record;
    if (record.id > 0) {
      if (const auto times = scheduler_->Times(record.id)) {
        if (times->next) record.next_time_at = timeutil::FormatDateTime(*times->next);
        if (times->prev) record.last_time_at = timeutil::FormatDateTime(*times->prev);
      }
    }
    out.push_back(slot->task);
  }
  return out;
}

Status Engine::Stop(std::string_view key) {
  std::lock_guard lock(mu_);
  const auto slot = FindLocked(key);
  if (!slot) return Unexpected(kNoTask);
  if (slot->task.record.id > 0) scheduler_->Remove(slot->task.record.id);
  slot->task.record.id = -1;
  return {};
}

Status Engine::Start(std::string_view key) {
  std::lock_guard lock(mu_);
  const auto slot = FindLocked(key);
  if (!slot) return Unexpected(kNoTask);
  const Handler* handler = HandlerLocked(*slot);
  if (handler == nullptr) return Unexpected(kNoFunction);
  // Adding a scheduled task again would give it a second entry and two runs at each firing.
  if (ScheduledLocked(*slot)) return {};
  auto schedule = ParseSchedule(slot->task.cron);
  if (!schedule) return Unexpected(schedule.error());
  ScheduleLocked(slot, std::move(*schedule), *handler);
  return {};
}

Status Engine::Exec(std::string_view key) {
  std::shared_ptr<Slot> slot;
  Handler handler;
  {
    std::lock_guard lock(mu_);
    slot = FindLocked(key);
    if (!slot) return Unexpected(kNoTask);
    const Handler* found = HandlerLocked(*slot);
    if (found == nullptr) return Unexpected(kNoFunction);
    // Copying the function and sharing the slot lets the run go on unlocked even if Reload
    // replaces the list meanwhile.
    handler = *found;
  }
  RunTask(slot, handler);
  return {};
}

Status Engine::Reload() {
  std::lock_guard lock(mu_);
  auto tasks = ReadTaskFilesLocked();
  if (!tasks) return Unexpected(tasks.error());
  Slots slots;
  for (auto& task : *tasks) slots.push_back(std::make_shared<Slot>(Slot{std::move(task)}));
  // Parsed only as a check, before anything old is touched; RunLocked parses again once the new
  // list is in place.
  if (auto schedules = ParseSchedulesLocked(slots); !schedules) {
    return Unexpected(schedules.error());
  }

  for (const auto& slot : tasks_) {
    if (slot->task.record.id > 0) scheduler_->Remove(slot->task.record.id);
    slot->task.record.id = -1;
  }
  scheduler_->Stop();
  // Destroying the old scheduler here would wait for runs that need mu_, which this thread holds,
  // so it is parked until a later sweep finds it idle.
  retired_.push_back(std::move(scheduler_));
  std::erase_if(retired_, [](const auto& s) { return s->Idle(); });
  scheduler_ = std::make_unique<Scheduler>(now_, log_);
  tasks_ = std::move(slots);
  return RunLocked();
}

Result<std::vector<Task>> Engine::ReadTaskFilesLocked() const {
  if (files_.empty()) return Errorf("no task file location is set");
  std::optional<Error> last_error;
  std::optional<std::vector<Task>> tasks;
  for (const auto& file : files_) {
    auto model = ReadModel(file);
    if (model) {
      // A later good file overwrites an earlier one, while a later bad file leaves the earlier
      // tasks standing.
      tasks = std::move(model->tasks);
    } else {
      last_error = model.error();
    }
  }
  // last_error is set here: files_ is not empty, and each pass sets either tasks or the error.
  if (!tasks) return Unexpected(*last_error);
  return std::move(*tasks);
}

Result<Engine::Schedules> Engine::ParseSchedulesLocked(const Slots& slots) const {
  Schedules schedules;
  for (const auto& slot : slots) {
    if (HandlerLocked(*slot) == nullptr) {
      // The null keeps schedules[i] in step with slots[i]: three tasks, the second without a
      // function, give {s0, null, s2}. Its cron text is not parsed, so it cannot fail the others.
      schedules.push_back(nullptr);
      continue;
    }
    auto schedule = ParseSchedule(slot->task.cron);
    if (!schedule) return Unexpected(schedule.error());
    schedules.push_back(std::move(*schedule));
  }
  return schedules;
}

Status Engine::RunLocked() {
  auto schedules = ParseSchedulesLocked(tasks_);
  if (!schedules) return Unexpected(schedules.error());
  for (size_t i = 0; i < tasks_.size(); ++i) {
    const auto& slot = tasks_[i];
    const Handler* handler = HandlerLocked(*slot);
    if (handler == nullptr) {
      log_.Error("func not found", {{"key", slot->task.key}});
      continue;
    }
    if (!ScheduledLocked(*slot)) ScheduleLocked(slot, (*schedules)[i], *handler);
  }
  return scheduler_->Start();
}

void Engine::ScheduleLocked(const std::shared_ptr<Slot>& slot,
                            std::shared_ptr<const Schedule> schedule, Handler handler) {
  slot->task.record.id = scheduler_->Add(
      std::move(schedule), [this, slot, handler = std::move(handler)] { RunTask(slot, handler); });
}

bool Engine::ScheduledLocked(const Slot& slot) const {
  // The id alone is not enough; an entry for which the scheduler has no times counts as not
  // scheduled.
  return slot.task.record.id > 0 && scheduler_->Times(slot.task.record.id).has_value();
}

std::shared_ptr<Engine::Slot> Engine::FindLocked(std::string_view key) const {
  const auto it = std::find_if(tasks_.begin(), tasks_.end(),
                               [key](const auto& slot) { return slot->task.key == key; });
  return it == tasks_.end() ? nullptr : *it;
}

const Handler* Engine::HandlerLocked(const Slot& slot) const {
  const auto it = handlers_.find(slot.task.func.name);
  // The pointer outlasts the lookup because map nodes do not move and the engine never erases a
  // function.
  return it == handlers_.end() ? nullptr : &it->second;
}

void Engine::RunTask(const std::shared_ptr<Slot>& slot, const Handler& handler) {
  Params params;
  std::string key;
  {
    std::lock_guard lock(mu_);
    // Counted before the call, so a run in progress already shows in the count while the result is
    // still the previous one.
    ++slot->task.record.count;
    params = slot->task.func;
    key = slot->task.key;
  }
  std::string result = CallTask(handler, params, key, log_);
  std::lock_guard lock(mu_);
  // When runs of one task overlap, the last to finish sets the result.
  slot->task.record.result = std::move(result);
}

}  // namespace morvane::crontab
