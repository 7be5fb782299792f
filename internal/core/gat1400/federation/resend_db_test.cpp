// The resend over the database store, on SQLite and (under MORVANE_TEST_DB=postgres) on
// PostgreSQL: the store's cursor and paging as the resend drives them.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/federation/testing/fake_upper_platform.h"
#include "internal/core/gat1400/federation/testing/federation_fixture.h"
#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "pkg/orm/query.h"
#include "pkg/orm/testdb.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {
namespace {

using std::chrono::seconds;

// Seeds a real database with more pending records than one page holds, runs the resend once and
// checks both the posts and the stored rows. The subscription is made active before the records
// exist, so the wake-up in AddSubscribes has nothing to send yet.
TEST(ResendDb, EveryFailedRecordOfAnActiveSubscriptionIsPostedOnceAndMarked) {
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
  (*core)->federation().AddSubscribes(
      testing::ActiveSubscription("S1", "UP1", "12", up.NotifyURL()));

  // 120 failed records, 70 of them in one second, and 5 of a subscription no longer active.
  const auto t0 = std::chrono::system_clock::time_point(seconds(1797415200));
  for (int i = 0; i < 125; ++i) {
    NotificationRecord r;
    r.NotificationID = "N" + std::to_string(i);
    r.SubscribeID = i < 120 ? "S1" : "GONE";
    r.UpID = "UP1";
    // N0 to N69 share t0 and the later ones get t0 + i, so N70 is 70 seconds on. With pages of 50,
    // the edge after N49 falls inside the shared second.
    r.TriggerTime = timeutil::FormatCompact(t0 + seconds(i < 70 ? 0 : i));
    r.Result = "code[0] err[refused]";
    r.TryCount = 3;
    r.Ext.NotificationID = r.NotificationID;
    r.Ext.InfoIDs = "DeviceList";
    ASSERT_TRUE(store->AddNotificationRecord(r));
  }
  (*core)->federation().NotificationReSend("UP1");

  std::map<std::string, int> posted;
  for (const auto& n : up.Received()) ++posted[n.NotificationID];
  // The size shows that no record was skipped; the loop below shows that none went out twice.
  EXPECT_EQ(posted.size(), 120u);
  for (const auto& [id, times] : posted) EXPECT_EQ(times, 1) << id;
  std::vector<NotificationRecord> rows;
  ASSERT_TRUE(orm::Query<NotificationRecord>((*t)->db()).Find(rows));
  ASSERT_EQ(rows.size(), 125u);
  for (const auto& r : rows) {
    // Comparing the two conditions checks both ways: an S1 row left failed breaks it, and so does
    // a GONE row marked OK.
    EXPECT_EQ(r.Result == "OK", r.SubscribeID == "S1") << r.NotificationID << " " << r.Result;
  }
}

}  // namespace
}  // namespace morvane::gat1400
