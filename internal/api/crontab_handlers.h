// The console's task routes, mounted by the router in a group behind the bearer-token check,
// and the task operations they run as plain functions: each returns the status code and the
// JSON body of the reply.
//
//   GET    /crontab             ListTasks()        200 {"items": [...]} (indented)
//   POST   /crontab/:key/exec   ExecTask(key)      200 {"key": key} | 400 {"msg": error}
//   DELETE /crontab/:key        StopTask(key)      200 {"key": key} | 400 {"msg": error}
//   POST   /crontab/:key        StartTask(key)     200 {"key": key} | 400 {"msg": error}
//   POST   /crontab/reload      ReloadTasks()      200 {"msg": "ok"} | 400 {"msg": error}
//
// Thread-safety: as the engine's operations (crontab/engine.h); the routes hold the engine by
// reference and must not outlive it.
#pragma once

#include <string>
#include <string_view>

#include "crontab/engine.h"
#include "pkg/web/engine.h"

namespace morvane::api {

struct TaskReply {
  int status = 200;
  std::string body;  // JSON
};

TaskReply ListTasks(crontab::Engine& engine);
TaskReply ExecTask(std::string_view key, crontab::Engine& engine);
TaskReply StopTask(std::string_view key, crontab::Engine& engine);
TaskReply StartTask(std::string_view key, crontab::Engine& engine);
TaskReply ReloadTasks(crontab::Engine& engine);

// Adds the five routes above to `group`, working on `engine`.
void RegisterCrontabRoutes(web::RouterGroup& group, crontab::Engine& engine);

}  // namespace morvane::api
