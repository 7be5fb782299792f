// The federation store interface: subscriptions (received and sent down), received
// notifications, notification records and the device lists of upper platforms.
//
// Every operation follows the conventions and the thread-safety contract of
// store_conventions.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/gat1400/records/query.h"
#include "internal/core/gat1400/rows.h"
#include "internal/core/gat1400/store_conventions.h"
#include "pkg/errors/error.h"
#include "pkg/timeutil/time.h"

namespace morvane::gat1400 {

// What became of one post of a stored notification record.
struct NotificationOutcome {
  int64_t id = 0;            // the record
  int64_t failed_tries = 0;  // added to its try_count
  std::string result;        // "OK" or the last failure's text
  bool pending = false;      // it still waits for delivery
  std::string delivered_at;  // when the subscriber confirmed it; empty when it did not
};

class FederationStorer : public StoreTypes {
 public:
  virtual ~FederationStorer() = default;

  // Inserts the record; the database assigns its integer `id`, written back into `record`.
  virtual Status AddNotificationRecord(NotificationRecord& record) = 0;
  // Inserts the records (new ones, `id` 0) together, in one transaction where the store has
  // them, writing back each assigned `id`. On failure, exactly the records whose `id` is still
  // 0 were not stored. The default inserts them one by one and stops at the first failure.
  virtual Status AddNotificationRecords(std::vector<NotificationRecord>& records) {
    for (auto& record : records) {
      if (auto added = AddNotificationRecord(record); !added) return added;
    }
    return {};
  }

  // Deletes the subscription with the ID of `owner` only while it is owner's (ownership.h);
  // returns the rows deleted (0: none, or another owner's row, which stays).
  virtual Result<int64_t> DelSubscribeOwned(const Subscribe& owner) = 0;
  // Deletes the rows with `id` equal to `id`; no row is no error.
  virtual Status DelSubscribeNotificationByID(std::string_view id) = 0;

  // Deletes every notification record created at or before now minus `age`; returns how
  // many of them were still pending (never delivered).
  virtual Result<int64_t> DelNotificationRecords(Duration age) = 0;

  // Deletes every subscription received from upper platform `up_id` (form_id = up_id, is_up
  // true) and returns the IDs of the deleted rows.
  virtual Result<std::vector<std::string>> DelSubscribesByFormID(std::string_view up_id) = 0;

  // Every subscription row whose is_up equals `is_up`, newest first, without paging.
  virtual Result<std::vector<Subscribe>> FindAllSubscribes(bool is_up) = 0;

  // Notification records of up_id = UpID (applied also when empty), with the optional filters
  // device_id, device_name, info_ids, the created_at range and Value (device_id = Value OR
  // device_name LIKE %Value%). Order id descending.
  virtual Result<int64_t> FindNotificationRecords(std::vector<NotificationRecord>& rows,
                                                  const FindNotificationRecordInput& in,
                                                  const Filter& page) = 0;

  // The pending records of subscription `subscribe_id` whose id is above `after_id`, oldest
  // (lowest id) first, at most `limit`.
  virtual Result<std::vector<NotificationRecord>> FindPendingNotificationRecords(
      std::string_view subscribe_id, int64_t after_id, int64_t limit) = 0;

  // Subscriptions and dispositions sent down to lower platform PlatformID (form_id, is_up
  // false), in no order; and their counts.
  virtual Result<int64_t> FindPlatformDispositionsByID(std::vector<Disposition>& rows,
                                                       const FindPlatformSubscribeInput& in,
                                                       const PagerFilter& page) = 0;
  virtual Result<int64_t> FindPlatformSubscribeByFormID(std::vector<Subscribe>& rows,
                                                        const FindPlatformSubscribeInput& in,
                                                        const PagerFilter& page) = 0;
  virtual Result<int64_t> GetPlatformDispositionCount(std::string_view platform_id) = 0;
  virtual Result<int64_t> GetPlatformSubscribeCount(std::string_view platform_id) = 0;

  // The subscription `id`, received or sent down; a missing row is the not-found error.
  virtual Result<Subscribe> GetSubscribeByID(std::string_view id) = 0;

  // The subscription `id` sent down (is_up false); a missing row is the not-found error.
  virtual Result<Subscribe> FindPlatformSubscribeByID(std::string_view id) = 0;

  // Notifications received for subscription SubscribeID, newest first.
  virtual Result<int64_t> FindSubscribeNotifications(std::vector<SubscribeNotification>& rows,
                                                     const FindPlatformNotifyInput& in,
                                                     const PagerFilter& page) = 0;

  // Subscriptions received from upper platform UpID (form_id = UpID even when empty, is_up
  // true), newest first.
  virtual Result<int64_t> FindSubscribes(std::vector<Subscribe>& rows,
                                         const FindSubscribesInput& in, const Filter& page) = 0;

  // The device_ids column of upper platform `up_id`; a missing row is the not-found error.
  virtual Result<std::vector<std::string>> GetCascadeDeviceIDs(std::string_view up_id) = 0;

  // Received notifications created at or before now minus `age`, in no order.
  virtual Result<std::vector<SubscribeNotification>> GetNotificationByCreatedAt(Duration age) = 0;

  // The received notification `id`; a missing row is the not-found error.
  virtual Result<SubscribeNotification> GetSubscribeNotificationByID(std::string_view id) = 0;

  // Inserts the row, or replaces the stored row with its ID when that row has the same owner
  // (is_up and form_id, ownership.h); the row of another owner is left as it is
  // (Saved::kOtherOwner).
  virtual Result<Saved> SaveSubscribe(const Subscribe& row) = 0;
  // Inserts the row, or replaces the stored row with its ID when that row has the same
  // owner_id; the row of another owner is left as it is (Saved::kOtherOwner).
  virtual Result<Saved> SaveSubscribeNotification(const SubscribeNotification& row) = 0;

  // Writes each outcome into its record (result, pending and delivered_at set, try_count
  // raised by failed_tries), all together: one transaction where the store has them. A
  // record that no longer exists is skipped.
  virtual Status SettleNotificationRecords(const std::vector<NotificationOutcome>& outcomes) = 0;
};

}  // namespace morvane::gat1400
