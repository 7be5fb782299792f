// Subscriptions and dispositions, received from above or sent down, and the device list of an
// upper platform that its subscriptions cover.
#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "internal/core/gat1400/store/gat1400db/row_ops.h"
#include "pkg/orm/model.h"

namespace morvane::gat1400db {
namespace {

constexpr std::string_view kWhereFormID = "\"form_id\" = ?";
constexpr std::string_view kWhereIsUp = "\"is_up\" = ?";

// The key of a subscription row alone: what a delete reads back of the rows it removed.
struct SubscribeKey {
  static constexpr std::string_view kTable = Subscribe::kTable;
#define MORVANE_SUBSCRIBE_KEY_FIELDS(F, E) F(std::string, ID, .Key("id").PrimaryKey())
  MORVANE_FIELDS(SubscribeKey, MORVANE_SUBSCRIBE_KEY_FIELDS)
#undef MORVANE_SUBSCRIBE_KEY_FIELDS
};

// The one column of the upper-platform table that the view library reads.
struct CascadeDeviceIDs {
  static constexpr std::string_view kTable = "cascades";
#define MORVANE_CASCADE_DEVICE_IDS_FIELDS(F, E) \
  F(std::string, ID, .Key("id").PrimaryKey())   \
  F(std::vector<std::string>, DeviceIDs, .Key("device_ids"))
  MORVANE_FIELDS(CascadeDeviceIDs, MORVANE_CASCADE_DEVICE_IDS_FIELDS)
#undef MORVANE_CASCADE_DEVICE_IDS_FIELDS
};

// Rows of table Row sent down to, or taken in from, lower platform `platform_id`.
template <orm::Tabler Row>
orm::Query<Row> OfLowerPlatform(orm::Executor& exec, std::string_view platform_id) {
  orm::Query<Row> q(exec);
  q.Where(kWhereFormID, platform_id).Where(kWhereIsUp, false);
  return q;
}

}  // namespace

Result<gat1400::Saved> DB::SaveSubscribe(const Subscribe& row) {
  return internal::SaveOwned(*db_, row);
}

Result<int64_t> DB::DelSubscribeOwned(const Subscribe& owner) {
  return internal::DeleteOwned(*db_, owner);
}

Result<std::vector<std::string>> DB::DelSubscribesByFormID(std::string_view up_id) {
  std::vector<SubscribeKey> deleted;
  auto st = orm::Query<SubscribeKey>(*db_)
                .Where(kWhereFormID, up_id)
                .Where(kWhereIsUp, true)
                .DeleteReturning(deleted);
  if (!st) return Unexpected(st.error());
  std::vector<std::string> ids;
  ids.reserve(deleted.size());
  for (auto& key : deleted) ids.push_back(std::move(key.ID));
  return ids;
}

Result<std::vector<Subscribe>> DB::FindAllSubscribes(bool is_up) {
  std::vector<Subscribe> rows;
  auto st = orm::Query<Subscribe>(*db_)
                .Where(kWhereIsUp, is_up)
                .OrderBy("created_at", orm::Order::kDesc)
                .Find(rows);
  if (!st) return Unexpected(st.error());
  return rows;
}

// The upper platform's ID is matched even when empty: an empty UpID lists the received
// subscriptions that name no platform, never those of every platform.
Result<int64_t> DB::FindSubscribes(std::vector<Subscribe>& rows, const FindSubscribesInput& in,
                                   const Filter& page) {
  orm::Query<Subscribe> q(db_->reads());
  q.Where(kWhereFormID, in.UpID).Where(kWhereIsUp, true).OrderBy("created_at", orm::Order::kDesc);
  return internal::GatPage(q, rows, page);
}

Result<int64_t> DB::FindPlatformSubscribeByFormID(std::vector<Subscribe>& rows,
                                                  const FindPlatformSubscribeInput& in,
                                                  const PagerFilter& page) {
  auto q = OfLowerPlatform<Subscribe>(db_->reads(), in.PlatformID);
  return internal::ManagementPage(q, rows, page);
}

Result<Subscribe> DB::FindPlatformSubscribeByID(std::string_view id) {
  Subscribe row;
  auto st =
      orm::Query<Subscribe>(*db_).Where(internal::kWhereID, id).Where(kWhereIsUp, false).First(row);
  if (!st) return Unexpected(st.error());
  return row;
}

Result<Subscribe> DB::GetSubscribeByID(std::string_view id) {
  return internal::FirstByID<Subscribe>(*db_, id);
}

Result<int64_t> DB::GetPlatformSubscribeCount(std::string_view platform_id) {
  return OfLowerPlatform<Subscribe>(*db_, platform_id).Count();
}

Result<int64_t> DB::FindPlatformDispositionsByID(std::vector<Disposition>& rows,
                                                 const FindPlatformSubscribeInput& in,
                                                 const PagerFilter& page) {
  auto q = OfLowerPlatform<Disposition>(db_->reads(), in.PlatformID);
  return internal::ManagementPage(q, rows, page);
}

Result<int64_t> DB::GetPlatformDispositionCount(std::string_view platform_id) {
  return OfLowerPlatform<Disposition>(*db_, platform_id).Count();
}

Result<std::vector<std::string>> DB::GetCascadeDeviceIDs(std::string_view up_id) {
  auto ids = orm::Query<CascadeDeviceIDs>(*db_)
                 .Where(internal::kWhereID, up_id)
                 .Limit(1)
                 .Pluck<std::vector<std::string>>("device_ids");
  if (!ids) return Unexpected(ids.error());
  if (ids->empty()) return Unexpected(orm::ErrRecordNotFound());
  return std::move(ids->front());
}

}  // namespace morvane::gat1400db
