// The provider of the view-library Core: its store, the image store, the link client, the
// Core with its background loops, and the view library's scheduled tasks.
//
// Thread-safety: runs once on the start-up thread.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "crontab/task.h"
#include "internal/config/config.h"
#include "internal/core/gat1400/core.h"
#include "internal/core/version/version.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/orm/db.h"

namespace morvane::app {

// What the wiring runs at shut-down, after the HTTP server stopped.
using CleanupAction = std::function<void()>;

// Creates or upgrades the view library's tables when the schema-version gate allows, builds
// the image store over gat1400.prefix_dir (refusing an unsafe folder), a client with a
// 5-second time-out for the upper-platform link, and the Core (which starts its loops and
// logs to `log`). Then
// registers, in this order, "CleanNotificationRecords" (deletes notification records older
// than the task's duration), "ResetCollionCount" (recounts today's objects of every device;
// the duration is ignored), the retention tasks "CleanFace", "CleanPerson",
// "CleanMotorVehicle" and "CleanNoneMotorVehicle" (delete the objects of their kind older than
// the duration, with their files; always successful) and "CleanNotifications" (deletes
// received notifications, file and row, older than the duration); a clean-up duration of zero
// or less deletes nothing. The objects area logs through `log`. The clean-up action closes
// the Core. The error is that of the table creation, the image folder or the
// Core's start, each of which must stop start-up.
Result<std::pair<std::shared_ptr<gat1400::Core>, CleanupAction>> NewGAT1400Core(
    const version::Core& version, std::shared_ptr<orm::DB> db, const config::Bootstrap& config,
    const logger::Logger& log, const crontab::Registrar& register_task);

}  // namespace morvane::app
