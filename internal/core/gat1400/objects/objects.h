// The objects area of the view library: ingestion, queries, deletion, statistics and
// retention of the stored objects, over the object store and the image store.
//
// The operations on the analysed kinds (faces, persons, motor and non-motor vehicles) are
// written once over the kinds table (object_kinds.h) and named by kind at the call:
// `objects.Delete<kinds::Faces>(ids)`. Texts that answer or are logged are the kind's own.
//
// Thread-safety: every operation may be called from any thread at once. Objects holds only
// what is constant after construction; the stores it uses are thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/gat1400/objects/filer.h"
#include "internal/core/gat1400/objects/object_kinds.h"
#include "internal/core/gat1400/objects/storer.h"
#include "internal/core/gat1400/ownership.h"
#include "internal/core/gat1400/records/disposition.h"
#include "internal/core/gat1400/records/notification.h"
#include "internal/core/gat1400/records/status.h"
#include "internal/core/gat1400/records/tollgate.h"
#include "pkg/logger/logger.h"
#include "pkg/page/filter.h"
#include "pkg/web/error.h"

namespace morvane::gat1400 {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Today in local time as of `now`: 00:00:00 and the last instant of 23:59:59, both included.
std::pair<timeutil::Time, timeutil::Time> DayBounds(std::chrono::system_clock::time_point now);

// The StatusString of an object refused because its ID is stored for another owner.
inline constexpr std::string_view kObjectIDTaken = kMsgObjectIDTaken;

class Objects {
 public:
  // How many expired rows a retention run reads at a time.
  static constexpr int64_t kRetentionBatch = 500;

  // `store` and `filer` must be thread-safe; `clock` is the time every rule reads.
  Objects(std::shared_ptr<ObjectStorer> store, std::shared_ptr<Filer> filer, Clock clock,
          logger::Logger log, int64_t retention_batch = kRetentionBatch);

  std::chrono::system_clock::time_point Now() const { return clock_(); }

  // Ingestion (collect.cpp). Each object of the list, in order: its images are written below
  // the current hour's folder, its row is saved with `owner` (the sender that admission let
  // through) and the files written for it, and one status entry answers it: StatusCode 0, or
  // 1 with "数据发生错误" when the row could not be saved, in which case the files created for
  // it are removed again. An upload never changes what another owner stored: an object whose
  // ID is stored for another owner is refused (kObjectIDTaken) and nothing of it is stored; an
  // image whose file name another object's file holds is written under a name of its own
  // beside it (Filer::Write). An owner's own object replaces its row and its own files (those
  // its row records, or written twice in one upload); files its replaced row recorded that the
  // new row does not hold are removed once the new row is saved. A failed image write is logged and
  // leaves that image as uploaded, except that text naming a place in the image folder is
  // not kept.
  // Analysed kinds store a copy whose images hold the file path in Data and StoragePath; the
  // caller's list keeps the uploaded data and gets the path in StoragePath; the row's device
  // is the object's own DeviceID. In-place kinds (scenes, things, dispositions) keep no copy:
  // a written image's Data in the caller's list becomes the file path, and the row stores
  // the object as it then is; scenes and things are stored with `owner` as their device. Never
  // fails as a whole. UploadList: the upload list of any kind of kinds::Uploaded.
  template <class UploadList>
  ResponseStatusListOutput Collect(UploadList& list, std::string_view owner) const;
  // Stores the analysed objects of the list that a received notification's InfoIDs names as
  // uploads of `owner` (the sender that admission let through) are stored, which sets the
  // StoragePath of each image, and leaves in that list only the objects that were stored.
  // The other lists are left alone.
  void StoreReceived(SubscribeNotificationObject& notification, std::string_view owner) const;

  // Disposition alarms (disposition_alarms.cpp), stored whole by NotificationID with `owner`
  // (empty for the console); each entry's Id is the DispositionID. An alarm whose
  // NotificationID is stored for another owner is refused (kObjectIDTaken).
  ResponseStatusListOutput DispositionNotifications(const DispositionNotificationListInput& list,
                                                    std::string_view owner) const;
  // Deletes the alarm rows; an ID without a row is no failure. The list form answers one
  // entry per ID (StatusCode 1 when the store failed) and never fails as a whole.
  ResponseStatusListOutput DelDispositionNotificationList(
      const std::vector<std::string>& ids) const;
  web::KitStatus DelDispositionNotification(std::string_view id) const;

  // Queries (query_ops.cpp): one page of the stored objects of the kind queried with
  // `FindInput`, newest first, with the number of all matching rows. A store error is
  // logged and returned unchanged, except for non-motor vehicles, whose error carries the
  // text of ErrStore with the failed call.
  template <class FindInput>
  Result<typename kinds::ByFindInput<FindInput>::ListObject> Find(const FindInput& in,
                                                                  const page::Filter& filter) const;
  Result<TollgateListObject> FindTollgates(const FindTollgateInput& in,
                                           const page::Filter& filter) const;

  // Deletion (delete_objects.cpp): removes the files that the object's upload wrote, as its
  // row records them (written_files.h), then its row, which stays when a file could not be
  // removed. One entry per ID in the given order; StatusCode 1
  // when the row could not be read or deleted, or a file could not be removed (the row then
  // stays for a later try). An ID without a row answers 0. Never fails as a whole. The one-ID
  // form answers a single entry; a failed read marks it only where the kind says so.
  template <class Kind>
  ResponseStatusListOutput Delete(const std::vector<std::string>& ids) const;
  template <class Kind>
  ResponseStatusObject DeleteOne(std::string_view id) const;

  // Retention (retention.cpp): deletes the rows of `Kind` created at or before now minus
  // `age`, oldest first, in batches of the retention batch size, each with the files its
  // upload wrote first; a row whose file could not be removed stays for the next run. An age of 0
  // or less deletes nothing. Failures are logged with the kind's texts; a failed read ends the run.
  template <class Kind>
  void Expire(std::chrono::nanoseconds age) const;

  // Statistics (statistics.cpp). The analysed objects created from `start` to `end` (Unix
  // seconds, both included; today in local time when either is 0), of `device_id` when it is
  // not empty. A store failure is ErrStore.
  web::KitResult<Statistics> GetStatistics(int64_t start, int64_t end,
                                           std::string_view device_id) const;
  // The analysed objects of `device_id` created today (local time).
  Result<int64_t> CountToday(std::string_view device_id) const;

  // The stores, for the operations of this area's files.
  ObjectStorer& store() const { return *store_; }
  Filer& filer() const { return *filer_; }
  const logger::Logger& log() const { return log_; }
  int64_t retention_batch() const { return retention_batch_; }

 private:
  // Constant after construction.
  const std::shared_ptr<ObjectStorer> store_;
  const std::shared_ptr<Filer> filer_;
  const Clock clock_;
  const logger::Logger log_;
  const int64_t retention_batch_;
};

}  // namespace morvane::gat1400
