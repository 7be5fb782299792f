// Pending records over the database store, on SQLite and (under MORVANE_TEST_DB=postgres) on
// PostgreSQL: the reads of pending records and the outcomes written back as the outboxes
// drive them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/federation/testing/fake_upper_platform.h"
#include "internal/core/gat1400/federation/testing/federation_fixture.h"
#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "pkg/orm/query.h"
#include "pkg/orm/testdb.h"

namespace morvane::gat1400 {
namespace {

// With the loops off, nothing is posted until DeliverWaitingPosts runs on the test's own thread,
// so the rows can be read straight after it returns. The subscription, link and share are set up
// first, because a pending record is posted only where all three allow it.
TEST(PendingDeliveryDb, EveryPendingRecordOfAnActiveSubscriptionIsPostedOnceAndMarked) {
  testing::FakeUpperPlatform up;
  ASSERT_TRUE(up.ready());
  auto t = orm::testing::TestDatabase::Create();
  ASSERT_TRUE(t) << t.error().text();
  auto store = std::make_shared<gat1400db::DB>((*t)->shared());
  ASSERT_TRUE(store->AutoMigrate(true));
  CoreOptions options;
  options.start_loops = false;
  auto core = NewCore("34020000005030000001", store, nullptr, nullptr, {}, options);
  ASSERT_TRUE(core) << core.error().text();
  Federation& federation = (*core)->federation();
  federation.AddSubscribes(testing::ActiveSubscription("S1", "UP1", "12", up.NotifyURL()));
  federation.AddCascade(up.Link("UP1"));
  federation.StoreShare(NewShareInfo("UP1", "D1", {}));

  // 120 pending records, 5 of a subscription no longer active, and 2 refused ones.
  for (int i = 0; i < 127; ++i) {
    // N0 to N119 are pending under S1, N120 to N124 are pending under GONE, which was never added
    // as a subscription, and N125 and N126 are refused ones under S1.
    NotificationRecord r;
    r.NotificationID = "N" + std::to_string(i);
    r.SubscribeID = i < 120 || i >= 125 ? "S1" : "GONE";
    r.UpID = "UP1";
    r.DeviceID = "D1";  // shared with UP1, and no lower platform's row
    r.Result = i < 125 ? "code[503] err[]" : "codeObj[1] err[busy]";
    r.TryCount = i < 125 ? 1 : 3;
    r.Pending = i < 125;
    r.Ext.NotificationID = r.NotificationID;
    r.Ext.InfoIDs = "DeviceList";
    ASSERT_TRUE(store->AddNotificationRecord(r));
  }
  federation.TEST_SetRegistered("UP1", true);
  federation.DeliverWaitingPosts();

  std::map<std::string, int> posted;
  // Counting by ID keeps a repeat visible: a record posted twice leaves the map at 120 entries but
  // shows 2 in its count.
  for (const auto& n : up.Received()) ++posted[n.NotificationID];
  EXPECT_EQ(posted.size(), 120u);
  for (const auto& [id, times] : posted) EXPECT_EQ(times, 1) << id;
  std::vector<NotificationRecord> rows;
  // Ordering by id puts the rows in insertion order, so index i below is the i of the loop that
  // made them.
  ASSERT_TRUE(orm::Query<NotificationRecord>((*t)->db()).OrderBy("id").Find(rows));
  ASSERT_EQ(rows.size(), 127u);
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const bool delivered = i < 120;
    EXPECT_EQ(r.Result == "OK", delivered) << r.NotificationID << " " << r.Result;
    EXPECT_EQ(r.Pending, i >= 120 && i < 125) << r.NotificationID;
    EXPECT_EQ(r.DeliveredAt.size(), delivered ? 19u : 0u) << r.NotificationID;
    // A confirmed post adds no failed try, so delivered rows keep the 1 they were stored with.
    EXPECT_EQ(r.TryCount, i < 125 ? 1 : 3) << r.NotificationID;
  }
}

}  // namespace
}  // namespace morvane::gat1400
