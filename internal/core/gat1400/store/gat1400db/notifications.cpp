// Notifications received from lower platforms, disposition alarms, and the records of the
// notifications this server sent.
#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "internal/core/gat1400/store/gat1400db/row_ops.h"
#include "pkg/orm/like.h"

namespace morvane::gat1400db {
namespace {

constexpr std::string_view kWhereUpID = "\"up_id\" = ?";

timeutil::Time Before(timeutil::Time now, gat1400::Storer::Duration age) {
  return timeutil::Time(now.time_point() -
                        std::chrono::duration_cast<timeutil::Time::Clock::duration>(age));
}

}  // namespace

Result<gat1400::Saved> DB::SaveSubscribeNotification(const SubscribeNotification& row) {
  return internal::SaveUpload(*uploads_, row);
}

Status DB::DelSubscribeNotificationByID(std::string_view id) {
  return internal::DeleteByID<SubscribeNotification>(*db_, id);
}
Status DB::DelDispositionNotification(std::string_view id) {
  return internal::DeleteByID<DispositionNotification>(*db_, id);
}

Result<SubscribeNotification> DB::GetSubscribeNotificationByID(std::string_view id) {
  return internal::FirstByID<SubscribeNotification>(*db_, id);
}

Result<int64_t> DB::FindSubscribeNotifications(std::vector<SubscribeNotification>& rows,
                                               const FindPlatformNotifyInput& in,
                                               const PagerFilter& page) {
  orm::Query<SubscribeNotification> q(*db_);
  if (!in.SubscribeID.empty()) q.Where("\"subscribe_id\" = ?", in.SubscribeID);
  q.OrderBy("created_at", orm::Order::kDesc);
  return internal::ManagementPage(q, rows, page);
}

Result<std::vector<SubscribeNotification>> DB::GetNotificationByCreatedAt(Duration age) {
  std::vector<SubscribeNotification> rows;
  auto st = orm::Query<SubscribeNotification>(*db_)
                .Where(internal::kWhereCreatedUpTo, Before(Now(), age))
                .Find(rows);
  if (!st) return Unexpected(st.error());
  return rows;
}

Status DB::AddNotificationRecord(NotificationRecord& record) { return orm::Insert(*db_, record); }

Status DB::AddNotificationRecords(std::vector<NotificationRecord>& records) {
  auto st = db_->Transaction([&](orm::Tx& tx) -> Status {
    for (auto& record : records) {
      if (auto added = orm::Insert(tx, record); !added) return added;
    }
    return {};
  });
  // Rolled back: the IDs written back name no stored row.
  if (!st) {
    for (auto& record : records) record.ID = 0;
  }
  return st;
}

Status DB::UpdateNotificationRecord(int64_t id, int64_t tries, std::string_view result) {
  NotificationRecord change;
  change.TryCount = tries;
  change.Result = std::string(result);
  auto n = orm::UpdateColumns(*db_, change, id, {"try_count", "result"});
  if (!n) return Unexpected(n.error());
  return {};
}

// up_id is matched even when empty, so a query without UpID lists the records that name no
// platform, never those of every platform.
Result<int64_t> DB::FindNotificationRecords(std::vector<NotificationRecord>& rows,
                                            const FindNotificationRecordInput& in,
                                            const Filter& page) {
  orm::Query<NotificationRecord> q(*db_);
  if (!in.DeviceID.empty()) q.Where(internal::kWhereDeviceID, in.DeviceID);
  if (!in.DeviceName.empty()) q.Where("\"device_name\" = ?", in.DeviceName);
  if (in.StartAt > 0 && in.EndAt > 0) {
    q.Where(internal::kWhereCreatedBetween, internal::FromUnix(in.StartAt),
            internal::FromUnix(in.EndAt));
  }
  if (!in.Value.empty()) {
    q.Where("\"device_id\" = ? OR \"device_name\" LIKE ? ESCAPE '\\'", in.Value,
            orm::LikeContains(in.Value));
  }
  if (!in.InfoIDs.empty()) q.Where("\"info_ids\" = ?", in.InfoIDs);
  q.Where(kWhereUpID, in.UpID).OrderBy("id", orm::Order::kDesc);
  return internal::GatPage(q, rows, page);
}

// The resend's page reader. Trigger times are 14-digit local times, so comparing them as
// text orders them as times; id breaks ties, so that (trigger_time, id) is a cursor that
// skips no record of a time shared across two pages. A failed count is returned as the error
// it is: the resend logs it and stops, where a count of 0 would end it silently.
Result<int64_t> DB::FindNotificationRecordsByErr(std::vector<NotificationRecord>& rows,
                                                 const FindNotificationRecordInput& in,
                                                 const Filter& page) {
  orm::Query<NotificationRecord> q(*db_);
  q.Where(kWhereUpID, in.UpID).Where("\"result\" <> ?", "OK");
  if (!in.Trigger_time.empty() && in.AfterID > 0) {
    q.Where("\"trigger_time\" > ? OR (\"trigger_time\" = ? AND \"id\" > ?)", in.Trigger_time,
            in.Trigger_time, in.AfterID);
  } else if (!in.Trigger_time.empty()) {
    q.Where("\"trigger_time\" > ?", in.Trigger_time);
  }
  q.OrderBy("trigger_time", orm::Order::kAsc).OrderBy("id", orm::Order::kAsc);
  return internal::GatPage(q, rows, page);
}

Status DB::DelNotificationRecords(Duration age) {
  auto n = orm::Query<NotificationRecord>(*db_)
               .Where(internal::kWhereCreatedUpTo, Before(Now(), age))
               .Delete();
  if (!n) return Unexpected(n.error());
  return {};
}

}  // namespace morvane::gat1400db
