/*
 * Wraps the database handle in a store and returns that store only if its migration step succeeds,
 * otherwise the step's error.
 */
#include "cmd/server/gat1400_store_provider.h"

namespace morvane::app {

Result<std::shared_ptr<gat1400db::DB>> NewGAT1400Store(const version::Core& version,
                                                       std::shared_ptr<orm::DB> db) {
  auto store = std::make_shared<gat1400db::DB>(std::move(db));
  if (auto st = store->AutoMigrate(version.IsMigrate()); !st) return Unexpected(st.error());
  return store;
}

}  // namespace morvane::app
