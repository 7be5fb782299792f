// The lower-platform store interface: the platforms' rows, the subscriptions and dispositions
// sent down to them and the notifications they sent up.
//
// The store holds no rules. Each operation is one query (or one transaction) and returns the
// database error unchanged; the operations of LowerPlatforms turn errors into the web kit's
// kinds. Paged finds count first (a count of 0 leaves `rows` untouched) and return the count
// of all matching rows; saving replaces every column of the row with the same `id`, or
// inserts it.
//
// Thread-safety: implementations are called from every request task at once and must be
// thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/core/gat1400/records/query.h"
#include "internal/core/gat1400/rows.h"
#include "internal/core/gat1400/store_conventions.h"
#include "pkg/errors/error.h"

namespace morvane::page {
struct Filter;
struct PagerFilter;
}  // namespace morvane::page

namespace morvane::gat1400 {

// What a guarded deletion of a lower platform found: the downward subscriptions and
// dispositions that name it and, when both counts are 0, the deleted row (empty when there
// was no row).
struct PlatformDeletion {
  int64_t subscribes = 0;
  int64_t dispositions = 0;
  SubPlatform deleted;
};

class PlatformStorer {
 public:
  using Filter = page::Filter;
  using PagerFilter = page::PagerFilter;

  virtual ~PlatformStorer() = default;

  // Inserts the row; an existing `id` fails with the duplicate-key error.
  virtual Status AddPlatform(const SubPlatform& row) = 0;
  // Sets name, password, realm, remote_port and description of the row with the record's id.
  virtual Status UpdatePlatform(const SubPlatform& row) = 0;
  // Lower platforms: id = ID, name LIKE %Name%, Status "online" (a keepalive within 300 s) or
  // "offline", Value (id = Value OR name LIKE %Value%). No order.
  virtual Result<int64_t> FindSubPlatform(std::vector<SubPlatform>& rows,
                                          const FindPlatformInput& in, const Filter& page) = 0;
  // The lower platform with this `id` or `user_name`; a missing row is the not-found error.
  virtual Result<SubPlatform> GetPlatformByID(std::string_view id) = 0;
  virtual Result<SubPlatform> GetPlatformByUserName(std::string_view user_name) = 0;
  // In one transaction: reads lower platform `id` into `row` (locking it where the database
  // can), calls `change` on it and saves the whole row. `change` must not call the store.
  virtual Status UpdatePlatformRestrictWithLock(
      SubPlatform& row, std::string_view id, const std::function<void(SubPlatform&)>& change) = 0;
  // In one transaction: locks the row of `id`, counts the downward subscriptions and
  // dispositions that name it and, only when both are 0, deletes the row and returns it.
  virtual Result<PlatformDeletion> DelPlatformIfUnused(std::string_view id) = 0;

  // Saves a downward subscription or disposition placed with lower platform `platform_id`, in
  // one transaction that first locks that platform's row: a platform deleted meanwhile fails
  // the save with the not-found error instead of leaving a row that blocks nothing. The row
  // is inserted, or replaces the stored row of its ID when that row has the same owner
  // (ownership.h); another owner's row is left as it is (Saved::kOtherOwner).
  virtual Result<Saved> SavePlatformSubscribe(std::string_view platform_id,
                                              const Subscribe& row) = 0;
  virtual Result<Saved> SavePlatformDisposition(std::string_view platform_id,
                                                const Disposition& row) = 0;
  // The subscription or disposition row with this `id`, received, uploaded or sent down;
  // nullopt when there is none.
  virtual Result<std::optional<Subscribe>> StoredSubscribe(std::string_view id) = 0;
  virtual Result<std::optional<Disposition>> StoredDisposition(std::string_view id) = 0;
  // The subscription `id` sent down (is_up false); a missing row is the not-found error.
  virtual Result<Subscribe> FindPlatformSubscribeByID(std::string_view id) = 0;
  // Deletes the subscription with the ID of `owner` only while it is owner's; returns the rows
  // deleted.
  virtual Result<int64_t> DelSubscribeOwned(const Subscribe& owner) = 0;
  // Subscriptions and dispositions sent down to lower platform PlatformID (form_id, is_up
  // false), in no order.
  virtual Result<int64_t> FindPlatformSubscribeByFormID(std::vector<Subscribe>& rows,
                                                        const FindPlatformSubscribeInput& in,
                                                        const PagerFilter& page) = 0;
  virtual Result<int64_t> FindPlatformDispositionsByID(std::vector<Disposition>& rows,
                                                       const FindPlatformSubscribeInput& in,
                                                       const PagerFilter& page) = 0;

  // Notifications received for subscription SubscribeID (every one when it is empty), newest
  // first; the one with this `id` (missing: the not-found error); its deletion.
  virtual Result<int64_t> FindSubscribeNotifications(std::vector<SubscribeNotification>& rows,
                                                     const FindPlatformNotifyInput& in,
                                                     const PagerFilter& page) = 0;
  virtual Result<SubscribeNotification> GetSubscribeNotificationByID(std::string_view id) = 0;
  virtual Status DelSubscribeNotificationByID(std::string_view id) = 0;
};

}  // namespace morvane::gat1400
