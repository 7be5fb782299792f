// The provider of the device list's import and export core, built last, after the digest
// authenticator.
//
// Thread-safety: run once on the start-up thread.
#pragma once

#include <memory>

#include "internal/core/device/core.h"
#include "internal/core/deviceadmin/deviceadmin.h"
#include "internal/core/ioformat/core.h"
#include "internal/core/version/version.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/orm/db.h"

namespace morvane::app {

// The history store creates or upgrades "import_logs" when the gate allows; the core creates
// imported devices as a device created in the console is: through the device rules, into the
// view library's tables, announced as "DeviceList". Fails with the database's error,
// which must stop start-up.
Result<std::shared_ptr<ioformat::Core>> NewIOFormatCore(
    const version::Core& version, std::shared_ptr<orm::DB> db,
    std::shared_ptr<device::Core> devices, std::shared_ptr<const deviceadmin::Coordinator> admin,
    const logger::Logger& log);

}  // namespace morvane::app
