// The view library's store interface: every database operation of the view-library `Core`.
//
// The store holds no rules. Each operation is one query (or one transaction) and returns the
// database error unchanged; the Core turns errors into the web kit's kinds. Conventions of
// every operation:
//   - a text filter of a query input is applied only when the text is not empty, unless the
//     operation says otherwise; several filters are combined with AND;
//   - a paged find counts the matching rows first: a failed count returns the error, a count
//     of 0 returns 0 and leaves `rows` untouched; otherwise `rows` receives one page (the
//     standard's `Filter` or the console's `PagerFilter`) and the result is the count of all
//     matching rows;
//   - saving replaces every column of the row with the same `id`, or inserts it;
//   - every update also sets `updated_at` to the current time.
//
// Thread-safety: implementations are called from every request task, worker and scheduled
// task at once and must be thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/gat1400/records/query.h"
#include "internal/core/gat1400/rows.h"
#include "pkg/errors/error.h"
#include "pkg/meta/record.h"
#include "pkg/timeutil/time.h"

// Paging values; a store implementation includes their headers.
namespace morvane::page {
struct Filter;
struct PagerFilter;
}  // namespace morvane::page

namespace morvane::gat1400 {

// One line of the statistics: "tag" ("face", "person", "motor_vehicle",
// "non_motor_vehicle"), "title" (人脸, 人员, 机动车, 非机动车) and the count.
struct StatisticsItem {
#define MORVANE_STATISTICS_ITEM_FIELDS(F, E) \
  F(std::string, Tag, .Key("tag"))           \
  F(std::string, Title, .Key("title"))       \
  F(int64_t, Count, .Key("count"))
  MORVANE_FIELDS(StatisticsItem, MORVANE_STATISTICS_ITEM_FIELDS)
#undef MORVANE_STATISTICS_ITEM_FIELDS
};

// The four items in the order face, person, motor vehicle, non-motor vehicle, and their sum.
struct Statistics {
  std::vector<StatisticsItem> items;
  int64_t total = 0;
};

class Storer {
 public:
  using Filter = page::Filter;
  using PagerFilter = page::PagerFilter;
  using Duration = std::chrono::nanoseconds;

  virtual ~Storer() = default;

  // Inserts the record; the database assigns its integer `id`, written back into `record`.
  virtual Status AddNotificationRecord(NotificationRecord& record) = 0;
  // Inserts the row; an existing `id` fails with the duplicate-key error.
  virtual Status AddPlatform(const SubPlatform& row) = 0;

  // Deletes the rows with `id` equal to `id`; no row is no error.
  virtual Status DelDispositionNotification(std::string_view id) = 0;
  virtual Status DelFace(std::string_view id) = 0;
  virtual Status DelMotorVehicle(std::string_view id) = 0;
  virtual Status DelNonMotorVehicle(std::string_view id) = 0;
  virtual Status DelPerson(std::string_view id) = 0;
  virtual Status DelSubscribeByID(std::string_view id) = 0;
  virtual Status DelSubscribeNotificationByID(std::string_view id) = 0;

  // Deletes every notification record created at or before now minus `age`.
  virtual Status DelNotificationRecords(Duration age) = 0;
  // Deletes the lower platform `id` and reads the deleted row into `deleted`; no match leaves
  // `deleted` empty and is no error.
  virtual Status DelPlatformByID(SubPlatform& deleted, std::string_view id) = 0;
  // Deletes every subscription received from upper platform `up_id` (form_id = up_id, is_up
  // true) and returns the IDs of the deleted rows.
  virtual Result<std::vector<std::string>> DelSubscribesByFormID(std::string_view up_id) = 0;

  // Every subscription row whose is_up equals `is_up`, newest first, without paging.
  virtual Result<std::vector<Subscribe>> FindAllSubscribes(bool is_up) = 0;

  // Object queries: device_id = DeviceID, id = ID (motor vehicles also plate_no = PlateNo);
  // when StartAt and EndAt are both above 0, created_at between their local times, both
  // included. Newest first.
  virtual Result<int64_t> FindFaces(std::vector<Face>& rows, const FindFacesInput& in,
                                    const Filter& page) = 0;
  virtual Result<int64_t> FindPersons(std::vector<Person>& rows, const FindPersonsInput& in,
                                      const Filter& page) = 0;
  virtual Result<int64_t> FindMotorVehicles(std::vector<MotorVehicle>& rows,
                                            const FindMotorVehicleInput& in,
                                            const Filter& page) = 0;
  virtual Result<int64_t> FindNonMotorVehicles(std::vector<NonMotorVehicle>& rows,
                                               const FindNonMotorVehiclesInput& in,
                                               const Filter& page) = 0;

  // Every row created at or before `cutoff`, oldest first, without limit (the retention).
  virtual Result<std::vector<Face>> FindFacesByExpire(timeutil::Time cutoff) = 0;
  virtual Result<std::vector<Person>> FindPersonsByExpire(timeutil::Time cutoff) = 0;
  virtual Result<std::vector<MotorVehicle>> FindMotorVehiclesByExpire(timeutil::Time cutoff) = 0;
  virtual Result<std::vector<NonMotorVehicle>> FindNonMotorVehiclesByExpire(
      timeutil::Time cutoff) = 0;

