// The records of the scheduled-task engine: task functions, their parameters, tasks with their
// run records, and the content of the task file.
//
// Thread-safety: plain values; the engine guards the ones it shares.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pkg/errors/error.h"

namespace morvane::crontab {

// What a task function receives.
struct Params {
  std::string name;                    // the name the function was registered under
  std::chrono::nanoseconds expired{};  // for clean-up tasks: the age beyond which data goes
};

// A task function; an error's text becomes the task's Result.
using Handler = std::function<Status(const Params&)>;

// Adds a task function under a name: how providers hand their task functions to the engine
// that the wiring made.
using Registrar = std::function<void(const std::string& name, Handler handler)>;

// A task's runs.
struct Record {
  std::string last_time_at;  // previous scheduled run, "2006-01-02 15:04:05" local time
  std::string next_time_at;  // next planned run, same form
  int64_t count = 0;         // number of runs
  std::string result;        // "OK" or the error text of the last run
  int id = -1;               // the scheduler entry; -1 when not scheduled
};

struct Task {
  std::string key;  // unique name used by the console operations
  std::string title;
  std::string description;
  std::string cron;  // the schedule text
  Params func;
  Record record;
};

// The task file.
struct Model {
  std::string version;  // carried, not used
  std::vector<Task> tasks;
};

}  // namespace morvane::crontab
