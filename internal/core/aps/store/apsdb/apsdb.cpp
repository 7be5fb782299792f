/*
 * Carries out the collection-system store's calls as ORM statements on one table. Queries go
 * through the handle's `reads()`, inserts and migration through the handle itself.
 */
#include "internal/core/aps/store/apsdb/apsdb.h"

#include "pkg/orm/query.h"
#include "pkg/orm/schema.h"
#include "pkg/orm/write.h"

namespace morvane::apsdb {

Status DB::AutoMigrate(bool migrate) {
  if (!migrate) return {};
  return orm::AutoMigrate<aps::APS>(*db_);
}

Status DB::Create(aps::APS& row) { return orm::Insert(*db_, row); }

Result<int64_t> DB::FindAPS(std::vector<aps::APS>& out, const aps::FindAPSInput& in) {
  orm::Query<aps::APS> q(db_->reads());
  // An empty ID adds no condition, so the page is taken from all rows.
  if (!in.ID.empty()) q.Where("\"id\" = ?", in.ID);
  out.clear();
  return q.OrderBy("created_at", orm::Order::kDesc)
      .CountAndFind(out, in.Filter.Limit(), in.Filter.Offset());
}

}  // namespace morvane::apsdb
