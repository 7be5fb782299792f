// The JSON form of tasks in the console's task list.
//
// A task is {"key", "title", "description", "cron", "Record": {"last_time_at", "next_time_at",
// "count", "result", "id"}}; its function is not shown.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <vector>

#include "crontab/task.h"

namespace morvane::crontab {

// {"items": [tasks]} indented with four blanks a level, members on lines of their own.
std::string TaskListJSON(const std::vector<Task>& tasks);

}  // namespace morvane::crontab
