// The provider of the schema-version gate, built first after the database is opened.
//
// Thread-safety: runs once on the start-up thread.
#pragma once

#include <memory>
#include <string_view>

#include "internal/core/version/version.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/orm/db.h"

namespace morvane::app {

// The schema version of this build and its remark.
inline constexpr std::string_view kSchemaVersion = "0.0.11";
inline constexpr std::string_view kSchemaRemark = "init";

// Builds the gate over the version store: decides for kSchemaVersion, creates or upgrades
// "versions" when migrating, then records {kSchemaVersion, kSchemaRemark} before any other
// table migrates. A failed record is logged ("RecordVersion" with "err") and start-up goes
// on; the error returned is that of the table creation, which must stop start-up.
Result<std::shared_ptr<version::Core>> NewVersion(std::shared_ptr<orm::DB> db,
                                                  const logger::Logger& log);

}  // namespace morvane::app
