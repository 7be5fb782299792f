// Test double of the view library's store for subscriptions, notification records and
// received notifications, on top of FakeStorer's statistics.
//
// FederationStore keeps rows in memory the way the database store answers the Core: saves
// replace by `id` only a row of the same owner (ownership.h), finds count first and then
// page, records get increasing integer IDs. Single operations can be made to fail. Thread-safe: one
// lock guards every row.
#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/core/gat1400/federation/dispatch_match.h"
#include "internal/core/gat1400/ownership.h"
#include "internal/core/gat1400/testing/fake_storer.h"
#include "pkg/orm/errors.h"
#include "pkg/page/filter.h"

namespace morvane::gat1400::testing {

// Backs federation tests with vectors and maps in place of a database. A test sets the scene
// through the plain setters, the code under test then works through the overrides, and the test
// reads copies back through the snapshot getters. Each public method takes the one mutex for its
// whole body, while the private helpers rely on the caller holding it. An injected failure is
// looked up before any row is touched, so a failed operation leaves the rows as they were. Two
// free builders below the class supply ready-made subscription and face objects.
class FederationStore final : public FakeStorer {
 public:
  // Operations by name ("GetCascadeDeviceIDs", "FindSubscribes", ...) that fail from now on.
  void Fail(const std::string& operation) {
    std::lock_guard lock(mu_);
    // Matched by exact string where a method looks its own name up, so a misspelt name makes
    // nothing fail. SaveSubscribe consults failing_saves_ instead, which picks single rows.
    failing_ops_.insert(operation);
  }
  // SaveSubscribe of this subscription ID fails.
  void FailSave(const std::string& id) {
    std::lock_guard lock(mu_);
    failing_saves_.insert(id);
  }
  void SetCascadeDeviceIDs(const std::string& up_id, std::vector<std::string> ids) {
    std::lock_guard lock(mu_);
    // Replaces the whole list for this platform. Setting an empty list still counts as a stored
    // entry, so GetCascadeDeviceIDs then succeeds with no IDs instead of reporting not found.
    cascade_devices_[up_id] = std::move(ids);
  }
  void AddRecord(NotificationRecord record) {
    std::lock_guard lock(mu_);
    // Overwrites whatever ID the test put in the record. Appending in ID order is what lets the
    // binary searches over records_ work.
    record.ID = ++last_record_id_;
    records_.push_back(std::move(record));
  }

  std::vector<Subscribe> subscribes() const {
    std::lock_guard lock(mu_);
    return subscribe_rows_;
  }
  std::vector<NotificationRecord> records() const {
    std::lock_guard lock(mu_);
    return records_;
  }
  std::vector<gat1400::SubscribeNotification> received() const {
    std::lock_guard lock(mu_);
    return received_;
  }
  // The number of records for which `match` is true, without copying them.
  template <class Match>
  size_t CountRecords(const Match& match) const {
    // `match` runs with the lock held, so it must not call back into this store: std::mutex is not
    // recursive.
    std::lock_guard lock(mu_);
    return static_cast<size_t>(std::count_if(records_.begin(), records_.end(), match));
  }
  // The number of FindPendingNotificationRecords calls so far.
  int pending_reads() const {
    std::lock_guard lock(mu_);
    return pending_reads_;
  }

