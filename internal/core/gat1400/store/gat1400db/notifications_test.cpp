// Notifications in the store: records of the posts to upper platforms (with the reader of
// pending records and the outcomes written back), notifications received from lower
// platforms, and disposition alarms.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/core/gat1400/store/gat1400db/testing/db_fixture.h"
#include "pkg/json/json.h"

namespace morvane::gat1400db {
namespace {

using testing::At;
using testing::IDs;
using testing::kT0;
using testing::Page;
using testing::Pager;

// The records' labels (kept in notification_id) in their order.
std::vector<std::string> Labels(const std::vector<NotificationRecord>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.NotificationID);
  return out;
}

class Gat1400NotificationRecordsDb : public testing::StoreTest {
 protected:
  // Stores one record created the given number of seconds after kT0 and returns it with the ID the
  // store wrote back. The check is an EXPECT because a fatal assertion cannot be used in a
  // function that returns a value.
  NotificationRecord Add(std::string label, std::string up_id, int64_t created,
                         std::string device_id = "", std::string device_name = "",
                         std::string info_ids = "", std::string result = "",
                         std::string trigger_time = "") {
    NotificationRecord r;
    r.NotificationID = std::move(label);
    r.UpID = std::move(up_id);
    r.CreatedAt = r.UpdatedAt = At(kT0 + created);
    r.DeviceID = std::move(device_id);
    r.DeviceName = std::move(device_name);
    r.InfoIDs = std::move(info_ids);
    r.Result = std::move(result);
    r.TriggerTime = std::move(trigger_time);
    auto st = store().AddNotificationRecord(r);
    EXPECT_TRUE(st) << st.error().text();
    return r;
  }

  // On a failed read the count becomes -1, which no expected count equals.
  std::vector<NotificationRecord> Find(const FindNotificationRecordInput& in,
                                       const page::Filter& page, int64_t* count = nullptr) {
    std::vector<NotificationRecord> rows;
    auto n = store().FindNotificationRecords(rows, in, page);
    EXPECT_TRUE(n) << n.error().text();
    if (count != nullptr) *count = n.value_or(-1);
    return rows;
  }
};

// failed_tries is the number to add to the record's try_count, not its new total.
gat1400::NotificationOutcome Outcome(int64_t id, int64_t failed_tries, std::string result,
                                     bool pending, std::string delivered_at = "") {
  return {id, failed_tries, std::move(result), pending, std::move(delivered_at)};
}

// Outcomes are written together: result, pending and delivered_at set, try_count raised by
// the failed tries; a record that is gone is skipped; nothing else changes.
TEST_F(Gat1400NotificationRecordsDb, SettlingWritesEachOutcomeIntoItsRecord) {
  NotificationRecord first = Add("n1", "up-a", 1, "d1", "gate", "FaceObjectList");
  NotificationRecord second = Add("n2", "up-a", 2);
  EXPECT_GT(first.ID, 0);
  EXPECT_GT(second.ID, first.ID);
  SetNow(At(kT0 + 10));
  // The ID 100 above the second record's names no record, yet the call succeeds and the first
  // outcome is still written. The first record stays pending with one failed try.
  ASSERT_TRUE(store().SettleNotificationRecords(
      {Outcome(first.ID, 1, "code[503] err[]", true), Outcome(second.ID + 100, 1, "OK", false)}));
  ASSERT_TRUE(
      store().SettleNotificationRecords({Outcome(first.ID, 2, "OK", false, "2026-01-02 03:04:05"),
                                         Outcome(second.ID, 3, "codeObj[1] err[x]", false)}));
  FindNotificationRecordInput in;
  in.UpID = "up-a";
  const auto rows = Find(in, Page(10));
  // The listing puts the highest ID first, so rows[0] is the second record and rows[1] the first.
  ASSERT_EQ(Labels(rows), (std::vector<std::string>{"n2", "n1"}));
  // One failed try from the first call plus two from the second.
  EXPECT_EQ(rows[1].TryCount, 3);
  EXPECT_EQ(rows[1].Result, "OK");
  EXPECT_FALSE(rows[1].Pending);
  EXPECT_EQ(rows[1].DeliveredAt, "2026-01-02 03:04:05");
  // The device name and info IDs come from Add; settling must leave them as they were.
  EXPECT_EQ(rows[1].DeviceName, "gate");
  EXPECT_EQ(rows[1].InfoIDs, "FaceObjectList");
  // The record was created at second 1, so this value can only come from the clock set before
  // settling.
  EXPECT_EQ(rows[1].UpdatedAt, At(kT0 + 10));
  EXPECT_EQ(rows[0].TryCount, 3);
  EXPECT_EQ(rows[0].Result, "codeObj[1] err[x]");
  // A refused record is no longer pending but was not delivered, so its delivery time stays empty.
  EXPECT_EQ(rows[0].DeliveredAt, "");
  // The outcome for the missing ID must not have created a record.
  EXPECT_EQ(CountRows<NotificationRecord>(), 2);
}

// The reader of one subscription's pending records: after the given id, oldest first, a page
// at most; delivered and refused records and other subscriptions' stay out.
TEST_F(Gat1400NotificationRecordsDb, PendingRecordsAreReadPerSubscriptionOldestFirst) {
  std::vector<NotificationRecord> rows(7);
  // Labels follow the index, so the pending records of s1 are p0, p3, p4 and p6; p1 and p5 are
  // settled, and p2 belongs to s2.
  const struct {
    const char* subscribe_id;
    bool pending;
  } made[] = {{"s1", true}, {"s1", false}, {"s2", true}, {"s1", true},
              {"s1", true}, {"s1", false}, {"s1", true}};
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].NotificationID = "p" + std::to_string(i);
    rows[i].SubscribeID = made[i].subscribe_id;
    rows[i].Pending = made[i].pending;
  }
  // The batch insert writes the IDs back into rows, and the case that starts after rows[3].ID
  // depends on that.
  ASSERT_TRUE(store().AddNotificationRecords(rows));
  const struct {
    const char* subscribe_id;
    int64_t after;
    int64_t limit;
    std::vector<std::string> labels;
  } cases[] = {
      {"s1", 0, 10, {"p0", "p3", "p4", "p6"}},
      {"s1", 0, 2, {"p0", "p3"}},
      {"s1", rows[3].ID, 10, {"p4", "p6"}},
      {"s2", 0, 10, {"p2"}},
      {"s9", 0, 10, {}},
  };
  // The start ID is exclusive: after p3 come p4 and p6, without p3 itself. With a limit of 2 the
  // page stops at p3, the oldest two. An unknown subscription gives an empty list, not an error.
  for (const auto& c : cases) {
    auto got = store().FindPendingNotificationRecords(c.subscribe_id, c.after, c.limit);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(Labels(*got), c.labels) << c.subscribe_id << " after " << c.after;
  }
  // Kept to the end, since nothing can be read from the table afterwards.
  Exec("DROP TABLE notification_records");
  EXPECT_FALSE(store().FindPendingNotificationRecords("s1", 0, 10));
  // A missing table is an error for settling, whereas a missing record is not.
  EXPECT_FALSE(store().SettleNotificationRecords({Outcome(rows[0].ID, 0, "OK", false)}));
}

