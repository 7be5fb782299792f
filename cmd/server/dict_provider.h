// The provider of the dictionary core: table creation, the seeding of the built-in types and
// entries at every start, and the core over that store.
//
// Thread-safety: runs once on the start-up thread, before the HTTP server accepts requests.
#pragma once

#include <memory>

#include "internal/core/dict/core.h"
#include "internal/core/dict/store/dictdb/dictdb.h"
#include "internal/core/version/version.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/orm/db.h"

namespace morvane::app {

// Writes the built-in types, then the built-in entries, by first-or-create: rows an operator
// deleted come back, edited rows keep their edits, added rows stay. A built-in file that
// cannot be read or decoded is skipped; a seeding failure is logged at error level with its
// text. Never fails.
void SeedDictionaries(dictdb::DB& store, const logger::Logger& log);

// Creates or upgrades "dict_types" and "dict_datas" when the schema-version gate allows,
// seeds them (whatever the gate says) and builds the core over the store. The error is that
// of the table creation, which must stop start-up.
Result<std::shared_ptr<dict::Core>> NewDictCore(const version::Core& version,
                                                std::shared_ptr<orm::DB> db,
                                                const logger::Logger& log);

}  // namespace morvane::app
