#include "internal/core/version/store/versiondb/versiondb.h"

#include "pkg/orm/query.h"
#include "pkg/orm/schema.h"
#include "pkg/orm/write.h"

namespace morvane::versiondb {

Status DB::AutoMigrate(bool migrate) {
  if (!migrate) return {};
  return orm::AutoMigrate<version::Version>(*db_);
}

Status DB::Add(version::Version& version) { return orm::Insert(*db_, version); }

Result<version::Version> DB::First() {
  version::Version newest;
  auto st = orm::Query<version::Version>(*db_).OrderBy("id", orm::Order::kDesc).First(newest);
  if (!st) return Unexpected(st.error());
  return newest;
}

}  // namespace morvane::versiondb
