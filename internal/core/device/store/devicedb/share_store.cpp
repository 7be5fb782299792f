// The sharing rows of the device store.
#include <algorithm>

#include "internal/core/device/store/devicedb/devicedb.h"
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
  const timeutil::Time now = timeutil::Time::Now();
  for (const auto& ape_id : in.Devices) {
    APEShare row;
    row.ID = device::ShareID(in.Platform, ape_id);
    if (std::any_of(rows.begin(), rows.end(), [&](const APEShare& r) { return r.ID == row.ID; })) {
      continue;
    }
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
orm::SqlBuilder UpsertSharesSql(const std::vector<APEShare>& rows) {
  const auto& cols = orm::Columns<APEShare>().list;
  orm::SqlBuilder b;
  b.Append("INSERT INTO ").Ident(APEShare::kTable).Append(" (");
  for (size_t i = 0; i < cols.size(); ++i) b.Append(i ? ", " : "").Ident(cols[i].name);
  b.Append(") VALUES ");
  for (size_t r = 0; r < rows.size(); ++r) {
    b.Append(r ? ", (" : "(");
    for (size_t i = 0; i < cols.size(); ++i) b.Append(i ? ", " : "").Param(cols[i].get(rows[r]));
    b.Append(")");
  }
  b.Append(" ON CONFLICT (\"id\") DO UPDATE SET ");
  bool first = true;
  for (const auto& c : cols) {
    if (c.primary_key() || c.name == orm::kCreatedAtColumn) continue;
    b.Append(first ? "" : ", ").Ident(c.name).Append(" = excluded.").Ident(c.name);
    first = false;
  }
  b.Append(" RETURNING ").Append(orm::detail::ColumnList<APEShare>());
  return b;
}

// The sharing list: the platform's rows with their devices' names, oldest row first.
constexpr std::string_view kFindShareByPlatformSql =
    "SELECT s.\"id\", s.\"platform_id\", s.\"ape_id\", s.\"person\", s.\"face\", "
    "s.\"motor_vehicle\", s.\"non_motor_vehicle\", COALESCE(d.\"name\", '') "
    "FROM \"ape_share\" s LEFT JOIN \"devices\" d ON d.\"id\" = s.\"ape_id\" "
    "WHERE s.\"platform_id\" = ? ORDER BY s.\"created_at\" ASC LIMIT ? OFFSET ?";

}  // namespace

Result<std::vector<APEShare>> DB::EditAPEShare(const device::EditShareInfoInput& in) {
  const auto rows = ShareRows(in);
  if (rows.empty()) return Unexpected("empty slice found");
  std::vector<APEShare> written;
  auto n = db_->Run(std::move(UpsertSharesSql(rows)).Build(std::source_location::current()),
                    orm::detail::ColumnKinds<APEShare>(), [&](std::span<const orm::ColumnValue> r) {
                      written.emplace_back();
                      return orm::detail::ReadRecord(r, written.back());
                    });
  if (!n) return Unexpected(n.error());
  return written;
}

Status DB::DelShareByIDs(std::vector<APEShare>& out, const std::vector<std::string>& ids) {
  return orm::Query<APEShare>(*db_).WhereIn("id", ids).DeleteReturning(out);
}

Status DB::DelShareByPlatformID(std::string_view platform_id) {
  auto n =
      orm::Query<APEShare>(*db_).Where("\"platform_id\" = ?", std::string(platform_id)).Delete();
  if (!n) return Unexpected(n.error());
  return {};
}

Status DB::DelShareByDeviceID(std::string_view device_id) {
  auto n = orm::Query<APEShare>(*db_).Where("\"ape_id\" = ?", std::string(device_id)).Delete();
  if (!n) return Unexpected(n.error());
  return {};
}

Result<std::vector<std::string>> DB::FindDeviceIDsByShare(std::string_view platform_id) {
  return orm::Query<APEShare>(*db_)
      .Where("\"platform_id\" = ?", std::string(platform_id))
      .Pluck<std::string>("ape_id");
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
