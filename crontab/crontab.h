// Start-up of the scheduled-task engine: the program's wiring makes one engine, the providers
// register their task functions on it, and main calls Run once the application is wired.
//
// Thread-safety: Run is called once, on the start-up thread; the engine itself is thread-safe
// (engine.h).
#pragma once

#include <filesystem>

#include "crontab/engine.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"

namespace morvane::crontab {

// Loads the task file into `engine` ("crontab.toml" in `program_dir`, the program's folder,
// then "configs/crontab.toml" below it; an unreadable or undecodable file is passed over, with
// a warning on `log` when neither can be used) and runs it; logs "crontab started" with the
// number of tasks and of scheduled ones. Returns the first schedule that does not parse.
Status Run(Engine& engine, const logger::Logger& log, const std::filesystem::path& program_dir);

}  // namespace morvane::crontab