  // Subscriptions; a save replaces only a row of the same owner (ownership.h).
  Result<Saved> SaveSubscribe(const Subscribe& row) override {
    std::lock_guard lock(mu_);
    if (failing_saves_.count(row.ID) != 0) return Errorf("insert subscribe {} failed", row.ID);
    for (auto& r : subscribe_rows_) {
      if (r.ID != row.ID) continue;
      // Refused before the assignment below, so the other owner's row stays untouched. The refusal
      // is a successful Result holding kOtherOwner, not an error.
      if (ClaimOf(&r, row) == Claim::kOther) return Saved::kOtherOwner;
      // Overwrites in place, so the row keeps its position, which decides the order among rows of
      // equal CreatedAt in NewestFirst.
      r = row;
      return Saved::kWritten;
    }
    subscribe_rows_.push_back(row);
    return Saved::kWritten;
  }
  Result<int64_t> DelSubscribeOwned(const Subscribe& owner) override {
    std::lock_guard lock(mu_);
    if (failing_ops_.count("DelSubscribeOwned") != 0) return Errorf("delete subscribe failed");
    // Both the ID and the owner must match. The result is the number of rows erased, so an absent
    // or foreign subscription gives 0 and not an error.
    return static_cast<int64_t>(std::erase_if(subscribe_rows_, [&](const Subscribe& r) {
      return r.ID == owner.ID && SameOwner(r, owner);
    }));
  }
  Result<Subscribe> GetSubscribeByID(std::string_view id) override {
    std::lock_guard lock(mu_);
    if (failing_ops_.count("GetSubscribeByID") != 0) return Errorf("select subscribe failed");
    for (const auto& r : subscribe_rows_) {
      if (r.ID == id) return r;
    }
    // Absence has its own error value, which lets callers tell it from the injected select failure
    // above.
    return Unexpected(orm::ErrRecordNotFound());
  }
  Result<std::vector<std::string>> DelSubscribesByFormID(std::string_view up_id) override {
    std::lock_guard lock(mu_);
    if (failing_ops_.count("DelSubscribesByFormID") != 0) return Errorf("delete failed");
    std::vector<std::string> ids;
    // The predicate also collects the IDs, so deleting and reporting happen in one pass under one
    // lock. Rows with IsUP false are kept even when their FormID matches.
    std::erase_if(subscribe_rows_, [&](const Subscribe& r) {
      if (!r.IsUP || r.FormID != up_id) return false;
      ids.push_back(r.ID);
      return true;
    });
    return ids;
  }
  Result<std::vector<Subscribe>> FindAllSubscribes(bool is_up) override {
    std::lock_guard lock(mu_);
    if (failing_ops_.count("FindAllSubscribes") != 0) return Errorf("select subscribes failed");
    std::vector<Subscribe> out;
    for (const auto& r : NewestFirst()) {
      if (r.IsUP == is_up) out.push_back(r);
    }
    return out;
  }
  Result<int64_t> FindSubscribes(std::vector<Subscribe>& rows, const FindSubscribesInput& in,
                                 const Filter& page) override {
    std::lock_guard lock(mu_);
    if (failing_ops_.count("FindSubscribes") != 0) return Errorf("select subscribes failed");
    std::vector<Subscribe> match;
    for (const auto& r : NewestFirst()) {
      if (r.IsUP && r.FormID == in.UpID) match.push_back(r);
    }
    return Page(match, rows, page);
  }
  Result<std::vector<std::string>> GetCascadeDeviceIDs(std::string_view up_id) override {
    std::lock_guard lock(mu_);
    if (failing_ops_.count("GetCascadeDeviceIDs") != 0) return Errorf("select cascade failed");
    auto it = cascade_devices_.find(std::string(up_id));
    // A platform that was never given a list is reported as not found, not as one with zero
    // devices.
    if (it == cascade_devices_.end()) return Unexpected(orm::ErrRecordNotFound());
    return it->second;
  }

