/*
 * Tests the life of subscriptions received from upper platforms, from saving and activation
 * through listing and cancelling to deletion and expiry. Lists mostly go in through
 * PlaceSubscribes, and the checks then compare two places: the rows in the test store and the
 * entries in the core's active table. The store outlives the core, so a test imitates a restart by
 * dropping the core and making another over the same store. Store failures are switched on by
 * operation name or by subscription ID, and the clock is fixed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/federation/testing/federation_fixture.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

constexpr int64_t kNow = 1797415200;  // 2026-12-16 10:00:00 UTC

class SubscriptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // UP1 needs a device list before its subscriptions can become active; UpdateSubscribes fails
    // without one.
    store_->SetCascadeDeviceIDs("UP1", {"D1", "D2"});
    core_ = NewCore_();
  }

  std::shared_ptr<Core> NewCore_() {
    CoreOptions options;
    options.start_loops = false;
    // A fixed clock makes LocalTime exact and lets the sweep be tested to the second.
    options.clock = [] { return system_clock::time_point(seconds(kNow)); };
    auto core = NewCore("34020000005030000001", store_, nullptr, nullptr, {}, options);
    // EXPECT, because the fatal ASSERT forms need a function that returns void; a failed start
    // gives nullptr.
    EXPECT_TRUE(core) << core.error().text();
    return core ? *core : nullptr;
  }

  // An object that is far from its end at kNow, with a receive address made from its ID so that
  // objects differ.
  static SubscribeObject Object(std::string id, int64_t operate = 0) {
    SubscribeObject s;
    s.SubscribeID = std::move(id);
    s.SubscribeDetail = "12";
    s.ReceiveAddr = "http://10.0.0.9/notify/" + s.SubscribeID;
    s.EndTime = "20991231235959";
    s.OperateType = operate;
    return s;
  }

  // Stores and activates the list as the subscription endpoint does.
  ResponseStatusListOutput Receive(const SubscribeObjects& list, const std::string& sender) {
    return core_->federation().PlaceSubscribes(list, sender);
  }

  std::shared_ptr<testing::FederationStore> store_ = std::make_shared<testing::FederationStore>();
  std::shared_ptr<Core> core_;
};

TEST_F(SubscriptionsTest, EachObjectIsSavedAndReportedOnItsOwnAndTheSavedBecomeActive) {
  store_->FailSave("S2");
  const auto out = Receive({Object("S1"), Object("S2"), Object("S3")}, "UP1");
  const auto& statuses = out.ResponseStatusListObject.ResponseStatusObject;
  ASSERT_EQ(statuses.size(), 3u);
  // S2 fails in the middle, which shows that the loop goes on to S3 and keeps the order.
  const int64_t codes[] = {0, 1, 0};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(statuses[i].Id, "S" + std::to_string(i + 1));
    EXPECT_EQ(statuses[i].StatusCode, codes[i]);
    EXPECT_EQ(statuses[i].RequestURL, "http://10.0.0.9/notify/S" + std::to_string(i + 1));
    EXPECT_EQ(statuses[i].LocalTime,
              timeutil::FormatCompact(system_clock::time_point(seconds(kNow))));
  }
  EXPECT_EQ(statuses[1].StatusString, "数据发生错误");
  EXPECT_EQ(statuses[0].StatusString, "");
  EXPECT_EQ(store_->subscribes().size(), 2u);
  // The one not saved may name another party's subscription: it stays inactive.
  EXPECT_FALSE(core_->federation().ActiveSubscription("S2"));
  for (const char* id : {"S1", "S3"}) {
    auto entry = core_->federation().ActiveSubscription(id);
    ASSERT_TRUE(entry) << id;
    EXPECT_TRUE(entry->IsUP);
    EXPECT_EQ(entry->FormID, "UP1");
    EXPECT_EQ(entry->DeviceIDs, (std::vector<std::string>{"D1", "D2"}));
  }
}

TEST_F(SubscriptionsTest, ASenderThatIsNoUpperPlatformIsStoredButNeverActive) {
  // The save succeeds, so the status is 0; the later device lookup for STRANGER fails, and
  // PlaceSubscribes just logs that.
  const auto out = Receive({Object("S1")}, "STRANGER");
  EXPECT_EQ(out.ResponseStatusListObject.ResponseStatusObject.at(0).StatusCode, 0);
  EXPECT_FALSE(core_->federation().ActiveSubscription("S1"));
  ASSERT_EQ(store_->subscribes().size(), 1u);
  EXPECT_TRUE(store_->subscribes()[0].IsUP);
  EXPECT_EQ(store_->subscribes()[0].FormID, "STRANGER");

  core_.reset();
  core_ = NewCore_();  // a restart
  // InitSubscribe meets the same failed lookup, skips the row and still lets the core start.
  EXPECT_EQ(core_->federation().ActiveSubscriptionCount(), 0u);
}

TEST_F(SubscriptionsTest, ACancellationReplacesTheRowAndEndsTheActiveEntry) {
  Receive({Object("S1"), Object("S2")}, "UP1");
  // Same ID and same sender, so the row is replaced, not added, and OperateType 1 takes the entry
  // out of the table.
  Receive({Object("S1", 1)}, "UP1");
  EXPECT_FALSE(core_->federation().ActiveSubscription("S1"));
  EXPECT_TRUE(core_->federation().ActiveSubscription("S2"));
  auto listed = core_->federation().FindSubscribes("UP1", {});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->second, 2);
  bool cancelled = false;
  // Looks through the whole list, so the check does not depend on the order of the rows.
  for (const auto& s : listed->first) cancelled |= s.SubscribeID == "S1" && s.OperateType == 1;
  EXPECT_TRUE(cancelled);

  // After a restart the cancellation stays inactive, the other comes back.
  core_.reset();
  core_ = NewCore_();
  EXPECT_FALSE(core_->federation().ActiveSubscription("S1"));
  EXPECT_TRUE(core_->federation().ActiveSubscription("S2"));
}

TEST_F(SubscriptionsTest, StartUpActivatesOnlyRowsFromUpperPlatformsThatStillExist) {
  store_->SetCascadeDeviceIDs("UP2", {"D8"});
  Receive({Object("A")}, "UP1");
  Receive({Object("B")}, "UP2");
  Receive({Object("C")}, "GONE");
  Subscribe down;
  down.ID = "DOWN";
  down.IsUP = false;
  down.FormID = "UP1";
  down.Ext = Object("DOWN");
  ASSERT_TRUE(store_->SaveSubscribe(down));
  // B was activated with D8; changing the list now means that D9 can only come from the lookup at
  // start-up.
  store_->SetCascadeDeviceIDs("UP2", {"D9"});

  core_.reset();
  core_ = NewCore_();
  // A and B count. C is skipped for want of a device list, and DOWN is not among the rows read,
  // being is_up false.
  EXPECT_EQ(core_->federation().ActiveSubscriptionCount(), 2u);
  ASSERT_TRUE(core_->federation().ActiveSubscription("B"));
  EXPECT_EQ(core_->federation().ActiveSubscription("B")->DeviceIDs, std::vector<std::string>{"D9"});
  EXPECT_TRUE(core_->federation().ActiveSubscription("A"));

  // Unlike one unreadable device list, a failure to read the rows makes NewCore fail.
  store_->Fail("FindAllSubscribes");
  CoreOptions options;
  options.start_loops = false;
  EXPECT_FALSE(NewCore("34020000005030000001", store_, nullptr, nullptr, {}, options));
}

TEST_F(SubscriptionsTest, FindSubscribesPagesByHundredAndReportsStoreFailures) {
  SubscribeObjects many;
  for (int i = 0; i < 130; ++i) many.push_back(Object("S" + std::to_string(i)));
  Receive(many, "UP1");
  // Stored under an empty sender, so it is outside UP1's total; the empty up_id further down
  // matches just this row and is no wildcard.
  Receive({Object("X")}, "");

  auto first = core_->federation().FindSubscribes("UP1", {});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->second, 130);
  EXPECT_EQ(first->first.size(), 100u);
  page::Filter second_page;
  // RecordStartNo counts pages, not rows: page 2 starts after 100 rows and holds the remaining 30.
  second_page.RecordStartNo = 2;
  EXPECT_EQ(core_->federation().FindSubscribes("UP1", second_page)->first.size(), 30u);
  auto console = core_->federation().FindSubscribes("", {});
  ASSERT_TRUE(console);
  ASSERT_EQ(console->first.size(), 1u);
  EXPECT_EQ(console->first[0].SubscribeID, "X");
  auto none = core_->federation().FindSubscribes("UP9", {});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->second, 0);
  EXPECT_TRUE(none->first.empty());

  store_->Fail("FindSubscribes");
  auto failed = core_->federation().FindSubscribes("UP1", {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Reason(), "ErrStore");
  EXPECT_EQ(failed.error().Details(),
            std::vector<std::string>{
                "err[select subscribes failed] := c.storer.FindSubscribes(&subscribe, in.page)"});
}

TEST_F(SubscriptionsTest, DeletionsRemoveRowsAndEntries) {
  // An empty device list still marks UP2 as existing, so T1 becomes active.
  store_->SetCascadeDeviceIDs("UP2", {});
  Receive({Object("S1"), Object("S2")}, "UP1");
  Receive({Object("T1")}, "UP2");

  const auto statuses = core_->federation().DelSubscribesAs("UP1", {"S1", "NOPE"});
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].StatusCode, 0);
  EXPECT_EQ(statuses[1].Id, "NOPE");
  EXPECT_EQ(statuses[1].StatusCode, 0);
  EXPECT_FALSE(core_->federation().ActiveSubscription("S1"));

  EXPECT_TRUE(core_->federation().DelSubscribesByUpID("UP1"));
  EXPECT_FALSE(core_->federation().ActiveSubscription("S2"));
  EXPECT_TRUE(core_->federation().ActiveSubscription("T1"));
  // T1 is the one row left: S1 went by its ID and S2 with the rest of UP1.
  ASSERT_EQ(store_->subscribes().size(), 1u);

  // From here the store refuses deletions; T1's entry must outlast both attempts, since its row is
  // still there.
  store_->Fail("DelSubscribeOwned");
  const auto failed = core_->federation().DelSubscribesAs("UP2", {"T1"});
  EXPECT_EQ(failed.at(0).StatusCode, 1);
  EXPECT_TRUE(core_->federation().ActiveSubscription("T1"));
  store_->Fail("DelSubscribesByFormID");
  auto by_up = core_->federation().DelSubscribesByUpID("UP2");
  ASSERT_FALSE(by_up);
  EXPECT_EQ(by_up.error().Details(),
            std::vector<std::string>{"err[delete failed] := "
                                     "c.store.DelSubscribesByFormID(upid[UP2])"});
  EXPECT_TRUE(core_->federation().ActiveSubscription("T1"));
}

// The sweep reads EndTime in UTC; the clock stands at 2026-12-16 10:00:00 UTC.
TEST_F(SubscriptionsTest, TheSweepRemovesEntriesWhoseEndTimeHasPassed) {
  const struct {
    const char* end;
    bool stays;
  } cases[] = {
      {"", false},                // no end: the earliest time there is
      {"not a time", false},      //
      {"20261216095959", false},  // a second ago
      {"20261216100000", true},   // now: not yet after it
      {"20261216100001", true},   //
      {"20991231235959", true},   //
  };
  // S0 to S5 follow the table: S0 to S2 must go, S3 to S5 must stay.
  SubscribeObjects list;
  for (size_t i = 0; i < std::size(cases); ++i) {
    list.push_back(Object("S" + std::to_string(i)));
    list.back().EndTime = cases[i].end;
  }
  Receive(list, "UP1");
  core_->federation().TickerClear();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(core_->federation().ActiveSubscription("S" + std::to_string(i)) != nullptr,
              cases[i].stays)
        << cases[i].end;
  }
  EXPECT_EQ(store_->subscribes().size(), std::size(cases));  // rows stay
}

TEST_F(SubscriptionsTest, UpdatingAnUpperPlatformReactivatesItsSubscriptionsWithNewDevices) {
  Receive({Object("S1")}, "UP1");
  // Handed straight to AddSubscribes, this skips the store, so the row keeps OperateType 0 and can
  // be activated again.
  SubscribeInfo cancel;
  cancel.ID = "S1";
  cancel.Ext.OperateType = 1;
  core_->federation().AddSubscribes(cancel);  // the entry ends, the row stays
  device::CascadeLink link;
  link.ID = "UP1";
  link.DeviceIDs = {"D7"};
  // No AddCascade comes before, so the unregistered link checked below is made by this call, which
  // also reactivates S1 from its row.
  core_->federation().UpdateCascade(link);
  auto entry = core_->federation().ActiveSubscription("S1");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->DeviceIDs, std::vector<std::string>{"D7"});
  auto cascade = core_->federation().GetCascade("UP1");
  ASSERT_TRUE(cascade);
  EXPECT_FALSE(cascade->Registered);
  EXPECT_EQ(cascade->LastRegisteredAt, 0);
  EXPECT_EQ(cascade->Record.DeviceIDs, std::vector<std::string>{"D7"});
}

}  // namespace
}  // namespace morvane::gat1400
