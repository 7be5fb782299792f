// The sharing rows of the device store.
#include <unordered_set>

#include "internal/core/device/store/devicedb/devicedb.h"
#include "pkg/orm/batch.h"
#include "pkg/orm/columns.h"
#include "pkg/orm/query.h"
#include "pkg/orm/statement.h"

namespace morvane::devicedb {
namespace {

using device::APEShare;

// The rows of a sharing edit: one per listed device, in order, a repeated device once (one
// statement may not write a row twice).
std::vector<APEShare> ShareRows(const device::EditShareInfoInput& in) {
  std::vector<APEShare> rows;
  rows.reserve(in.Devices.size());
  std::unordered_set<std::string_view> listed;
  const timeutil::Time now = timeutil::Time::Now();
  for (const auto& ape_id : in.Devices) {
    if (!listed.insert(ape_id).second) continue;
    APEShare row;
    row.ID = device::ShareID(in.Platform, ape_id);
    row.CreatedAt = row.UpdatedAt = now;
    row.PlatformID = in.Platform;
    row.APEID = ape_id;
    row.Person = in.Person;
    row.Face = in.Face;
    row.MotorVehicle = in.MotorVehicle;
    row.NonMotorVehicle = in.NonMotorVehicle;
    rows.push_back(std::move(row));
  }
  return rows;
}

// INSERT INTO ape_share (every column) VALUES (...), ... ON CONFLICT (id) DO UPDATE SET
// every column but id and created_at RETURNING every column.
orm::SqlBuilder UpsertSharesSql(std::span<const APEShare> rows) {
  orm::SqlBuilder b = orm::InsertRowsSql(rows);
  b.Append(" ON CONFLICT (\"id\") DO UPDATE SET ");
  bool first = true;
  for (const auto& c : orm::Columns<APEShare>().list) {
    if (c.primary_key() || c.name == orm::kCreatedAtColumn) continue;
    b.Append(first ? "" : ", ").Ident(c.name).Append(" = excluded.").Ident(c.name);
    first = false;
  }
  b.Append(" RETURNING ").Append(orm::detail::ColumnList<APEShare>());
  return b;
}

// Runs a statement that reads sharing rows back (RETURNING) and gives them to `batch`.
Status RunReturningShares(orm::Executor& exec, orm::Statement stmt,
                          const device::BatchFunc<APEShare>& batch) {
  std::vector<APEShare> rows;
  auto n = exec.Run(std::move(stmt), orm::detail::ColumnKinds<APEShare>(),
                    [&](std::span<const orm::ColumnValue> r) {
                      rows.emplace_back();
                      return orm::detail::ReadRecord(r, rows.back());
                    });
  if (!n) return Unexpected(n.error());
  if (batch) batch(rows);
  return {};
}

// One batch of a platform's rows deleted: a statement of fixed size, however many rows the
// platform has.
constexpr std::string_view kDeletePlatformBatchSql =
    "DELETE FROM \"ape_share\" WHERE \"id\" IN (SELECT \"id\" FROM \"ape_share\" "
    "WHERE \"platform_id\" = ? LIMIT ?)";

// The sharing list: the platform's rows with their devices' names, oldest row first. The rows
// of one edit share their creation time; their IDs keep the pages apart.
constexpr std::string_view kFindShareByPlatformSql =
    "SELECT s.\"id\", s.\"platform_id\", s.\"ape_id\", s.\"person\", s.\"face\", "
    "s.\"motor_vehicle\", s.\"non_motor_vehicle\", COALESCE(d.\"name\", '') "
    "FROM \"ape_share\" s LEFT JOIN \"devices\" d ON d.\"id\" = s.\"ape_id\" "
    "WHERE s.\"platform_id\" = ? ORDER BY s.\"created_at\" ASC, s.\"id\" ASC LIMIT ? OFFSET ?";

}  // namespace

Status DB::EditAPEShare(const device::EditShareInfoInput& in,
                        const device::BatchFunc<APEShare>& written) {
  const auto rows = ShareRows(in);
  if (rows.empty()) return Unexpected("empty slice found");
  const std::span<const APEShare> all(rows);
  return orm::ForEachBatch(rows.size(), [&](size_t begin, size_t count) {
    return RunReturningShares(
        *db_, UpsertSharesSql(all.subspan(begin, count)).Build(std::source_location::current()),
        written);
  });
}

Status DB::DelShareByIDs(const std::vector<std::string>& ids,
                         const device::BatchFunc<APEShare>& deleted) {
  for (auto it = ids.begin(); it != ids.end();) {
    const auto end = it + std::min<std::ptrdiff_t>(ids.end() - it, orm::kMaxBatchRows);
    std::vector<APEShare> rows;
    auto st = orm::Query<APEShare>(*db_)
                  .WhereIn("id", std::vector<std::string>(it, end))
                  .DeleteReturning(rows);
    it = end;
    if (!st) return st;
    if (deleted) deleted(rows);
  }
  return {};
}

Status DB::DelShareByPlatformID(std::string_view platform_id) {
  const int64_t batch = orm::kMaxBatchRows;
  while (true) {
    orm::SqlBuilder b;
    auto st = b.AppendWithArgs(
        kDeletePlatformBatchSql,
        {orm::ColumnValue::Text(std::string(platform_id)), orm::ColumnValue::Int(batch)});
    if (!st) return st;
    auto n = db_->Run(std::move(b).Build(std::source_location::current()), {}, {});
    if (!n) return Unexpected(n.error());
    if (*n < batch) return {};
  }
}

Status DB::DelShareByDeviceID(std::string_view device_id) {
  auto n = orm::Query<APEShare>(*db_).Where("\"ape_id\" = ?", std::string(device_id)).Delete();
  if (!n) return Unexpected(n.error());
  return {};
}

Status DB::FindShareByPlatform(std::vector<device::FindShareOutput>& out,
                               const device::FindShareInput& in) {
  out.clear();
  orm::SqlBuilder b;
  auto st = b.AppendWithArgs(kFindShareByPlatformSql,
                             {orm::ToColumn(in.PlatformID), orm::ColumnValue::Int(in.Pager.Limit()),
                              orm::ColumnValue::Int(in.Pager.Offset())});
  if (!st) return st;
  auto n = db_->Run(std::move(b).Build(std::source_location::current()),
                    orm::detail::ColumnKinds<device::FindShareOutput>(),
                    [&](std::span<const orm::ColumnValue> r) {
                      out.emplace_back();
                      return orm::detail::ReadRecord(r, out.back());
                    });
  if (!n) return Unexpected(n.error());
  return {};
}

Status DB::FindAllShareList(std::vector<APEShare>& out) {
  return orm::Query<APEShare>(*db_).Find(out);
}

}  // namespace morvane::devicedb