  // Notification records.
  Status AddNotificationRecord(NotificationRecord& record) override {
    std::lock_guard lock(mu_);
    if (failing_ops_.count("AddNotificationRecord") != 0) return Errorf("insert record failed");
    // The ID is set on the caller's object before the copy is stored, so the caller learns it.
    // SettleNotificationRecords later finds the record by this ID.
    record.ID = ++last_record_id_;
    records_.push_back(record);
    return {};
  }
  Status AddNotificationRecords(std::vector<NotificationRecord>& records) override {
    std::lock_guard lock(mu_);
    // Checked once before the loop, so a batch is stored whole or not at all.
    if (failing_ops_.count("AddNotificationRecords") != 0) return Errorf("insert records failed");
    for (auto& record : records) {
      record.ID = ++last_record_id_;
      records_.push_back(record);
    }
    return {};
  }
  Status SettleNotificationRecords(const std::vector<NotificationOutcome>& outcomes) override {
    std::lock_guard lock(mu_);
    if (failing_ops_.count("SettleNotificationRecords") != 0) return Errorf("update failed");
    for (const auto& o : outcomes) {
      // Records are kept in the order of their increasing IDs, so a benchmark's long run does
      // not turn every update into a walk over all of them.
      const auto it =
          std::lower_bound(records_.begin(), records_.end(), o.id,
                           [](const NotificationRecord& r, int64_t v) { return r.ID < v; });
      // lower_bound stops at the first ID not below the wanted one, which may be a different
      // record. With IDs 1 and 3 left, an outcome for 2 lands on 3 and must be skipped.
      if (it == records_.end() || it->ID != o.id) continue;
      // Tries are added to the earlier count, while the fields below are overwritten with the
      // latest outcome.
      it->TryCount += o.failed_tries;
      it->Result = o.result;
      it->Pending = o.pending;
      it->DeliveredAt = o.delivered_at;
    }
    return {};
  }
  Result<int64_t> FindNotificationRecords(std::vector<NotificationRecord>& rows,
                                          const FindNotificationRecordInput& in,
                                          const Filter& page) override {
    std::lock_guard lock(mu_);
    if (failing_ops_.count("FindNotificationRecords") != 0) return Errorf("select failed");
    std::vector<NotificationRecord> match;
    // Walking backwards gives the highest ID first, so page one holds the newest records.
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
      // An empty DeviceID or InfoIDs in the input means no filter on that field; UpID is always
      // compared.
      if (it->UpID == in.UpID && (in.DeviceID.empty() || it->DeviceID == in.DeviceID) &&
          (in.InfoIDs.empty() || it->InfoIDs == in.InfoIDs)) {
        match.push_back(*it);
      }
    }
    return Page(match, rows, page);
  }
  Result<std::vector<NotificationRecord>> FindPendingNotificationRecords(
      std::string_view subscribe_id, int64_t after_id, int64_t limit) override {
    std::lock_guard lock(mu_);
    if (failing_ops_.count("FindPendingNotificationRecords") != 0) return Errorf("select failed");
    std::vector<NotificationRecord> rows;
    // Starts strictly after `after_id`, so a caller can pass the last ID it read to continue. With
    // IDs 1 to 5 and after_id 2, the scan begins at 3.
    const auto first =
        std::upper_bound(records_.begin(), records_.end(), after_id,
                         [](int64_t v, const NotificationRecord& r) { return v < r.ID; });
    // The limit counts rows taken, not records scanned, so records that are settled or belong to
    // other subscriptions use none of it. A limit of 0 returns no rows.
    for (auto it = first; it != records_.end() && static_cast<int64_t>(rows.size()) < limit; ++it) {
      if (!it->Pending || it->SubscribeID != subscribe_id) continue;
      rows.push_back(*it);
      // A database hands out rows of their own; stored records may share their objects.
      OwnObjects(rows.back().Ext);
    }
    // A read that was made to fail has returned earlier and is not counted.
    ++pending_reads_;
    return rows;
  }
  Result<int64_t> DelNotificationRecords(Duration age) override {
    std::lock_guard lock(mu_);
    const auto cutoff = timeutil::Time(std::chrono::system_clock::now() - age);
    int64_t pending = 0;
    std::erase_if(records_, [&](const NotificationRecord& r) {
      if (r.CreatedAt > cutoff) return false;
      // Counts just the deleted records that were still pending. Deleting three old records of
      // which one is pending returns 1, not 3.
      pending += r.Pending ? 1 : 0;
      return true;
    });
    return pending;
  }

  // Received notifications; a save replaces only a row of the same owner.
  Result<Saved> SaveSubscribeNotification(const gat1400::SubscribeNotification& row) override {
    std::lock_guard lock(mu_);
    if (failing_ops_.count("SaveSubscribeNotification") != 0) return Errorf("insert failed");
    // Ownership is settled before anything is erased, so a refused save keeps the stored row.
    for (const auto& r : received_) {
      if (r.ID == row.ID && ClaimOf(&r, row) == Claim::kOther) return Saved::kOtherOwner;
    }
    // Erasing and appending moves a replaced notification to the end, unlike SaveSubscribe, which
    // keeps the position.
    std::erase_if(received_, [&](const auto& r) { return r.ID == row.ID; });
    received_.push_back(row);
    return Saved::kWritten;
  }
  Result<gat1400::SubscribeNotification> GetSubscribeNotificationByID(
      std::string_view id) override {
    std::lock_guard lock(mu_);
    for (const auto& r : received_) {
      if (r.ID == id) return r;
    }
    return Unexpected(orm::ErrRecordNotFound());
  }
  Result<std::vector<gat1400::SubscribeNotification>> GetNotificationByCreatedAt(
      Duration age) override {
    std::lock_guard lock(mu_);
    const auto cutoff = timeutil::Time(std::chrono::system_clock::now() - age);
    std::vector<gat1400::SubscribeNotification> out;
    for (const auto& r : received_) {
      // Selects notifications at least `age` old, including one created exactly at the cutoff, not
      // the recent ones.
      if (r.CreatedAt <= cutoff) out.push_back(r);
    }
    return out;
  }
  Status DelSubscribeNotificationByID(std::string_view id) override {
    std::lock_guard lock(mu_);
    // Deleting an unknown ID changes nothing and still succeeds.
    std::erase_if(received_, [&](const auto& r) { return r.ID == id; });
    return {};
  }

