/*
 * Maps the console's HTTP routes onto the api functions: each handler passes the engine and, where
 * the path has one, the key, then sends the reply as JSON.
 */
#include "crontab/routes.h"

#include "crontab/api.h"

namespace morvane::crontab {
namespace {

void Send(web::Context& c, const api::Reply& reply) { c.JSON(reply.status, reply.body); }

}  // namespace

void RegisterAPI(web::RouterGroup& group, Engine& engine) {
  // The handlers run after this call returns, so they copy a pointer; the engine must outlive the
  // routes.
  Engine* e = &engine;
  group.GET("/crontab", [e](web::Context& c) { Send(c, api::ListTasks(*e)); });
  // The literal path wins over "/crontab/:key" in the route tree.
  group.POST("/crontab/reload", [e](web::Context& c) { Send(c, api::ReloadTasks(*e)); });
  group.POST("/crontab/:key/exec",
             [e](web::Context& c) { Send(c, api::ExecTask(c.Param("key"), *e)); });
  group.DELETE("/crontab/:key",
               [e](web::Context& c) { Send(c, api::StopTask(c.Param("key"), *e)); });
  group.POST("/crontab/:key",
             [e](web::Context& c) { Send(c, api::StartTask(c.Param("key"), *e)); });
}

}  // namespace morvane::crontab
