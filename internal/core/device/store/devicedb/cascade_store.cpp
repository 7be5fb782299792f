// The upper-platform rows of the device store.
#include "internal/core/device/store/devicedb/devicedb.h"
#include "internal/core/device/store/devicedb/locked_save.h"
#include "pkg/orm/query.h"
#include "pkg/orm/write.h"

namespace morvane::devicedb {

using device::Cascade;

Status DB::CreateCascades(Cascade& row) { return engine_.InsertOne(row); }

Status DB::DelCascade(Cascade& out, std::string_view id) {
  std::vector<Cascade> deleted;
  // Deleting and reading back in one statement leaves no gap in which another writer could change
  // the row.
  auto st = orm::Query<Cascade>(*db_).Where("\"id\" = ?", std::string(id)).DeleteReturning(deleted);
  if (!st) return st;
  // No match is still success, and `out` keeps its old content, so a caller can't tell from the
  // status alone.
  if (!deleted.empty()) out = std::move(deleted.front());
  return {};
}

Result<int64_t> DB::FindCascades(std::vector<Cascade>& out, const device::FindCascaderInput& in) {
  out.clear();
  return orm::Query<Cascade>(db_->reads())
      .OrderBy("created_at", orm::Order::kDesc)
      .CountAndFind(out, in.Limit(), in.Offset());
}

Result<std::vector<std::string>> DB::GetCascadeDeviceIDs(std::string_view id) {
  auto lists = orm::Query<Cascade>(*db_)
                   .Where("\"id\" = ?", std::string(id))
                   .Limit(1)
                   .Pluck<std::vector<std::string>>("device_ids");
  if (!lists) return Unexpected(lists.error());
  // An empty outer list means no such platform; a platform whose own device list is empty succeeds
  // with an empty vector.
  if (lists->empty()) return Unexpected(orm::ErrRecordNotFound());
  return std::move(lists->front());
}

Status DB::UpdateCascadeWithLock(Cascade& out, std::string_view id,
                                 const device::ChangeFunc<Cascade>& change) {
  // `change` edits `out` in place before the save, so after a failed save `out` may hold values
  // that were rolled back.
  return internal::LockedSave(*db_, out, id, change);
}

}  // namespace morvane::devicedb
