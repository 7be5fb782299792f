#include "internal/core/device/store/devicedb/devicedb.h"

#include <unordered_set>

#include "internal/core/device/store/devicedb/locked_save.h"
#include "pkg/fn/split.h"
#include "pkg/orm/batch.h"
#include "pkg/orm/like.h"
#include "pkg/orm/query.h"
#include "pkg/orm/schema.h"
#include "pkg/orm/write.h"

namespace morvane::devicedb {
namespace {

using device::Device;

constexpr std::string_view kWhereID = "\"id\" = ?";
constexpr std::string_view kWhereIDOrName = "\"id\" = ? OR \"name\" LIKE ? ESCAPE '\\'";

// The devices an upper platform may see: those with a sharing row for it. Asked of each device
// in turn, so that a page is read in the order of created_at's index; a list of the shared
// IDs would be sorted whole first, and a platform may be shared every device there is.
constexpr std::string_view kSharedWith =
    "EXISTS (SELECT 1 FROM \"ape_share\" WHERE \"platform_id\" = ? AND \"ape_id\" = "
    "\"devices\".\"id\")";

// The filters of the device query: the upper platform's shared devices, or else the ID list
// when its first element is not empty; and the value as an exact ID or a fragment of the name.
orm::Query<Device> FindQuery(orm::Executor& exec, const device::FindInput& in) {
  orm::Query<Device> q(exec);
  if (!in.UpID.empty()) {
    q.Where(kSharedWith, in.UpID);
  } else if (auto ids = fn::Split(in.IDs, ','); !ids.front().empty()) {
    q.WhereIn("id", ids);
  }
  if (!in.Value.empty()) q.Where(kWhereIDOrName, in.Value, orm::LikeContains(in.Value));
  return q;
}

// Inserts one batch of new devices, leaving the rows whose ID is stored already as they are,
// and sets each row's result.
Status InsertNewDevices(orm::Executor& exec, std::span<const Device> rows,
                        std::span<Status> results) {
  orm::SqlBuilder b = orm::InsertRowsSql(rows);
  b.Append(" ON CONFLICT (\"id\") DO NOTHING RETURNING \"id\"");
  std::unordered_set<std::string> inserted;
  const orm::ColumnKind kinds[] = {orm::ColumnKind::kText};
  auto n = exec.Run(std::move(b).Build(std::source_location::current()), kinds,
                    [&](std::span<const orm::ColumnValue> row) {
                      inserted.insert(row[0].s);
                      return Status{};
                    });
  if (!n) return Unexpected(n.error());
  for (size_t i = 0; i < rows.size(); ++i) {
    if (inserted.contains(rows[i].ID)) {
      results[i] = {};
    } else {
      results[i] = Unexpected(orm::ErrDuplicatedKey());
    }
  }
  return {};
}

}  // namespace

Status DB::AutoMigrate(bool migrate) {
  if (!migrate) return {};
  return orm::AutoMigrate<Device, device::Cascade, device::APEShare>(*db_);
}

Status DB::Create(Device& row) { return engine_.InsertOne(row); }

std::vector<Status> DB::CreateMany(const std::vector<Device>& rows) {
  std::vector<Status> results(rows.size());
  const std::span<const Device> all(rows);
  (void)orm::ForEachBatch(rows.size(), [&](size_t begin, size_t count) {
    const auto out = std::span(results).subspan(begin, count);
    if (InsertNewDevices(*db_, all.subspan(begin, count), out)) return Status{};
    // The statement failed as a whole and wrote nothing: each row alone, for its own result.
    for (size_t i = 0; i < count; ++i) {
      if (auto st = InsertNewDevices(*db_, all.subspan(begin + i, 1), out.subspan(i, 1)); !st) {
        out[i] = st;
      }
    }
    return Status{};
  });
  return results;
}

Status DB::Delete(Device& out, std::string_view id) {
  std::vector<Device> deleted;
  auto st = orm::Query<Device>(*db_).Where(kWhereID, std::string(id)).DeleteReturning(deleted);
  if (!st) return st;
  if (!deleted.empty()) out = std::move(deleted.front());
  return {};
}

Result<int64_t> DB::Find(std::vector<Device>& out, const device::FindInput& in) {
  auto q = FindQuery(db_->reads(), in);
  out.clear();
  return q.OrderBy("created_at", orm::Order::kDesc)
      .CountAndFind(out, in.Filter.Limit(), in.Filter.Offset());
}

Status DB::FindAllDevices(std::vector<Device>& out) { return orm::Query<Device>(*db_).Find(out); }

Status DB::Get(Device& out, std::string_view id) {
  return orm::Query<Device>(*db_).Where(kWhereID, std::string(id)).First(out);
}

Result<int64_t> DB::GetDeviceCount() { return orm::Query<Device>(db_->reads()).Count(); }

Status DB::UpdatesWithLock(Device& out, std::string_view id,
                           const device::ChangeFunc<Device>& change) {
  return internal::LockedSave(*db_, out, id, change);
}

}  // namespace morvane::devicedb
