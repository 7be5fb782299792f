#include "crontab/crontab.h"

#include <algorithm>

#include "crontab/task_file.h"

namespace morvane::crontab {

Status Run(Engine& engine, const logger::Logger& log, const std::filesystem::path& program_dir) {
  engine.SetTaskFiles(TaskFileLocations(program_dir));
  // Without a task file nothing is scheduled; start-up goes on, but say so.
  if (auto loaded = engine.Load(); !loaded) {
    log.Warn("no task file loaded", {{"err", loaded.error()}});
  }
  if (auto status = engine.Run(); !status) return status;
  const auto tasks = engine.Tasks();
  const auto scheduled =
      std::count_if(tasks.begin(), tasks.end(), [](const Task& t) { return t.record.id > 0; });
  log.Info("crontab started", {{"tasks", tasks.size()}, {"scheduled", scheduled}});
  return {};
}

}  // namespace morvane::crontab
