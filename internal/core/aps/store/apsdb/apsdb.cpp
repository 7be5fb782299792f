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
  orm::Query<aps::APS> q(*db_);
  if (!in.ID.empty()) q.Where("\"id\" = ?", in.ID);
  auto total = q.Count();
  if (!total) return Unexpected(total.error());
  if (*total <= 0) {
    out.clear();
    return 0;
  }
  auto st = q.OrderBy("created_at", orm::Order::kDesc)
                .Limit(in.Filter.Limit())
                .Offset(in.Filter.Offset())
                .Find(out);
  if (!st) return Unexpected(st.error());
  return *total;
}

}  // namespace morvane::apsdb
