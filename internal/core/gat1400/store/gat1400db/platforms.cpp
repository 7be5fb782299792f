// Lower platforms and tollgates.
#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "internal/core/gat1400/store/gat1400db/row_ops.h"
#include "pkg/orm/like.h"

namespace morvane::gat1400db {
namespace {

// The bound pattern has to come from orm::LikeContains, which escapes wildcards with the backslash
// named here. The clause is spelled out because SQLite has no default escape character.
constexpr std::string_view kNameContains = "\"name\" LIKE ? ESCAPE '\\'";

}  // namespace

Status DB::AddPlatform(const SubPlatform& row) {
  // The insert works on a copy, so whatever it fills in or changes is not seen by the caller.
  SubPlatform copy = row;
  return orm::Insert(*db_, copy);
}

Result<SubPlatform> DB::GetPlatformByID(std::string_view id) {
  return internal::FirstByID<SubPlatform>(*db_, id);
}

Result<SubPlatform> DB::GetPlatformByUserName(std::string_view user_name) {
  SubPlatform row;
  auto st = orm::Query<SubPlatform>(*db_).Where("\"user_name\" = ?", user_name).First(row);
  if (!st) return Unexpected(st.error());
  return row;
}

Status DB::UpdatePlatform(const SubPlatform& row) {
  // The five columns are written even when the row holds empty values, so a caller must pass all
  // of them: a row without a password clears the stored one.
  auto n = orm::UpdateColumns(*db_, row, row.ID,
                              {"name", "password", "realm", "remote_port", "description"});
  if (!n) return Unexpected(n.error());
  return {};
}

// The row is picked by `id`, not by row.ID; `row` only supplies the values of the named columns.
Status DB::UpdatesPlatform(const SubPlatform& row, std::string_view id,
                           const std::vector<std::string>& columns) {
  auto n = orm::UpdateColumns(*db_, row, id, std::span<const std::string>(columns));
  if (!n) return Unexpected(n.error());
  return {};
}

Status DB::UpdatePlatformRestrictWithLock(SubPlatform& row, std::string_view id,
                                          const std::function<void(SubPlatform&)>& change) {
  return db_->Transaction([&](orm::Tx& tx) -> Status {
    // The lock is held until the transaction ends, so a second caller waits here and then reads
    // what the first one saved. Keep `change` short for that reason.
    auto st = orm::Query<SubPlatform>(tx).Where(internal::kWhereID, id).ForUpdate().First(row);
    if (!st) return st;
    change(row);
    // The whole row is written back, which loses nothing only because the lock has kept other
    // locked updates out since the read.
    return orm::Upsert(tx, row);
  });
}

// The online filter compares heartbeat_at, a local "2006-01-02 15:04:05" text, with the
// window's start written the same way, so that text order is time order. A platform that
// never sent a keepalive has an empty heartbeat_at and counts as offline.
Result<int64_t> DB::FindSubPlatform(std::vector<SubPlatform>& rows, const FindPlatformInput& in,
                                    const Filter& page) {
  orm::Query<SubPlatform> q(db_->reads());
  if (!in.ID.empty()) q.Where(internal::kWhereID, in.ID);
  if (!in.Name.empty()) q.Where(kNameContains, orm::LikeContains(in.Name));
  // With a 300 second window and the clock at 12:05:00, the start is 12:00:00: a keepalive of
  // 12:00:00 is online, one of 11:59:59 offline.
  const std::string window_start =
      timeutil::Time(clock_() - std::chrono::duration_cast<timeutil::Time::Clock::duration>(
                                    kPlatformOnlineWindow))
          .Format();
  // A status other than the two tested here adds no condition.
  if (in.Status == "online") q.Where("\"heartbeat_at\" >= ?", window_start);
  if (in.Status == "offline") q.Where("\"heartbeat_at\" < ?", window_start);
  if (!in.Value.empty()) {
    // The OR must stay one grouped condition when joined to the filters above; otherwise a name
    // match would get past the status filter.
    q.Where("\"id\" = ? OR \"name\" LIKE ? ESCAPE '\\'", in.Value, orm::LikeContains(in.Value));
  }
  return internal::GatPage(q, rows, page);
}

// When no row has the ID, the call still succeeds and `deleted` is left as the caller passed it.
Status DB::DelPlatformByID(SubPlatform& deleted, std::string_view id) {
  std::vector<SubPlatform> rows;
  auto st = orm::Query<SubPlatform>(*db_).Where(internal::kWhereID, id).DeleteReturning(rows);
  if (!st) return st;
  if (!rows.empty()) deleted = std::move(rows.front());
  return {};
}

Result<int64_t> DB::FindTollgates(std::vector<Tollgate>& rows, const FindTollgateInput& in,
                                  const Filter& page) {
  orm::Query<Tollgate> q(db_->reads());
  if (!in.Status.empty()) q.Where("\"status\" = ?", in.Status);
  q.OrderBy("created_at", orm::Order::kDesc);
  return internal::GatPage(q, rows, page);
}

}  // namespace morvane::gat1400db
