// The view-library store as the view library's provider builds it.
//
// Thread-safety: runs once on the start-up thread; the store it returns is thread-safe.
#pragma once

#include <memory>

#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "internal/core/version/version.h"
#include "pkg/errors/error.h"
#include "pkg/orm/db.h"

namespace morvane::app {

// Builds the store over the shared handle and, when the schema-version gate allows, creates
// or upgrades the view library's tables. The error is that of the table creation, which must
// stop start-up.
Result<std::shared_ptr<gat1400db::DB>> NewGAT1400Store(const version::Core& version,
                                                       std::shared_ptr<orm::DB> db);

}  // namespace morvane::app
