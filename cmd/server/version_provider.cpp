/*
 * Decides at start-up whether the schema migrates and returns the core that later providers ask
 * for that decision.
 */
#include "cmd/server/version_provider.h"

#include "internal/core/version/store/versiondb/versiondb.h"

namespace morvane::app {

Result<std::shared_ptr<version::Core>> NewVersion(std::shared_ptr<orm::DB> db,
                                                  const logger::Logger& log) {
  auto store = std::make_shared<versiondb::DB>(std::move(db));
  auto core = std::make_shared<version::Core>(store);
  const bool migrate = core->IsAutoMigrate(kSchemaVersion, kSchemaRemark);
  if (auto st = store->AutoMigrate(migrate); !st) return Unexpected(st.error());
  if (migrate) {
    // Has to follow AutoMigrate, which prepares the table the record goes into. The core still
    // answers true to IsMigrate() afterwards, and later providers depend on that.
    if (auto st = core->RecordVersion(kSchemaVersion, kSchemaRemark); !st) {
      log.Error("RecordVersion", {{"err", st.error()}});
    }
  }
  return core;
}

}  // namespace morvane::app
