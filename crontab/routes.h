// The console's task routes, mounted by the router in a group behind the bearer-token check.
#pragma once

#include "crontab/crontab.h"
#include "crontab/engine.h"
#include "pkg/web/engine.h"

namespace morvane::crontab {

// Adds GET "/crontab", POST "/crontab/reload", POST "/crontab/:key/exec", DELETE
// "/crontab/:key" and POST "/crontab/:key" to `group`, working on `engine`.
void RegisterAPI(web::RouterGroup& group, Engine& engine = Default());

}  // namespace morvane::crontab
