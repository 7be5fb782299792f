/*
 * Prepares the dictionary store in a fixed order: migrate its tables, seed them, then hand the
 * store to the core. Only a migration error reaches the caller.
 */
#include "cmd/server/dict_provider.h"

#include "internal/core/dict/seed.h"

namespace morvane::app {

void SeedDictionaries(dictdb::DB& store, const logger::Logger& log) {
  if (auto types = dict::SeedTypes()) {
    // Logged rather than returned, so the entries below are still tried when the types fail.
    if (auto st = store.CreateOrInitDictType(*types); !st) log.Error(st.error().text());
  }
  if (auto entries = dict::SeedDatas()) {
    if (auto st = store.CreateOrInitDictData(*entries); !st) log.Error(st.error().text());
  }
}

Result<std::shared_ptr<dict::Core>> NewDictCore(const version::Core& version,
                                                std::shared_ptr<orm::DB> db,
                                                const logger::Logger& log) {
  auto store = std::make_shared<dictdb::DB>(std::move(db));
  if (auto st = store->AutoMerge(version.IsMigrate()); !st) return Unexpected(st.error());
  // Has to precede the std::move below, which leaves `store` null.
  SeedDictionaries(*store, log);
  return std::make_shared<dict::Core>(std::move(store));
}

}  // namespace morvane::app