// Records added together are all stored with IDs of their own, or, when one fails, none is
// and no ID is left that names a row.
TEST_F(Gat1400NotificationRecordsDb, RecordsAddedTogetherAreAllStoredOrNone) {
  std::vector<NotificationRecord> batch(3);
  for (size_t i = 0; i < batch.size(); ++i) {
    batch[i].NotificationID = "b" + std::to_string(i);
    batch[i].UpID = "up-a";
    batch[i].Pending = true;
  }
  ASSERT_TRUE(store().AddNotificationRecords(batch));
  EXPECT_GT(batch[0].ID, 0);
  // IDs rise in the order of the vector, which is what lets readers use the ID as the order of
  // insertion.
  EXPECT_LT(batch[0].ID, batch[1].ID);
  EXPECT_LT(batch[1].ID, batch[2].ID);
  FindNotificationRecordInput in;
  in.UpID = "up-a";
  EXPECT_EQ(Labels(Find(in, Page(10))), (std::vector<std::string>{"b2", "b1", "b0"}));

  // The first record could be stored by itself; the second makes the whole batch fail.
  std::vector<NotificationRecord> failing(2);
  failing[0].NotificationID = "c0";
  failing[0].UpID = "up-a";
  failing[1] = batch[0];  // its ID is taken: the insert fails
  EXPECT_FALSE(store().AddNotificationRecords(failing));
  // This insert succeeded before the other failed, so the ID it received must be cleared once the
  // row is rolled back.
  EXPECT_EQ(failing[0].ID, 0);
  // The ID copied from batch[0] is cleared as well, though that row still exists.
  EXPECT_EQ(failing[1].ID, 0);
  // The three of the first batch; c0 was rolled back.
  EXPECT_EQ(CountRows<NotificationRecord>(), 3);
}

