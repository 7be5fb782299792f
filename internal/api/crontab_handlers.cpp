/*
 * Runs operations on the task engine and turns their outcome into a status code and finished JSON
 * text, which Send then writes to the request's context. The operations take an engine and no web
 * context, so they can be called directly without a server.
 */
#include "internal/api/crontab_handlers.h"

#include "crontab/task_json.h"
#include "pkg/json/escape.h"

namespace morvane::api {
namespace {

// Quoting matters because error texts can contain quotes themselves, as in bad cron schedule
// "every hour", and would otherwise break the JSON.
TaskReply Message(int status, std::string_view msg) {
  return {status, "{\"msg\":" + json::Quote(msg) + "}"};
}

TaskReply KeyOrError(const Status& status, std::string_view key) {
  if (!status) return Message(400, status.error().text());
  return {200, "{\"key\":" + json::Quote(key) + "}"};
}

void Send(web::Context& c, const TaskReply& reply) { c.JSON(reply.status, reply.body); }

}  // namespace

TaskReply ListTasks(crontab::Engine& engine) {
  return {200, crontab::TaskListJSON(engine.Tasks())};
}

TaskReply ExecTask(std::string_view key, crontab::Engine& engine) {
  return KeyOrError(engine.Exec(key), key);
}

TaskReply StopTask(std::string_view key, crontab::Engine& engine) {
  return KeyOrError(engine.Stop(key), key);
}

TaskReply StartTask(std::string_view key, crontab::Engine& engine) {
  return KeyOrError(engine.Start(key), key);
}

TaskReply ReloadTasks(crontab::Engine& engine) {
  if (auto status = engine.Reload(); !status) return Message(400, status.error().text());
  return Message(200, "ok");
}

void RegisterCrontabRoutes(web::RouterGroup& group, crontab::Engine& engine) {
  // The lambdas copy this pointer, so they depend on the engine's lifetime and not on this
  // function's parameter.
  crontab::Engine* e = &engine;
  group.GET("/crontab", [e](web::Context& c) { Send(c, ListTasks(*e)); });
  // The literal path wins over "/crontab/:key" in the route tree.
  group.POST("/crontab/reload", [e](web::Context& c) { Send(c, ReloadTasks(*e)); });
  group.POST("/crontab/:key/exec", [e](web::Context& c) { Send(c, ExecTask(c.Param("key"), *e)); });
  group.DELETE("/crontab/:key", [e](web::Context& c) { Send(c, StopTask(c.Param("key"), *e)); });
  group.POST("/crontab/:key", [e](web::Context& c) { Send(c, StartTask(c.Param("key"), *e)); });
}

}  // namespace morvane::api
