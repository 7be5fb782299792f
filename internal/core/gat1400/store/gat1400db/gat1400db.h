// The view library's database store: the fifteen view-library tables and one column of the
// upper-platform table "cascades".
//
// What senders upload (objects, dispositions, alarms, received notifications) is saved through
// a group commit (on SQLite one writer commits the rows that arrive together in one
// transaction), and replaces a stored row only when it has the same owner. Each other operation is
// one statement (or, for the locked restriction update, one transaction) through the shared
// database handle, and returns the database's error unchanged; the store keeps no rules and no
// state besides the handle and its clock. Text fragments of LIKE filters match literally ("%" and
// "_" in them are escaped). Times given as Unix seconds are the instants they name, and the end
// of a window includes its whole second; the layer compares them with `created_at` in its stored
// form.
//
// The lists and counts that the console and upper platforms read run on the handle's read
// connections (orm::DB::reads), so that on SQLite they never hold the one connection that
// uploads are written through.
//
// Thread-safety: thread-safe; the handle serialises statements where the database needs it
// (one writing connection on SQLite).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/gat1400/store/gat1400db/kind_table.h"
#include "internal/core/gat1400/storer.h"
#include "pkg/orm/db.h"
#include "pkg/orm/group_commit.h"

namespace morvane::gat1400db {

using gat1400::Disposition;
using gat1400::DispositionNotification;
using gat1400::Face;
using gat1400::FindFacesInput;
using gat1400::FindMotorVehicleInput;
using gat1400::FindNonMotorVehiclesInput;
using gat1400::FindNotificationRecordInput;
using gat1400::FindPersonsInput;
using gat1400::FindPlatformInput;
using gat1400::FindPlatformNotifyInput;
using gat1400::FindPlatformSubscribeInput;
using gat1400::FindSubscribesInput;
using gat1400::FindTollgateInput;
using gat1400::MotorVehicle;
using gat1400::NonMotorVehicle;
using gat1400::NotificationRecord;
using gat1400::Person;
using gat1400::Scene;
using gat1400::Statistics;
using gat1400::SubPlatform;
using gat1400::Subscribe;
using gat1400::SubscribeNotification;
using gat1400::Thing;
using gat1400::Tollgate;

// The time source of the rules that look back from now (the online filter of lower
// platforms, the age of notification rows).
using Clock = std::function<std::chrono::system_clock::time_point()>;

// A lower platform counts as online in FindSubPlatform while its last keepalive is at most
// this old.
inline constexpr std::chrono::seconds kPlatformOnlineWindow{300};

class DB final : public gat1400::Storer {
 public:
  explicit DB(std::shared_ptr<orm::DB> db, Clock clock = {});

  // When migrate is true, creates the fifteen tables in their order, or adds the columns and
  // indexes that existing ones lack, then gives the rows stored before owners were recorded
  // their device_id as owner; when false, does nothing. Records stored before they had a
  // pending flag become pending when their result is not "OK", so that what was waiting for
  // a resend is still delivered. Returns the first error.
  Status AutoMigrate(bool migrate);

  Status AddNotificationRecord(NotificationRecord& record) override;
  Status AddNotificationRecords(std::vector<NotificationRecord>& records) override;
  Status AddPlatform(const SubPlatform& row) override;

  Status DelDispositionNotification(std::string_view id) override;
  Status DropNamed(std::set<std::string>& names, timeutil::Time since) override;
  Result<int64_t> DelSubscribeOwned(const Subscribe& owner) override;
  Status DelSubscribeNotificationByID(std::string_view id) override;
  Result<int64_t> DelNotificationRecords(Duration age) override;
  Status DelPlatformByID(SubPlatform& deleted, std::string_view id) override;
  Result<std::vector<std::string>> DelSubscribesByFormID(std::string_view up_id) override;

  Result<std::vector<Subscribe>> FindAllSubscribes(bool is_up) override;

