// The provider of the user core and the creation of the default administrator at start-up.
//
// Thread-safety: both run once on the start-up thread.
#pragma once

#include <memory>

#include "crontab/task.h"
#include "internal/api/usecase.h"
#include "internal/config/config.h"
#include "internal/core/user/core.h"
#include "internal/core/version/version.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/orm/db.h"

namespace morvane::api {

// Adds a task function under a name (crontab::Register for the server).
using TaskRegistrar = std::function<void(const std::string& name, crontab::Handler handler)>;

// Creates or upgrades "users" and "vcodes" when the schema-version gate allows, builds the
// user core over that store with the login's captcha generator and the debug captcha answer
// of the configuration, and registers the task "CleanVcode" (deleting captchas older than the
// task's duration). The error is that of the table creation, which must stop start-up.
Result<std::shared_ptr<user::Core>> NewUserCore(const version::Core& version,
                                                std::shared_ptr<orm::DB> db,
                                                const logger::Logger& log,
                                                const config::Bootstrap& config,
                                                const TaskRegistrar& register_task);
Result<std::shared_ptr<user::Core>> NewUserCore(const version::Core& version,
                                                std::shared_ptr<orm::DB> db,
                                                const logger::Logger& log,
                                                const config::Bootstrap& config);

// Creates the default administrator from default_user; a failure stops the program with
// "init default user: <error>".
void InitDefaultUser(const Usecase& uc);

}  // namespace morvane::api
