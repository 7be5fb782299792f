// The console's task operations as plain functions, for the HTTP routes to call: each returns
// the status code and the JSON body of the reply.
//
//   GET    /crontab             ListTasks()        200 {"items": [...]} (indented)
//   POST   /crontab/:key/exec   ExecTask(key)      200 {"key": key} | 400 {"msg": error}
//   DELETE /crontab/:key        StopTask(key)      200 {"key": key} | 400 {"msg": error}
//   POST   /crontab/:key        StartTask(key)     200 {"key": key} | 400 {"msg": error}
//   POST   /crontab/reload      ReloadTasks()      200 {"msg": "ok"} | 400 {"msg": error}
//
// Thread-safety: as the engine's operations (engine.h).
#pragma once

#include <string>
#include <string_view>

#include "crontab/crontab.h"
#include "crontab/engine.h"

namespace morvane::crontab::api {

struct Reply {
  int status = 200;
  std::string body;  // JSON
};

Reply ListTasks(Engine& engine = Default());
Reply ExecTask(std::string_view key, Engine& engine = Default());
Reply StopTask(std::string_view key, Engine& engine = Default());
Reply StartTask(std::string_view key, Engine& engine = Default());
Reply ReloadTasks(Engine& engine = Default());

}  // namespace morvane::crontab::api