  Result<int64_t> FindNotificationRecords(std::vector<NotificationRecord>& rows,
                                          const FindNotificationRecordInput& in,
                                          const Filter& page) override;
  Result<std::vector<NotificationRecord>> FindPendingNotificationRecords(
      std::string_view subscribe_id, int64_t after_id, int64_t limit) override;

  Result<int64_t> FindPlatformDispositionsByID(std::vector<Disposition>& rows,
                                               const FindPlatformSubscribeInput& in,
                                               const PagerFilter& page) override;
  Result<int64_t> FindPlatformSubscribeByFormID(std::vector<Subscribe>& rows,
                                                const FindPlatformSubscribeInput& in,
                                                const PagerFilter& page) override;
  Result<int64_t> GetPlatformDispositionCount(std::string_view platform_id) override;
  Result<int64_t> GetPlatformSubscribeCount(std::string_view platform_id) override;
  Result<Subscribe> FindPlatformSubscribeByID(std::string_view id) override;
  Result<Subscribe> GetSubscribeByID(std::string_view id) override;

  Result<int64_t> FindSubPlatform(std::vector<SubPlatform>& rows, const FindPlatformInput& in,
                                  const Filter& page) override;
  Result<int64_t> FindSubscribeNotifications(std::vector<SubscribeNotification>& rows,
                                             const FindPlatformNotifyInput& in,
                                             const PagerFilter& page) override;
  Result<int64_t> FindSubscribes(std::vector<Subscribe>& rows, const FindSubscribesInput& in,
                                 const Filter& page) override;
  Result<int64_t> FindTollgates(std::vector<Tollgate>& rows, const FindTollgateInput& in,
                                const Filter& page) override;

  Result<std::vector<std::string>> GetCascadeDeviceIDs(std::string_view up_id) override;

  Result<std::vector<SubscribeNotification>> GetNotificationByCreatedAt(Duration age) override;
  Result<SubscribeNotification> GetSubscribeNotificationByID(std::string_view id) override;

  Result<Disposition> GetDisposition(std::string_view id) override;
  Result<Scene> GetScene(std::string_view id) override;
  Result<Thing> GetThing(std::string_view id) override;

  Result<SubPlatform> GetPlatformByID(std::string_view id) override;
  Result<SubPlatform> GetPlatformByUserName(std::string_view user_name) override;

  Result<Statistics> GetStatistics(timeutil::Time start, timeutil::Time end,
                                   std::string_view device_id) override;
  Result<int64_t> CountOwned(timeutil::Time start, timeutil::Time end,
                             std::string_view owner) override;

  Result<gat1400::SavedOver<Disposition>> SaveDisposition(const Disposition& row) override;
  Result<gat1400::Saved> SaveDispositionNotification(const DispositionNotification& row) override;
  Result<gat1400::SavedOver<Scene>> SaveScene(const Scene& row) override;
  Result<gat1400::Saved> SaveSubscribe(const Subscribe& row) override;
  Result<gat1400::Saved> SaveSubscribeNotification(const SubscribeNotification& row) override;
  Result<gat1400::SavedOver<Thing>> SaveThing(const Thing& row) override;

  Status SettleNotificationRecords(
      const std::vector<gat1400::NotificationOutcome>& outcomes) override;
  Status UpdatePlatform(const SubPlatform& row) override;
  Status UpdatesPlatform(const SubPlatform& row, std::string_view id,
                         const std::vector<std::string>& columns) override;
  Status UpdatePlatformRestrictWithLock(SubPlatform& row, std::string_view id,
                                        const std::function<void(SubPlatform&)>& change) override;

 protected:
  KindStorers Kinds() override;

 private:
  using KindTables = gat1400::kinds::Analysed::Each<internal::KindTable>;

  timeutil::Time Now() const { return timeutil::Time(clock_()); }

  // Constant after construction.
  const std::shared_ptr<orm::DB> db_;
  const Clock clock_;
  const std::unique_ptr<orm::GroupCommit> uploads_;  // saves of uploaded objects
  KindTables tables_;                                // over *db_
};

}  // namespace morvane::gat1400db
