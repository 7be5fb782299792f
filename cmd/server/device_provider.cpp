/*
 * Builds two cores by the same steps: wrap the shared database handle in a store, let the store
 * migrate as the version gate decided, then move the store into the core. The gate's decision is
 * only read here through IsMigrate(), so it has to be made before either function runs.
 */
#include "cmd/server/device_provider.h"

#include "internal/core/aps/store/apsdb/apsdb.h"
#include "internal/core/device/store/devicedb/devicedb.h"

namespace morvane::app {

Result<std::shared_ptr<device::Core>> NewDeviceCore(const version::Core& version,
                                                    std::shared_ptr<orm::DB> db,
                                                    const logger::Logger& log) {
  auto store = std::make_shared<devicedb::DB>(std::move(db));
  // Returning here means no core is ever built over a store whose migration failed.
  if (auto st = store->AutoMigrate(version.IsMigrate()); !st) return Unexpected(st.error());
  return std::make_shared<device::Core>(std::move(store), log);
}

Result<std::shared_ptr<aps::Core>> NewAPSCore(const version::Core& version,
                                              std::shared_ptr<orm::DB> db,
                                              const logger::Logger& log) {
  auto store = std::make_shared<apsdb::DB>(std::move(db));
  if (auto st = store->AutoMigrate(version.IsMigrate()); !st) return Unexpected(st.error());
  return std::make_shared<aps::Core>(std::move(store), log);
}

}  // namespace morvane::app
