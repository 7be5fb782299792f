// The process-wide scheduled-task engine and the three calls the rest of the program makes:
// providers Register their task functions, start-up calls Run, and the console operations and
// the retention settings reach the same engine through Default().
//
// Thread-safety: Default() makes the engine exactly once, even when called from several
// threads at the same time; the engine itself is thread-safe (engine.h).
#pragma once

#include <string>

#include "crontab/engine.h"
#include "crontab/task.h"
#include "pkg/errors/error.h"

namespace morvane::crontab {

// The one engine of the process, made on first use and never destroyed.
Engine& Default();

// Adds a task function to the default engine. A name registered twice stops the program with
// "定时任务不允许重名函数".
void Register(const std::string& name, Handler handler);

// Loads the task file into the default engine ("crontab.toml" in the folder of the program's
// start path, then "configs/crontab.toml" below it; an unreadable or undecodable file is passed
// over, with a warning when neither can be used) and runs it; logs "crontab started" with the
// number of tasks and of scheduled ones. Returns the first schedule that does not parse.
Status Run();

}  // namespace morvane::crontab
