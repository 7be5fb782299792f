// Test doubles of the view library: an in-memory store for unit tests of the Core.
//
// FakeStorer keeps what the Core's own rules read: per-device statistics (with devices whose
// count fails), the stored subscriptions and lower platforms' rows. Every other operation fails
// with "not kept by the fake store", so a test that reaches one learns it at once; fakes that keep
// more derive from it. Thread-safe: the Core calls it from its loops and workers while the
// test changes it.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/core/gat1400/storer.h"

namespace morvane::gat1400::testing {

// Serves a test from two sides: setters fill the containers, and the overridden reads answer from
// them while the Core's threads run. The two sides meet under one mutex, held for the whole of
// each method that touches that state. Results go out by value, so a caller keeps no reference
// into the containers after the lock is released. Operations without state return through one
// shared failure helper, and the per-kind stores handed out by Kinds() use the same helper.
class FakeStorer : public Storer {
 public:
  // Statistics: `total` objects of today for `device_id`; a failing device's count errors.
  void SetCount(const std::string& device_id, int64_t total) {
    std::lock_guard lock(mu_);
    // Replaces an earlier total but does not lift a failure set by FailCount: after FailCount("d")
    // and SetCount("d", 5), the count of "d" still errors.
    counts_[device_id] = total;
  }
  void FailCount(const std::string& device_id) {
    std::lock_guard lock(mu_);
    // Lasts for the life of the fake, as no method takes an ID out again; marking a device twice
    // has no further effect.
    failing_.insert(device_id);
  }
  void SetSubscribes(std::vector<Subscribe> rows) {
    std::lock_guard lock(mu_);
    // The new list replaces the old one whole, and an empty list clears it. IDs are not checked,
    // so duplicates stay and are each returned.
    subscribes_ = std::move(rows);
  }
  // A lower platform's row, so that it can register.
  void SetPlatform(SubPlatform row) {
    std::lock_guard lock(mu_);
    // std::move is only a cast here: the assignment empties the row after operator[] has already
    // copied the ID as the key. A second row with the same ID replaces the first.
    platforms_[row.ID] = std::move(row);
  }
  void FailFindAllSubscribes() {
    std::lock_guard lock(mu_);
    // Makes every later FindAllSubscribes fail, for received and sent subscriptions alike,
    // whatever rows are set.
    fail_find_all_ = true;
  }

  // Holds the device ID as its own string, because the view passed to GetStatistics may not
  // outlive that call.
  struct StatisticsCall {
    timeutil::Time start;
    timeutil::Time end;
    std::string device_id;
  };
  // Returns a copy taken under the lock, so a test can walk it while workers go on adding calls.
  std::vector<StatisticsCall> statistics_calls() const {
    std::lock_guard lock(mu_);
    return statistics_calls_;
  }

  Result<Statistics> GetStatistics(timeutil::Time start, timeutil::Time end,
                                   std::string_view device_id) override {
    std::lock_guard lock(mu_);
    // Recorded before the failure check, so a test that counts attempts sees the failed ones too.
    statistics_calls_.push_back({start, end, std::string(device_id)});
    if (failing_.count(std::string(device_id)) != 0) return Errorf("count of faces failed");
    auto it = counts_.find(std::string(device_id));
    Statistics stats;
    // A device without a set count has 0 objects and is no error. The time range is only recorded,
    // never applied: with SetCount("d", 5), every range gives 5.
    stats.total = it == counts_.end() ? 0 : it->second;
    return stats;
  }

  Result<std::vector<Subscribe>> FindAllSubscribes(bool is_up) override {
    std::lock_guard lock(mu_);
    if (fail_find_all_) return Errorf("select subscribes failed");
    std::vector<Subscribe> out;
    for (const auto& row : subscribes_) {
      // Rows keep the order given to SetSubscribes, whereas the database store sorts them newest
      // first; a test that depends on order must set them in that order. No match gives an empty
      // list, not an error.
      if (row.IsUP == is_up) out.push_back(row);
    }
    return out;
  }

