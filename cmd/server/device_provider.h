// The providers of the device core and the collection-system core, built after the
// schema-version gate.
//
// Thread-safety: run once on the start-up thread.
#pragma once

#include <memory>

#include "internal/core/aps/aps.h"
#include "internal/core/device/core.h"
#include "internal/core/version/version.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/orm/db.h"

namespace morvane::app {

// The device store creates or upgrades "devices", "cascades" and "ape_share" when the gate
// allows; the core holds that store (Core::storer(), which the import core and the digest
// secret lookup share). Fails with the database's error, which must stop start-up.
Result<std::shared_ptr<device::Core>> NewDeviceCore(const version::Core& version,
                                                    std::shared_ptr<orm::DB> db,
                                                    const logger::Logger& log);

// The same for "aps" and the collection-system core.
Result<std::shared_ptr<aps::Core>> NewAPSCore(const version::Core& version,
                                              std::shared_ptr<orm::DB> db,
                                              const logger::Logger& log);

}  // namespace morvane::app