// r4 and r5 repeat the device, name and info IDs of r1 but belong to no platform and to up-b. A
// filter that lost the platform condition would therefore list them too.
TEST_F(Gat1400NotificationRecordsDb, FindAlwaysMatchesTheUpperPlatformAndAppliesTheFilters) {
  Add("r1", "up-a", 10, "d1", "东门 camera", "FaceObjectList");
  Add("r2", "up-a", 20, "d2", "西门_1", "DeviceList");
  Add("r3", "up-a", 30, "d3", "100% gate", "FaceObjectList");
  Add("r4", "", 40, "d1", "东门 camera", "FaceObjectList");
  Add("r5", "up-b", 50, "d1", "东门 camera", "FaceObjectList");

  auto in = [](std::string up_id) {
    FindNotificationRecordInput in;
    in.UpID = std::move(up_id);
    return in;
  };
  // Starts from a query for up-a and lets the case set just the fields it is about.
  auto with = [&](auto set) {
    FindNotificationRecordInput r = in("up-a");
    set(r);
    return r;
  };
  // The wildcard cases need the escaping: an unescaped "%" or "_" would match all three names of
  // up-a, not the one that holds the character.
  const struct {
    const char* name;
    FindNotificationRecordInput in;
    std::vector<std::string> labels;
  } cases[] = {
      {"platform, newest id first", in("up-a"), {"r3", "r2", "r1"}},
      {"no platform means records of none", in(""), {"r4"}},
      {"device", with([](auto& r) { r.DeviceID = "d1"; }), {"r1"}},
      {"device name, exact", with([](auto& r) { r.DeviceName = "西门_1"; }), {"r2"}},
      {"info ids", with([](auto& r) { r.InfoIDs = "FaceObjectList"; }), {"r3", "r1"}},
      {"value is a device", with([](auto& r) { r.Value = "d2"; }), {"r2"}},
      {"value in a name", with([](auto& r) { r.Value = "东门"; }), {"r1"}},
      {"an underscore matches itself", with([](auto& r) { r.Value = "_"; }), {"r2"}},
      {"a percent sign matches itself", with([](auto& r) { r.Value = "%"; }), {"r3"}},
      {"created range, both ends included",
       with([](auto& r) {
         // The ends fall exactly on the creation times of r2 and r3, so the case fails if either
         // end is left out.
         r.StartAt = kT0 + 20;
         r.EndAt = kT0 + 30;
       }),
       {"r3", "r2"}},
      {"value and range together",
       with([](auto& r) {
         // r1 has the device but was created at second 10, one second before the range starts. r4
         // and r5 match both the device and the range but not the platform, so the list is empty
         // only if the OR inside the value filter is kept apart from the other conditions.
         r.Value = "d1";
         r.StartAt = kT0 + 11;
         r.EndAt = kT0 + 50;
       }),
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Labels(Find(c.in, Page(10))), c.labels) << c.name;
  }

  int64_t count = 0;
  // The second page of two holds the one record left, while the count still covers all three
  // matches.
  EXPECT_EQ(Labels(Find(in("up-a"), Page(2, 2), &count)), std::vector<std::string>{"r1"});
  EXPECT_EQ(count, 3);
}

// The clean-up tells how many of the records it deleted were still pending.
TEST_F(Gat1400NotificationRecordsDb, RecordsOlderThanTheAgeAreDeletedCountingThosePending) {
  // Add leaves Pending unset, so this record is deleted but must not be counted.
  Add("old", "up-a", 10);
  const auto old_pending = Add("old pending", "up-a", 20);
  const auto at_cutoff = Add("at-cutoff", "up-a", 40);
  const auto young = Add("young", "up-a", 41);
  // Settling with pending true is how these three are marked as pending; the age of a record
  // depends on its creation time, which this does not change.
  ASSERT_TRUE(store().SettleNotificationRecords({Outcome(old_pending.ID, 1, "timeout", true),
                                                 Outcome(at_cutoff.ID, 1, "timeout", true),
                                                 Outcome(young.ID, 1, "timeout", true)}));
  // The cut-off is 100 - 60 = second 40: the record created at 40 goes, the one created at 41
  // stays.
  SetNow(At(kT0 + 100));
  const auto pending = store().DelNotificationRecords(std::chrono::seconds(60));
  ASSERT_TRUE(pending) << pending.error().text();
  // Three records are deleted, but just "old pending" and "at-cutoff" were pending.
  EXPECT_EQ(*pending, 2);
  FindNotificationRecordInput in;
  in.UpID = "up-a";
  EXPECT_EQ(Labels(Find(in, Page(10))), std::vector<std::string>{"young"});
}