  // Not kept by the fake.
  Status AddNotificationRecord(NotificationRecord&) override { return Missing(); }
  Status AddPlatform(const SubPlatform&) override { return Missing(); }
  Status DelDispositionNotification(std::string_view) override { return Missing(); }
  Result<int64_t> DelSubscribeOwned(const Subscribe&) override { return Missing(); }
  Status DelSubscribeNotificationByID(std::string_view) override { return Missing(); }
  Result<int64_t> DelNotificationRecords(Duration) override { return Missing(); }
  Status DelPlatformByID(SubPlatform&, std::string_view) override { return Missing(); }
  Result<std::vector<std::string>> DelSubscribesByFormID(std::string_view) override {
    return Missing();
  }
  Result<int64_t> FindNotificationRecords(std::vector<NotificationRecord>&,
                                          const FindNotificationRecordInput&,
                                          const Filter&) override {
    return Missing();
  }
  Result<std::vector<NotificationRecord>> FindPendingNotificationRecords(std::string_view, int64_t,
                                                                         int64_t) override {
    return Missing();
  }
  Result<int64_t> FindPlatformDispositionsByID(std::vector<Disposition>&,
                                               const FindPlatformSubscribeInput&,
                                               const PagerFilter&) override {
    return Missing();
  }
  Result<int64_t> FindPlatformSubscribeByFormID(std::vector<Subscribe>&,
                                                const FindPlatformSubscribeInput&,
                                                const PagerFilter&) override {
    return Missing();
  }
  Result<int64_t> GetPlatformDispositionCount(std::string_view) override { return Missing(); }
  Result<int64_t> GetPlatformSubscribeCount(std::string_view) override { return Missing(); }
  Result<Subscribe> FindPlatformSubscribeByID(std::string_view) override { return Missing(); }
  // Fails even for an ID given to SetSubscribes; those rows are visible through FindAllSubscribes
  // alone.
  Result<Subscribe> GetSubscribeByID(std::string_view) override { return Missing(); }
  Result<int64_t> FindSubPlatform(std::vector<SubPlatform>&, const FindPlatformInput&,
                                  const Filter&) override {
    return Missing();
  }
  Result<int64_t> FindSubscribeNotifications(std::vector<SubscribeNotification>&,
                                             const FindPlatformNotifyInput&,
                                             const PagerFilter&) override {
    return Missing();
  }
  Result<int64_t> FindSubscribes(std::vector<Subscribe>&, const FindSubscribesInput&,
                                 const Filter&) override {
    return Missing();
  }
  Result<int64_t> FindTollgates(std::vector<Tollgate>&, const FindTollgateInput&,
                                const Filter&) override {
    return Missing();
  }
  Result<std::vector<std::string>> GetCascadeDeviceIDs(std::string_view) override {
    return Missing();
  }
  Result<std::vector<SubscribeNotification>> GetNotificationByCreatedAt(Duration) override {
    return Missing();
  }
  Result<SubscribeNotification> GetSubscribeNotificationByID(std::string_view) override {
    return Missing();
  }
  Result<SubPlatform> GetPlatformByID(std::string_view id) override {
    std::lock_guard lock(mu_);
    auto it = platforms_.find(std::string(id));
    // An unknown ID gives the same general failure as an operation that is not kept, not the
    // not-found error of the ORM.
    if (it == platforms_.end()) return Missing();
    return it->second;
  }
  Result<SubPlatform> GetPlatformByUserName(std::string_view) override { return Missing(); }
  Result<SavedOver<Disposition>> SaveDisposition(const Disposition&) override { return Missing(); }
  Result<Saved> SaveDispositionNotification(const DispositionNotification&) override {
    return Missing();
  }
  Result<SavedOver<Scene>> SaveScene(const Scene&) override { return Missing(); }
  // Does not add to the kept subscriptions, which change through SetSubscribes only.
  Result<Saved> SaveSubscribe(const Subscribe&) override { return Missing(); }
  Result<Saved> SaveSubscribeNotification(const SubscribeNotification&) override {
    return Missing();
  }
  Result<SavedOver<Thing>> SaveThing(const Thing&) override { return Missing(); }
  Result<Disposition> GetDisposition(std::string_view) override { return Missing(); }
  Result<Scene> GetScene(std::string_view) override { return Missing(); }
  Result<Thing> GetThing(std::string_view) override { return Missing(); }
  Status SettleNotificationRecords(const std::vector<NotificationOutcome>&) override {
    return Missing();
  }
  Status UpdatePlatform(const SubPlatform&) override { return Missing(); }
  // Accepted for a kept platform (the columns are not kept); a failure otherwise.
  Status UpdatesPlatform(const SubPlatform&, std::string_view id,
                         const std::vector<std::string>&) override {
    std::lock_guard lock(mu_);
    // Success leaves the kept row as it was, so a later GetPlatformByID still returns what
    // SetPlatform stored.
    if (platforms_.count(std::string(id)) == 0) return Missing();
    return {};
  }
  Status UpdatePlatformRestrictWithLock(SubPlatform&, std::string_view,
                                        const std::function<void(SubPlatform&)>&) override {
    return Missing();
  }

 protected:
  KindStorers Kinds() override {
    // Taking the elements by reference makes the pointers name the members themselves, not copies;
    // they are valid only while this fake lives. They fill KindStorers by position, so both must
    // list the kinds in the same order.
    return std::apply([](auto&... kind) { return KindStorers{&kind...}; }, missing_kinds_);
  }

 private:
  // The bare unexpected value converts to Status and to a Result of any type, so one helper fits
  // every signature. Being static, it can also be called from the nested MissingKind, which has no
  // FakeStorer at hand.
  static tl::unexpected<Error> Missing() { return Unexpected("not kept by the fake store"); }

  // The analysed kinds' rows are not kept either.
  template <class Kind>
  struct MissingKind final : KindStorer<Kind> {
    using Row = typename Kind::Row;
    Result<SavedOver<Row>> Save(const Row&) override { return Missing(); }
    Result<Row> Get(std::string_view) override { return Missing(); }
    Status Del(std::string_view) override { return Missing(); }
    Result<int64_t> Find(std::vector<Row>&, const typename Kind::FindInput&,
                         const Filter&) override {
      return Missing();
    }
    Result<std::vector<Row>> FindExpired(timeutil::Time, const std::optional<ExpiryCursor>&,
                                         int64_t) override {
      return Missing();
    }
  };
  // Kinds() points into this member. It needs no guard by the mutex, since MissingKind's methods
  // only return the failure.
  kinds::Analysed::Each<MissingKind> missing_kinds_;

  // Mutable so that the const statistics_calls() can lock it. It is not recursive: a method
  // holding it must not call another one that locks.
  mutable std::mutex mu_;
  std::map<std::string, int64_t> counts_;         // GUARDED_BY(mu_)
  std::set<std::string> failing_;                 // GUARDED_BY(mu_)
  std::vector<Subscribe> subscribes_;             // GUARDED_BY(mu_)
  std::map<std::string, SubPlatform> platforms_;  // GUARDED_BY(mu_)
  bool fail_find_all_ = false;                    // GUARDED_BY(mu_)
  std::vector<StatisticsCall> statistics_calls_;  // GUARDED_BY(mu_)
};

}  // namespace morvane::gat1400::testing
