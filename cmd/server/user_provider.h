// The provider of the user core and the creation of the default administrator at start-up.
//
// Thread-safety: both run once on the start-up thread.
#pragma once

#include <memory>

#include "crontab/task.h"
#include "internal/config/config.h"
#include "internal/core/user/core.h"
#include "internal/core/version/version.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/orm/db.h"

namespace morvane::app {

// Creates or upgrades "users" and "vcodes" when the schema-version gate allows, builds the
// user core over that store with the login's captcha generator and the debug captcha answer
// of the configuration, and registers the task "CleanVcode" (deleting captchas older than the
// task's duration). The error is that of the table creation, which must stop start-up.
Result<std::shared_ptr<user::Core>> NewUserCore(const version::Core& version,
                                                std::shared_ptr<orm::DB> db,
                                                const logger::Logger& log,
                                                const config::Bootstrap& config,
                                                const crontab::Registrar& register_task);

// Creates the default administrator from default_user; fails with "init default user: <error>",
// which must stop start-up.
Status InitDefaultUser(user::Core& core, const config::Bootstrap& config);

}  // namespace morvane::app