class Gat1400SubscribeNotificationsDb : public testing::StoreTest {
 protected:
  // The caller chooses the ID, unlike that of a notification record. A failed assertion here ends
  // this helper, not the test that called it.
  void Save(std::string id, std::string subscribe_id, int64_t created) {
    SubscribeNotification row;
    row.ID = std::move(id);
    row.SubscribeID = std::move(subscribe_id);
    // Built from row.ID because id has already been moved from.
    row.Path = "notifications/" + row.ID + ".json";
    row.CreatedAt = row.UpdatedAt = At(kT0 + created);
    auto st = store().SaveSubscribeNotification(row);
    ASSERT_TRUE(st) << st.error().text();
  }
};

TEST_F(Gat1400SubscribeNotificationsDb, ReceivedNotificationsAreReadListedAgedAndDeleted) {
  Save("a", "s1", 10);
  Save("b", "s1", 20);
  Save("c", "s2", 30);
  Save("d", "s1", 40);

  auto missing = store().GetSubscribeNotificationByID("zzz");
  ASSERT_FALSE(missing);
  // The kind of error matters, not just the failure: callers can tell a missing notification from
  // a database fault.
  EXPECT_TRUE(orm::IsErrRecordNotFound(missing.error())) << missing.error().text();
  auto got = store().GetSubscribeNotificationByID("b");
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->Path, "notifications/b.json");

  // The count covers all matches whatever the page: the second page of two for s1 holds just "a"
  // but still reports 3. An empty subscription lists all four rows, newest first.
  const struct {
    const char* subscribe_id;
    page::PagerFilter page;
    int64_t count;
    std::vector<std::string> ids;
  } cases[] = {
      {"s1", Pager(1, 10), 3, {"d", "b", "a"}},
      {"s1", Pager(2, 2), 3, {"a"}},
      {"", Pager(1, 10), 4, {"d", "c", "b", "a"}},
      {"s9", Pager(1, 10), 0, {}},
  };
  for (const auto& c : cases) {
    FindPlatformNotifyInput in;
    in.SubscribeID = c.subscribe_id;
    std::vector<SubscribeNotification> rows;
    auto n = store().FindSubscribeNotifications(rows, in, c.page);
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, c.count) << c.subscribe_id;
    EXPECT_EQ(IDs(rows), c.ids) << c.subscribe_id;
  }

  // With an age of 30 seconds the cut-off is second 20, so "b", created exactly then, is included.
  SetNow(At(kT0 + 50));
  auto aged = store().GetNotificationByCreatedAt(std::chrono::seconds(30));
  ASSERT_TRUE(aged) << aged.error().text();
  std::vector<std::string> ids = IDs(*aged);
  // The read by age promises no order, so the IDs are sorted before they are compared.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));

  ASSERT_TRUE(store().DelSubscribeNotificationByID("a"));
  // The row is already gone, and deleting it again must still succeed.
  ASSERT_TRUE(store().DelSubscribeNotificationByID("a"));
  EXPECT_EQ(CountRows<SubscribeNotification>(), 3);
}

// Both saves carry the same ID and the same owner, left at its default, so the second replaces the
// first rather than being refused.
TEST_F(Gat1400SubscribeNotificationsDb, DispositionAlarmsAreReplacedByIDAndDeleted) {
  DispositionNotification alarm;
  alarm.ID = "alarm-1";
  alarm.Ext.NotificationID = "alarm-1";
  alarm.Ext.DispositionID = "disp-1";
  alarm.Ext.Person.Name = "张三";
  ASSERT_TRUE(store().SaveDispositionNotification(alarm));
  // Changes the object between the saves, so that a second save that was ignored would show in the
  // comparison below.
  alarm.Ext.Vehicle.PlateNo = "京A12345";
  ASSERT_TRUE(store().SaveDispositionNotification(alarm));

  std::vector<DispositionNotification> rows;
  // Reads the whole table without a filter, so a second row for the same alarm would be seen.
  ASSERT_TRUE(orm::Query<DispositionNotification>(db()).Find(rows));
  ASSERT_EQ(rows.size(), 1u);
  // Compared as encoded JSON, which covers the fields of both saves in one check.
  EXPECT_EQ(json::Encode(rows[0].Ext), json::Encode(alarm.Ext));

  ASSERT_TRUE(store().DelDispositionNotification("alarm-1"));
  EXPECT_EQ(CountRows<DispositionNotification>(), 0);
}

}  // namespace
}  // namespace morvane::gat1400db
