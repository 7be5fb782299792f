#include "crontab/crontab.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "crontab/task_file.h"
#include "pkg/logger/logger.h"

namespace morvane::crontab {

Engine& Default() {
  static Engine* const engine = new Engine();  // outlives every task thread
  return *engine;
}

void Register(const std::string& name, Handler handler) {
  if (auto status = Default().Register(name, std::move(handler)); !status) {
    const std::string& text = status.error().text();
    logger::Default().Error(text, {{"name", name}});
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(1);
  }
}

Status Run() {
  Engine& engine = Default();
  engine.SetTaskFiles(TaskFileLocations(StartFolder()));
  // Without a task file nothing is scheduled; start-up goes on, but say so.
  if (auto loaded = engine.Load(); !loaded) {
    logger::Default().Warn("no task file loaded", {{"err", loaded.error()}});
  }
  if (auto status = engine.Run(); !status) return status;
  const auto tasks = engine.Tasks();
  const auto scheduled =
      std::count_if(tasks.begin(), tasks.end(), [](const Task& t) { return t.record.id > 0; });
  logger::Default().Info("crontab started", {{"tasks", tasks.size()}, {"scheduled", scheduled}});
  return {};
}

}  // namespace morvane::crontab
