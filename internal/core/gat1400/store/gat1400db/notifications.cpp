// Notifications received from lower platforms, disposition alarms, and the records of the
// notifications this server sent.
#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "internal/core/gat1400/store/gat1400db/row_ops.h"
#include "pkg/orm/like.h"

namespace morvane::gat1400db {
namespace {

// Added to each record listing even when the caller gives no platform.
constexpr std::string_view kWhereUpID = "\"up_id\" = ?";
// The six placeholders are bound by position in SettleNotificationRecords: failed tries, result,
// pending, delivered_at, the time of the call, then the ID. try_count is raised inside the
// statement, so the old value need not be read first: outcomes of 1 and then 2 failed tries leave
// a new record at 3.
constexpr std::string_view kSettleRecord =
    "UPDATE \"notification_records\" SET \"try_count\" = \"try_count\" + ?, \"result\" = ?, "
    "\"pending\" = ?, \"delivered_at\" = ?, \"updated_at\" = ? WHERE \"id\" = ?";

// The age is cast to the clock's own tick before it is subtracted. At second 100, an age of 60
// seconds gives second 40.
timeutil::Time Before(timeutil::Time now, gat1400::Storer::Duration age) {
  return timeutil::Time(now.time_point() -
                        std::chrono::duration_cast<timeutil::Time::Clock::duration>(age));
}

}  // namespace

// Goes through uploads_, the group commit that the other uploads use, not straight to db_.
Result<gat1400::Saved> DB::SaveSubscribeNotification(const SubscribeNotification& row) {
  return internal::SaveUpload(*uploads_, row);
}

// Deleting an ID that has no row succeeds, so a repeated call is harmless.
Status DB::DelSubscribeNotificationByID(std::string_view id) {
  return internal::DeleteByID<SubscribeNotification>(*db_, id);
}
Status DB::DelDispositionNotification(std::string_view id) {
  return internal::DeleteByID<DispositionNotification>(*db_, id);
}

// A missing row is a record-not-found error here, unlike GetScene and its like, which return an
// empty row.
Result<SubscribeNotification> DB::GetSubscribeNotificationByID(std::string_view id) {
  return internal::FirstByID<SubscribeNotification>(*db_, id);
}

// An empty SubscribeID sets no filter and lists the notifications of all subscriptions. The result
// is the number of matches before paging, not the number of rows on the page.
Result<int64_t> DB::FindSubscribeNotifications(std::vector<SubscribeNotification>& rows,
                                               const FindPlatformNotifyInput& in,
                                               const PagerFilter& page) {
  orm::Query<SubscribeNotification> q(db_->reads());
  if (!in.SubscribeID.empty()) q.Where("\"subscribe_id\" = ?", in.SubscribeID);
  q.OrderBy("created_at", orm::Order::kDesc);
  return internal::ManagementPage(q, rows, page);
}

// Takes rows created at or before now less the age, the cut-off itself included. No order is asked
// for, so callers must not rely on one.
Result<std::vector<SubscribeNotification>> DB::GetNotificationByCreatedAt(Duration age) {
  std::vector<SubscribeNotification> rows;
  auto st = orm::Query<SubscribeNotification>(*db_)
                .Where(internal::kWhereCreatedUpTo, Before(Now(), age))
                .Find(rows);
  if (!st) return Unexpected(st.error());
  return rows;
}

// The generated ID is written back into the record, which is why it is not const.
Status DB::AddNotificationRecord(NotificationRecord& record) { return orm::Insert(*db_, record); }

Status DB::AddNotificationRecords(std::vector<NotificationRecord>& records) {
  auto st = db_->Transaction([&](orm::Tx& tx) -> Status {
    for (auto& record : records) {
      // The first failed insert ends the loop, and its error makes the transaction undo the
      // inserts before it.
      if (auto added = orm::Insert(tx, record); !added) return added;
    }
    return {};
  });
  // Rolled back: the IDs written back name no stored row.
  if (!st) {
    // Clears the ID of each record in the batch, including one that the caller had set before the
    // call.
    for (auto& record : records) record.ID = 0;
  }
  return st;
}

Status DB::SettleNotificationRecords(const std::vector<gat1400::NotificationOutcome>& outcomes) {
  if (outcomes.empty()) return {};
  // Read once, so that all the outcomes of one call carry the same updated_at.
  const timeutil::Time now = Now();
  return db_->Transaction([&](orm::Tx& tx) -> Status {
    for (const auto& o : outcomes) {
      orm::SqlBuilder b;
      auto st = b.AppendWithArgs(
          kSettleRecord,
          {orm::ColumnValue::Int(o.failed_tries), orm::ColumnValue::Text(o.result),
           orm::ColumnTraits<bool>::To(o.pending), orm::ColumnValue::Text(o.delivered_at),
           orm::ColumnTraits<timeutil::Time>::To(now), orm::ColumnValue::Int(o.id)});
      if (!st) return st;
      // The UPDATE returns no rows, so no column kinds or row reader are passed. Only an error
      // stops the batch: an ID that matches no record changes nothing, and the other outcomes are
      // still written.
      if (auto n = tx.Run(std::move(b).Build(std::source_location::current()), {}, {}); !n) {
        return Unexpected(n.error());
      }
    }
    return {};
  });
}

// up_id is matched even when empty, so a query without UpID lists the records that name no
// platform, never those of every platform.
Result<int64_t> DB::FindNotificationRecords(std::vector<NotificationRecord>& rows,
                                            const FindNotificationRecordInput& in,
                                            const Filter& page) {
  orm::Query<NotificationRecord> q(db_->reads());
  if (!in.DeviceID.empty()) q.Where(internal::kWhereDeviceID, in.DeviceID);
  if (!in.DeviceName.empty()) q.Where("\"device_name\" = ?", in.DeviceName);
  // Both ends must be set; with just one of them the range is ignored. The end is widened to
  // include its whole second.
  if (in.StartAt > 0 && in.EndAt > 0) {
    q.Where(internal::kWhereCreatedBetween, internal::FromUnix(in.StartAt),
            internal::UntilEndOf(in.EndAt));
  }
  if (!in.Value.empty()) {
    // The two halves count as one condition, so the range and the platform still apply to a row
    // that matches by device. LikeContains escapes the wildcards with the backslash named in
    // ESCAPE, so a value of "_" finds names that hold an underscore, not all names.
    q.Where("\"device_id\" = ? OR \"device_name\" LIKE ? ESCAPE '\\'", in.Value,
            orm::LikeContains(in.Value));
  }
  if (!in.InfoIDs.empty()) q.Where("\"info_ids\" = ?", in.InfoIDs);
  q.Where(kWhereUpID, in.UpID).OrderBy("id", orm::Order::kDesc);
  return internal::GatPage(q, rows, page);
}

// The index on (subscribe_id, pending, id) holds exactly the rows read, in their order, so a
// read costs its page whatever the number of delivered records.
Result<std::vector<NotificationRecord>> DB::FindPendingNotificationRecords(
    std::string_view subscribe_id, int64_t after_id, int64_t limit) {
  // after_id is exclusive: start with 0, then pass the last ID of the page before. The read uses
  // db_ itself, not db_->reads() as the listings do.
  std::vector<NotificationRecord> rows;
  auto st = orm::Query<NotificationRecord>(*db_)
                .Where("\"subscribe_id\" = ?", std::string(subscribe_id))
                .Where("\"pending\" = ?", true)
                .Where("\"id\" > ?", after_id)
                .OrderBy("id", orm::Order::kAsc)
                .Limit(limit)
                .Find(rows);
  if (!st) return Unexpected(st.error());
  return rows;
}

// The pending records go first, so that their number is what was deleted.
Result<int64_t> DB::DelNotificationRecords(Duration age) {
  // Both deletes share this one cut-off. With a later one for the second delete, a pending record
  // that came of age in between would be deleted without being counted.
  const timeutil::Time cutoff = Before(Now(), age);
  auto pending = orm::Query<NotificationRecord>(*db_)
                     .Where(internal::kWhereCreatedUpTo, cutoff)
                     .Where("\"pending\" = ?", true)
                     .Delete();
  if (!pending) return Unexpected(pending.error());
  auto n = orm::Query<NotificationRecord>(*db_).Where(internal::kWhereCreatedUpTo, cutoff).Delete();
  if (!n) return Unexpected(n.error());
  return *pending;
}

}  // namespace morvane::gat1400db
