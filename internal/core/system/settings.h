// The retention settings of the console: read from the running task engine, written into the
// task file, which the engine then reloads.
//
// SetConfigs reads the task file, changes the periods of the four retention tasks and
// replaces the file through a temporary file beside it (a crash mid-write never leaves half a
// file), then reloads the engine. Failures come back in the order of those steps; any failure
// before the write leaves the file byte for byte as it was.
//
// Thread-safety: every method may be called from any thread. Settings requests are
// serialised by one lock, so two at once cannot interleave their read and write of the file;
// GetConfigs takes no lock of its own (the engine guards its task list).
#pragma once

#include <filesystem>
#include <mutex>
#include <variant>

#include "crontab/engine.h"
#include "internal/core/system/retention_hours.h"
#include "pkg/errors/error.h"
#include "pkg/web/error.h"

namespace morvane::system {

// Why SetConfigs failed: a setting refused before anything was read (a kit error for the
// client), or the failure of reading, decoding, writing or reloading, as it came.
using SettingsError = std::variant<web::Error, Error>;
using SettingsStatus = tl::expected<void, SettingsError>;

class Settings {
 public:
  // Works on `engine`, which must outlive the Settings, and rewrites `task_file` (the file
  // that the engine reads last, so that it wins).
  Settings(crontab::Engine& engine, std::filesystem::path task_file)
      : engine_(engine), task_file_(std::move(task_file)) {}

  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // The periods of the running tasks in whole hours (HoursFromTasks).
  ResouceExpirtHour GetConfigs() const;

  // Refuses hours outside the 64-bit range (ErrBadRequest); reads the task file (a duration
  // written as text fails the decoding); sets the retention tasks' periods, leaving every
  // other task and field as read (a setting without its task changes nothing) and every task
  // unscheduled (ID -1); writes the file; reloads the engine. A failed reload leaves the new
  // file in place for the next reload or start.
  SettingsStatus SetConfigs(const ResouceExpirtHour& hours);

 private:
  // Constant after construction.
  crontab::Engine& engine_;
  const std::filesystem::path task_file_;

  std::mutex write_mu_;  // held for a whole SetConfigs
};

}  // namespace morvane::system
