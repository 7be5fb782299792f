// The provider of the system area: the retention settings over the task engine and its task
// file, and the link status over the device core, the view library's tables and a counting
// store on the shared database.
//
// Thread-safety: runs once on the start-up thread; what it builds is thread-safe.
#pragma once

#include <memory>

#include "crontab/engine.h"
#include "internal/core/device/core.h"
#include "internal/core/gat1400/core.h"
#include "internal/core/system/link_status.h"
#include "internal/core/system/settings.h"
#include "pkg/orm/db.h"

namespace morvane::app {

// Settings that rewrite "configs/crontab.toml" below the program's folder, the file
// the engine reads last. `tasks` must outlive them.
std::shared_ptr<system::Settings> NewSettings(crontab::Engine& tasks);

// The link status: devices from the device core with their heartbeats from the view
// library's registry, upper platforms from the device core with their link entries, lower
// platforms from the view library's store with their registry heartbeats, and the counts
// from a store on `db`; its clock is the registry's. The cores must outlive it.
std::shared_ptr<system::LinkStatus> NewLinkStatus(std::shared_ptr<const device::Core> devices,
                                                  std::shared_ptr<const gat1400::Core> library,
                                                  std::shared_ptr<orm::DB> db);

}  // namespace morvane::app