 private:
  // REQUIRES: mu_ held.
  std::vector<Subscribe> NewestFirst() const {
    // Sorts a copy, so subscribe_rows_ keeps its insertion order. The stable sort leaves rows of
    // equal CreatedAt in that order, which keeps paging repeatable.
    std::vector<Subscribe> out = subscribe_rows_;
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.CreatedAt > b.CreatedAt; });
    return out;
  }

  // Count, then one page of `match` into `rows`, as the database store pages.
  template <class Row>
  static Result<int64_t> Page(const std::vector<Row>& match, std::vector<Row>& rows,
                              const Filter& page) {
    if (match.empty()) return 0;
    const size_t offset = static_cast<size_t>(page.Offset());
    const size_t limit = static_cast<size_t>(page.Limit());
    // Appends to `rows` without clearing it. With 5 matches, offset 4 and limit 3, one row is
    // added and the result is still 5; an offset past the end adds none.
    for (size_t i = offset; i < match.size() && i < offset + limit; ++i) rows.push_back(match[i]);
    return static_cast<int64_t>(match.size());
  }

  // Mutable so that the const getters can lock it.
  mutable std::mutex mu_;
  std::set<std::string> failing_ops_;                                // GUARDED_BY(mu_)
  std::set<std::string> failing_saves_;                              // GUARDED_BY(mu_)
  std::map<std::string, std::vector<std::string>> cascade_devices_;  // GUARDED_BY(mu_)
  std::vector<Subscribe> subscribe_rows_;                            // GUARDED_BY(mu_)
  // Must stay sorted by ID, since lookups use binary search. Appending with growing IDs and
  // erasing in place both preserve this.
  std::vector<NotificationRecord> records_;                          // GUARDED_BY(mu_)
  std::vector<gat1400::SubscribeNotification> received_;             // GUARDED_BY(mu_)
  int pending_reads_ = 0;                                            // GUARDED_BY(mu_)
  // Never decreases, so the ID of a deleted record is not given out again. The first record gets
  // 1.
  int64_t last_record_id_ = 0;                                       // GUARDED_BY(mu_)
};

// An active subscription of upper platform `up_id` posting to `receive_addr`, open until 2099.
inline SubscribeInfo ActiveSubscription(std::string id, std::string up_id, std::string detail,
                                        std::string receive_addr) {
  SubscribeInfo s;
  // Copied here because `id` is moved into Ext below. The title must therefore be built from
  // Ext.SubscribeID, not from `id`.
  s.ID = id;
  s.IsUP = true;
  s.FormID = std::move(up_id);
  s.Ext.SubscribeID = std::move(id);
  s.Ext.Title = "title of " + s.Ext.SubscribeID;
  s.Ext.SubscribeDetail = std::move(detail);
  s.Ext.ReceiveAddr = std::move(receive_addr);
  s.Ext.EndTime = "20991231235959";
  return s;
}

// A face of `device_id` with one image whose file was written: Base64 data and stored path.
inline std::shared_ptr<FaceObject> StoredFace(const std::string& id, const std::string& device_id) {
  auto face = std::make_shared<FaceObject>();
  face->FaceID = id;
  face->DeviceID = device_id;
  SubImageInfo image;
  image.ImageID = id + "01";
  image.DeviceID = device_id;
  image.Type = "11";
  image.FileFormat = "jpg";
  // Just text: no file is created here. For id "F1" the path is "2026121610/F1_11.jpg" and the
  // ImageID is "F101".
  image.StoragePath = "2026121610/" + id + "_11.jpg";
  // Data and StoragePath are both set, which is the state CollectAnalysed leaves in the caller's
  // image after a successful write.
  image.Data = "aGVsbG8=";
  face->SubImageList.SubImageInfoObject.push_back(image);
  return face;
}

}  // namespace morvane::gat1400::testing
