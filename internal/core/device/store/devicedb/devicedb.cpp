#include "internal/core/device/store/devicedb/devicedb.h"

#include "internal/core/device/store/devicedb/locked_save.h"
#include "pkg/fn/split.h"
#include "pkg/orm/like.h"
#include "pkg/orm/query.h"
#include "pkg/orm/schema.h"
#include "pkg/orm/write.h"

namespace morvane::devicedb {
namespace {

using device::Device;

constexpr std::string_view kWhereID = "\"id\" = ?";
constexpr std::string_view kWhereIDOrName = "\"id\" = ? OR \"name\" LIKE ? ESCAPE '\\'";

// The filters of the device query: the ID list when its first element is not empty, and
// the value as an exact ID or a fragment of the name.
orm::Query<Device> FindQuery(orm::Executor& exec, const device::FindInput& in) {
  orm::Query<Device> q(exec);
  auto ids = fn::Split(in.IDs, ',');
  if (!ids.front().empty()) q.WhereIn("id", ids);
  if (!in.Value.empty()) q.Where(kWhereIDOrName, in.Value, orm::LikeContains(in.Value));
  return q;
}

}  // namespace

Status DB::AutoMigrate(bool migrate) {
  if (!migrate) return {};
  return orm::AutoMigrate<Device, device::Cascade, device::APEShare>(*db_);
}

Status DB::Create(Device& row) { return engine_.InsertOne(row); }

Status DB::Delete(Device& out, std::string_view id) {
  std::vector<Device> deleted;
  auto st = orm::Query<Device>(*db_).Where(kWhereID, std::string(id)).DeleteReturning(deleted);
  if (!st) return st;
  if (!deleted.empty()) out = std::move(deleted.front());
  return {};
}

Result<int64_t> DB::Find(std::vector<Device>& out, const device::FindInput& in) {
  auto q = FindQuery(*db_, in);
  out.clear();
  return q.OrderBy("created_at", orm::Order::kDesc)
      .CountAndFind(out, in.Filter.Limit(), in.Filter.Offset());
}

Status DB::FindAllDevices(std::vector<Device>& out) { return orm::Query<Device>(*db_).Find(out); }

Status DB::Get(Device& out, std::string_view id) {
  return orm::Query<Device>(*db_).Where(kWhereID, std::string(id)).First(out);
}

Result<int64_t> DB::GetDeviceCount() { return orm::Query<Device>(*db_).Count(); }

Status DB::UpdatesWithLock(Device& out, std::string_view id,
                           const device::ChangeFunc<Device>& change) {
  return internal::LockedSave(*db_, out, id, change);
}

}  // namespace morvane::devicedb
