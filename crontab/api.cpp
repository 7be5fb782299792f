/*
 * Turns the engine's task operations into HTTP replies with JSON bodies. An operation that can
 * fail runs first, and its Status then picks between a 200 and a 400 that carries the error's
 * text; listing has no failure path.
 */
#include "crontab/api.h"

#include "crontab/task_json.h"
#include "pkg/json/escape.h"

namespace morvane::crontab::api {
namespace {

Reply Message(int status, std::string_view msg) {
  return {status, "{\"msg\":" + json::Quote(msg) + "}"};
}

Reply KeyOrError(const Status& status, std::string_view key) {
  if (!status) return Message(400, status.error().text());
  // Quote supplies the quotation marks as well as the escapes, so the key clean gives
  // {"key":"clean"}.
  return {200, "{\"key\":" + json::Quote(key) + "}"};
}

}  // namespace

Reply ListTasks(Engine& engine) { return {200, TaskListJSON(engine.Tasks())}; }

Reply ExecTask(std::string_view key, Engine& engine) { return KeyOrError(engine.Exec(key), key); }

Reply StopTask(std::string_view key, Engine& engine) { return KeyOrError(engine.Stop(key), key); }

Reply StartTask(std::string_view key, Engine& engine) { return KeyOrError(engine.Start(key), key); }

Reply ReloadTasks(Engine& engine) {
  if (auto status = engine.Reload(); !status) return Message(400, status.error().text());
  return Message(200, "ok");
}

}  // namespace morvane::crontab::api
