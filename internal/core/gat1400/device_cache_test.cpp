/*
 * Tests the device table through a Core that has no loops, on a clock and a store that the tests
 * control. A test sets the time, registers or loads devices, runs a status pass or a recount by
 * hand, then reads the table entry and drains the notification queue. Nothing else consumes that
 * queue, so its content is exactly what the passes pushed since the last drain.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/test_support.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// 2026-12-16 10:00:00 UTC.
constexpr int64_t kNow = 1797415200;

// A Core without loops on a clock the test moves by hand.
class DeviceCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::Bootstrap config;
    config.gat1400.host = "10.0.0.5";
    config.gat1400.port = "8080";
    CoreOptions options;
    options.start_loops = false;
    // Reads now_ at each call, so a test moves the Core's time by assigning to it. The lambda
    // holds the fixture pointer, so the Core must not outlive the fixture.
    options.clock = [this] { return system_clock::time_point(seconds(now_.load())); };
    auto core = NewCore("34020000005030000001", store_, nullptr, nullptr, config, options);
    ASSERT_TRUE(core) << core.error().text();
    core_ = *core;
  }

  // Registers `id` so that its last keepalive is `age` seconds old.
  void RegisterAged(const std::string& id, int64_t age) {
    // Registration stamps the entry with the current time, so the clock is set back for the call
    // and then restored. An age of 91 gives a keepalive at kNow - 91; a negative age gives one in
    // the future.
    now_ = kNow - age;
    core_->DeviceRegister(id, "cam " + id, 100, 0);
    now_ = kNow;
  }

  // The notifications the last passes queued.
  std::vector<NotifyEntry> Queued() {
    std::vector<NotifyEntry> out;
    // A wait of zero ends the loop as soon as the queue is empty. Draining also clears it, so each
    // check sees just the notifications of its own passes.
    while (auto entry = core_->Notify.PopFor(std::chrono::milliseconds(0))) {
      out.push_back(std::move(*entry));
    }
    return out;
  }

  std::atomic<int64_t> now_{kNow};
  std::shared_ptr<testing::FakeStorer> store_ = std::make_shared<testing::FakeStorer>();
  std::shared_ptr<Core> core_;
};

// Covers both sides of the limit from both states. At exactly 90 the state stays as it was, and an
// age of -5, a keepalive ahead of the clock, counts as fresh.
TEST_F(DeviceCacheTest, StatusPassTurnsDevicesOnlineAndOfflineAtNinetySeconds) {
  const struct {
    int64_t age;
    bool online_before;
    bool online_after;
  } cases[] = {
      {91, true, false}, {90, true, true}, {90, false, false}, {89, false, true},
      {89, true, true},  {0, false, true}, {-5, false, true},  {1000, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("age " + std::to_string(c.age) + (c.online_before ? " online" : " offline"));
    RegisterAged("D1", c.age);
    // Set directly because registration leaves the entry offline, while some cases need a device
    // that is already online.
    core_->Devices.Load("D1")->Online = c.online_before;
    core_->CheckDeviceStatus();
    EXPECT_EQ(core_->Devices.Load("D1")->Online.load(), c.online_after);
    // One notification for a flip and none otherwise, so a pass that confirms the present state
    // stays silent.
    EXPECT_EQ(Queued().size(), c.online_before != c.online_after ? 1u : 0u);
  }
}

// Two devices change in one pass, yet a single notification is queued, and it also names D3, which
// did not change.
TEST_F(DeviceCacheTest, OneStatusListOfEveryDevicePerChangingPass) {
  RegisterAged("D1", 10);   // offline -> online
  RegisterAged("D2", 20);   // offline -> online
  RegisterAged("D3", 500);  // stays offline
  core_->CheckDeviceStatus();
  auto queued = Queued();
  ASSERT_EQ(queued.size(), 1u);
  const SubscribeNotificationObject& n = *queued[0];
  EXPECT_EQ(n.InfoIDs, "DeviceStatusList");
  EXPECT_EQ(n.ExecuteOperation, 1);
  EXPECT_TRUE(n.NotificationID.empty() && n.SubscribeID.empty() && n.TriggerTime.empty());
  EXPECT_FALSE(n.FaceObjectList.has_value() || n.DeviceList.has_value());
  ASSERT_TRUE(n.DeviceStatusList.has_value());
  const auto& list = n.DeviceStatusList->APEStatusListObject;
  EXPECT_EQ(list.TotalNum, 0);
  std::map<std::string, std::string> online;
  for (const auto& s : list.APEStatusObject) {
    online[s.ApeID] = s.IsOnline;
    EXPECT_EQ(s.CurrenTime, timeutil::FormatCompact(system_clock::time_point(seconds(kNow))));
  }
  // IsOnline is text: "1" for online, "2" for offline.
  EXPECT_EQ(online, (std::map<std::string, std::string>{{"D1", "1"}, {"D2", "1"}, {"D3", "2"}}));

  core_->CheckDeviceStatus();  // nothing changed since
  EXPECT_TRUE(Queued().empty());
}

TEST_F(DeviceCacheTest, DevicesLoadedAtStartUpStaySilentUntilTheyRegister) {
  store_->SetCount("D1", 7);
  // Makes the count of D2 fail, to show that the device is still added, with a counter of 0.
  store_->FailCount("D2");
  core_->AddDevices("D1", "gate");
  core_->AddDevices("D2", "lobby");
  auto d1 = core_->Devices.Load("D1");
  ASSERT_TRUE(d1);
  EXPECT_EQ(d1->CurrentCount.load(), 7);
  EXPECT_EQ(d1->MaxCount.load(), 0);
  EXPECT_EQ(d1->LastHeartbeatAt.load(), 0);
  EXPECT_EQ(d1->IsOnline(), "2");
  EXPECT_EQ(d1->DevicesName, "gate");
  EXPECT_EQ(core_->Devices.Load("D2")->CurrentCount.load(), 0);  // the count failed

  core_->CheckDeviceStatus();
  // The keepalive time of 0 makes both devices far too old, but they are offline already, so
  // nothing flips.
  EXPECT_TRUE(Queued().empty());

  core_->DeviceRegister("D1", "gate", 50, 9);
  auto registered = core_->Devices.Load("D1");
  // d1 still points to the entry from start-up, so the comparison shows that registration stored a
  // new one.
  EXPECT_NE(registered, d1);  // replaced whole
  EXPECT_EQ(registered->LastHeartbeatAt.load(), kNow);
  EXPECT_EQ(registered->MaxCount.load(), 50);
  EXPECT_EQ(registered->CurrentCount.load(), 9);
  EXPECT_EQ(registered->IsOnline(), "2");  // online only after the next pass
  core_->CheckDeviceStatus();
  EXPECT_EQ(registered->IsOnline(), "1");
  EXPECT_EQ(Queued().size(), 1u);
}

TEST_F(DeviceCacheTest, KeepaliveAndUnregistration) {
  RegisterAged("D1", 30);
  core_->CheckDeviceStatus();
  core_->DeviceUnRegister("D1");
  EXPECT_EQ(core_->Devices.Load("D1")->IsOnline(), "2");
  EXPECT_EQ(core_->Devices.Load("D1")->LastHeartbeatAt.load(), kNow - 30);
  // Discards the list from D1's first turn to online, so that the count below covers the next pass
  // alone.
  Queued();
  core_->CheckDeviceStatus();  // the keepalive is still fresh: online again, announced
  EXPECT_EQ(core_->Devices.Load("D1")->IsOnline(), "1");
  EXPECT_EQ(Queued().size(), 1u);

  now_ = kNow + 100;
  core_->DeviceHeartbeat("D1");
  EXPECT_EQ(core_->Devices.Load("D1")->LastHeartbeatAt.load(), kNow + 100);

  // Unknown IDs are ignored and must not create entries: the table still holds one device.
  core_->DeviceHeartbeat("nobody");
  core_->DeviceUnRegister("nobody");
  EXPECT_EQ(core_->Devices.Size(), 1u);
}

TEST_F(DeviceCacheTest, RecountKeepsTheCounterAndZeroesFailedDevices) {
  core_->ResetCollionCount();  // empty table: no store call
  EXPECT_TRUE(store_->statistics_calls().empty());

  core_->DeviceRegister("D1", "a", -1, 3);
  core_->DeviceRegister("D2", "b", -1, 4);
  auto d1 = core_->Devices.Load("D1");
  store_->SetCount("D1", 12);
  store_->FailCount("D2");
  core_->ResetCollionCount();
  // The recount must write into the existing entry: the same pointer goes from 3 to 12, so code
  // that already holds it keeps counting on the right object.
  EXPECT_EQ(core_->Devices.Load("D1"), d1);
  EXPECT_EQ(d1->CurrentCount.load(), 12);
  // The failed count replaces the earlier 4 with 0 instead of leaving it.
  EXPECT_EQ(core_->Devices.Load("D2")->CurrentCount.load(), 0);
}

TEST_F(DeviceCacheTest, CountsTodayInLocalTime) {
  store_->SetCount("D1", 5);
  ASSERT_EQ(core_->CountToday("D1").value_or(-1), 5);
  const auto calls = store_->statistics_calls();
  ASSERT_EQ(calls.size(), 1u);
  // The expected day is the first ten characters of the Core's own time in local form, so the test
  // does not depend on the machine's time zone.
  const std::string day = timeutil::FormatDateTime(core_->Now()).substr(0, 10);
  EXPECT_EQ(calls[0].start.Format(), day + " 00:00:00");
  EXPECT_EQ(calls[0].end.Format(), day + " 23:59:59");
  EXPECT_EQ(calls[0].device_id, "D1");
  // Nothing of today falls outside the range, nothing of yesterday or tomorrow inside it.
  EXPECT_LE(calls[0].start.time_point(), core_->Now());
  // The end is the last nanosecond of the day, so one nanosecond more must lie after the present
  // time.
  EXPECT_GT(calls[0].end.time_point() + std::chrono::nanoseconds(1), core_->Now());
  // One second past the end falls into the next day, whose start must come exactly one nanosecond
  // after this end: the days leave no gap and do not overlap.
  const auto [next_start, next_end] = DayBounds(calls[0].end.time_point() + seconds(1));
  EXPECT_EQ(next_start.time_point(), calls[0].end.time_point() + std::chrono::nanoseconds(1));
}

}  // namespace
}  // namespace morvane::gat1400