  // Notification records of up_id = UpID (applied also when empty), with the optional filters
  // device_id, device_name, info_ids, the created_at range and Value (device_id = Value OR
  // device_name LIKE %Value%). Order id descending.
  virtual Result<int64_t> FindNotificationRecords(std::vector<NotificationRecord>& rows,
                                                  const FindNotificationRecordInput& in,
                                                  const Filter& page) = 0;
  // Records of up_id = UpID whose result is not "OK", with trigger_time after Trigger_time
  // when given (or equal to it with an id above AfterID, when AfterID is above 0). Order
  // trigger_time, then id, ascending. A failed count returns its error.
  virtual Result<int64_t> FindNotificationRecordsByErr(std::vector<NotificationRecord>& rows,
                                                       const FindNotificationRecordInput& in,
                                                       const Filter& page) = 0;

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
  // The subscription `id` sent down (is_up false); a missing row is the not-found error.
  virtual Result<Subscribe> FindPlatformSubscribeByID(std::string_view id) = 0;

  // Lower platforms: id = ID, name LIKE %Name%, Status "online" (a keepalive within 300 s) or
  // "offline", Value (id = Value OR name LIKE %Value%). No order.
  virtual Result<int64_t> FindSubPlatform(std::vector<SubPlatform>& rows,
                                          const FindPlatformInput& in, const Filter& page) = 0;
  // Notifications received for subscription SubscribeID, newest first.
  virtual Result<int64_t> FindSubscribeNotifications(std::vector<SubscribeNotification>& rows,
                                                     const FindPlatformNotifyInput& in,
                                                     const PagerFilter& page) = 0;
  // Subscriptions received from upper platform UpID (form_id = UpID even when empty, is_up
  // true), newest first.
  virtual Result<int64_t> FindSubscribes(std::vector<Subscribe>& rows,
                                         const FindSubscribesInput& in, const Filter& page) = 0;
  // Tollgates with status = Status, newest first.
  virtual Result<int64_t> FindTollgates(std::vector<Tollgate>& rows, const FindTollgateInput& in,
                                        const Filter& page) = 0;

  // The device_ids column of upper platform `up_id`; a missing row is the not-found error.
  virtual Result<std::vector<std::string>> GetCascadeDeviceIDs(std::string_view up_id) = 0;

  // The row with `id`; a missing row gives an empty row and no error.
  virtual Result<Face> GetFace(std::string_view id) = 0;
  virtual Result<Person> GetPerson(std::string_view id) = 0;
  virtual Result<MotorVehicle> GetMotorVehicle(std::string_view id) = 0;
  virtual Result<NonMotorVehicle> GetNonMotorVehicle(std::string_view id) = 0;

  // Received notifications created at or before now minus `age`, in no order.
  virtual Result<std::vector<SubscribeNotification>> GetNotificationByCreatedAt(Duration age) = 0;
  // The received notification `id`; a missing row is the not-found error.
  virtual Result<SubscribeNotification> GetSubscribeNotificationByID(std::string_view id) = 0;

  // The lower platform with this `id` or `user_name`; a missing row is the not-found error.
  virtual Result<SubPlatform> GetPlatformByID(std::string_view id) = 0;
  virtual Result<SubPlatform> GetPlatformByUserName(std::string_view user_name) = 0;

  // Counts faces, persons, motor and non-motor vehicles created between `start` and `end`
  // (both included), of `device_id` when it is not empty. The first failed count is returned.
  virtual Result<Statistics> GetStatistics(timeutil::Time start, timeutil::Time end,
                                           std::string_view device_id) = 0;

  virtual Status SaveDisposition(const Disposition& row) = 0;
  virtual Status SaveDispositionNotification(const DispositionNotification& row) = 0;
  virtual Status SaveFace(const Face& row) = 0;
  virtual Status SaveMotorVehicle(const MotorVehicle& row) = 0;
  virtual Status SaveNonMotorVehicle(const NonMotorVehicle& row) = 0;
  virtual Status SavePerson(const Person& row) = 0;
  virtual Status SaveScene(const Scene& row) = 0;
  virtual Status SaveSubscribe(const Subscribe& row) = 0;
  virtual Status SaveSubscribeNotification(const SubscribeNotification& row) = 0;
  virtual Status SaveThing(const Thing& row) = 0;

  // Sets try_count and result of the notification record `id`.
  virtual Status UpdateNotificationRecord(int64_t id, int64_t tries, std::string_view result) = 0;
  // Sets name, password, realm, remote_port and description of the row with the record's id.
  virtual Status UpdatePlatform(const SubPlatform& row) = 0;
  // Sets the named columns of lower platform `id` from `row`; names that are no column
  // ("register_at") are skipped.
  virtual Status UpdatesPlatform(const SubPlatform& row, std::string_view id,
                                 const std::vector<std::string>& columns) = 0;
  // In one transaction: reads lower platform `id` into `row` (locking it where the database
  // can), calls `change` on it and saves the whole row. `change` must not call the store.
  virtual Status UpdatePlatformRestrictWithLock(
      SubPlatform& row, std::string_view id, const std::function<void(SubPlatform&)>& change) = 0;
};

}  // namespace morvane::gat1400
