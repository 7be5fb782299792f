#include "internal/core/gat1400/registry/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/testing/fake_storer.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// 2026-12-16 10:00:00 UTC.
constexpr int64_t kNow = 1797415200;

// A registry on a clock the test moves by hand, with today's counts set by the test.
class RegistryTest : public ::testing::Test {
 protected:
  // Registers `id` so that its last keepalive is `age` seconds old.
  void RegisterAged(const std::string& id, int64_t age, int64_t cap = 100) {
    now_ = kNow - age;
    registry_.RegisterDevice(id, "cam " + id, cap);
    now_ = kNow;
  }

  void SetCount(const std::string& id, int64_t count) {
    std::lock_guard lock(mu_);
    counts_[id] = count;
  }
  void FailCount(const std::string& id) {
    std::lock_guard lock(mu_);
    failing_.insert(id);
  }

  // The IsOnline text of `id` in a status list.
  static std::string OnlineIn(const device::APEStatusList& list, const std::string& id) {
    for (const auto& s : list.APEStatusListObject.APEStatusObject) {
      if (s.ApeID == id) return s.IsOnline;
    }
    return "";
  }

  std::atomic<int64_t> now_{kNow};
  std::mutex mu_;
  std::map<std::string, int64_t> counts_;  // GUARDED_BY(mu_)
  std::set<std::string> failing_;          // GUARDED_BY(mu_)
  std::shared_ptr<testing::FakeStorer> store_ = std::make_shared<testing::FakeStorer>();
  Registry registry_{store_,
                     [this](std::string_view id) -> Result<int64_t> {
                       std::lock_guard lock(mu_);
                       if (failing_.count(std::string(id)) != 0) return Errorf("count failed");
                       auto it = counts_.find(std::string(id));
                       return it == counts_.end() ? 0 : it->second;
                     },
                     [this] { return system_clock::time_point(seconds(now_.load())); }};
};

TEST(LinkOnline, AtMostNinetySecondsOldAndNeverWithoutAHeartbeat) {
  constexpr int64_t now = kNow;
  EXPECT_TRUE(device::LinkOnline(now - 89, now));
  EXPECT_TRUE(device::LinkOnline(now - 90, now));
  EXPECT_FALSE(device::LinkOnline(now - 91, now));
  EXPECT_TRUE(device::LinkOnline(now + 5, now));  // stamped in the future
  EXPECT_FALSE(device::LinkOnline(0, now));       // out of service
}

// Admission (IsAlive), the status pass and the console's listing (LiveState) give one answer
// at every age around the threshold; the pass sets the flag to it from either state.
TEST_F(RegistryTest, AdmissionStatusPassAndListingAgreeAtTheThreshold) {
  const std::string id = "34020000001190000001";
  for (const int64_t age : {-5, 0, 89, 90, 91, 1000}) {
    for (const bool online_before : {false, true}) {
      SCOPED_TRACE("age " + std::to_string(age) + (online_before ? " online" : " offline"));
      const bool online = device::LinkOnline(kNow - age, kNow);
      RegisterAged(id, age);
      if (online_before) {
        now_ = kNow - age;  // a pass right after the registration turns it online
        ASSERT_TRUE(registry_.CheckStatus());
        now_ = kNow;
      }
      EXPECT_EQ(registry_.IsAlive(id), online);
      EXPECT_EQ(registry_.LiveState(id)->online, online);
      auto changed = registry_.CheckStatus();
      ASSERT_EQ(changed.has_value(), online != online_before);
      if (changed) {
        EXPECT_EQ(OnlineIn(*changed, id), online ? "1" : "2");
      }
    }
  }
}

TEST_F(RegistryTest, DevicesLoadedAtStartUpStayOfflineAndCappedUntilTheyRegister) {
  SetCount("D1", 7);
  FailCount("D2");
  registry_.LoadDevice("D1", "gate");
  registry_.LoadDevice("D2", "lobby");
  auto d1 = registry_.LiveState("D1");
  ASSERT_TRUE(d1);
  EXPECT_EQ(d1->current_count, 7);
  EXPECT_EQ(d1->heartbeat_at, 0);
  EXPECT_FALSE(d1->online);
  EXPECT_EQ(registry_.DeviceName("D1"), "gate");
  EXPECT_EQ(registry_.LiveState("D2")->current_count, 0);  // the count failed
  EXPECT_TRUE(registry_.CapReached("D1"));                 // cap 0 until registered
  EXPECT_FALSE(registry_.IsAlive("D1"));
  EXPECT_FALSE(registry_.CheckStatus());

  SetCount("D1", 9);
  registry_.RegisterDevice("D1", "gate", 50);
  auto registered = registry_.LiveState("D1");
  EXPECT_EQ(registered->heartbeat_at, kNow);
  EXPECT_EQ(registered->current_count, 9);
  EXPECT_FALSE(registry_.CapReached("D1"));
  auto statuses = registry_.CheckStatus();
  ASSERT_TRUE(statuses);
  EXPECT_EQ(OnlineIn(*statuses, "D1"), "1");
  EXPECT_EQ(OnlineIn(*statuses, "D2"), "2");
}

TEST_F(RegistryTest, KeepaliveUnregistrationAndDeletion) {
  RegisterAged("34020000001190000001", 30);
  const std::string id = "34020000001190000001";
  ASSERT_TRUE(registry_.CheckStatus());

  now_ = kNow + 100;
  EXPECT_FALSE(registry_.IsAlive(id));
  registry_.KeepaliveDevice(id);
  EXPECT_EQ(registry_.LiveState(id)->heartbeat_at, kNow + 100);
  EXPECT_TRUE(registry_.IsAlive(id));

  // Unregistered with a fresh keepalive: out of service, and a keepalive does not bring it
  // back; the next pass announces it offline. Only a registration puts it back.
  registry_.UnRegisterDevice(id);
  EXPECT_FALSE(registry_.IsAlive(id));
  EXPECT_FALSE(registry_.LiveState(id)->online);
  registry_.KeepaliveDevice(id);
  EXPECT_FALSE(registry_.IsAlive(id));
  EXPECT_EQ(registry_.LiveState(id)->heartbeat_at, 0);
  auto offline = registry_.CheckStatus();
  ASSERT_TRUE(offline);
  EXPECT_EQ(OnlineIn(*offline, id), "2");
  EXPECT_FALSE(registry_.CheckStatus());
  registry_.RegisterDevice(id, "cam", 100);
  EXPECT_TRUE(registry_.IsAlive(id));

  registry_.KeepaliveDevice("nobody");
  registry_.UnRegisterDevice("nobody");
  EXPECT_FALSE(registry_.LiveState("nobody"));
  registry_.ForgetDevice(id);
  EXPECT_FALSE(registry_.LiveState(id));
  EXPECT_FALSE(registry_.IsAlive(id));
}

TEST_F(RegistryTest, RecountSetsEveryDevicesCountAndZeroesFailedOnes) {
  registry_.RecountToday();  // empty table: nothing to do
  SetCount("D1", 3);
  SetCount("D2", 4);
  registry_.RegisterDevice("D1", "a", -1);
  registry_.RegisterDevice("D2", "b", -1);
  SetCount("D1", 12);
  FailCount("D2");
  registry_.RecountToday();
  EXPECT_EQ(registry_.LiveState("D1")->current_count, 12);
  EXPECT_EQ(registry_.LiveState("D2")->current_count, 0);
}

TEST_F(RegistryTest, AdmissionChecksAndCountsTheCapInOneStep) {
  const struct {
    int64_t cap;
    int64_t count;
    UploadVerdict verdict;
  } cases[] = {
      {-1, 1'000'000, UploadVerdict::kAdmitted}, {0, 0, UploadVerdict::kCapReached},
      {5, 5, UploadVerdict::kCapReached},        {5, 6, UploadVerdict::kCapReached},
      {5, 4, UploadVerdict::kAdmitted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cap) + "/" + std::to_string(c.count));
    SetCount("D1", c.count);
    registry_.RegisterDevice("D1", "cam", c.cap);
    EXPECT_EQ(registry_.CapReached("D1"), c.verdict == UploadVerdict::kCapReached);
    auto admission = registry_.AdmitUpload("D1");
    EXPECT_EQ(admission.verdict, c.verdict);
    const bool admitted = c.verdict == UploadVerdict::kAdmitted;
    EXPECT_EQ(registry_.LiveState("D1")->current_count, c.count + (admitted ? 1 : 0));
    admission.reservation.Keep();
    EXPECT_EQ(registry_.LiveState("D1")->current_count, c.count + (admitted ? 1 : 0));
  }
  EXPECT_EQ(registry_.AdmitUpload("lower platform").verdict, UploadVerdict::kNoDevice);
  EXPECT_FALSE(registry_.CapReached("lower platform"));
}

TEST_F(RegistryTest, AReservationNotKeptIsGivenBackOnce) {
  registry_.RegisterDevice("D1", "cam", 1);
  {
    auto admission = registry_.AdmitUpload("D1");
    ASSERT_EQ(admission.verdict, UploadVerdict::kAdmitted);
    EXPECT_EQ(registry_.AdmitUpload("D1").verdict, UploadVerdict::kCapReached);
    UploadReservation moved = std::move(admission.reservation);
    moved.GiveBack();
    moved.GiveBack();
    EXPECT_EQ(registry_.LiveState("D1")->current_count, 0);
  }
  EXPECT_EQ(registry_.LiveState("D1")->current_count, 0);
  { auto dropped = registry_.AdmitUpload("D1"); }  // destroyed unkept: given back
  EXPECT_EQ(registry_.LiveState("D1")->current_count, 0);

  // A recount in between already holds the true figure: nothing is given back.
  auto admission = registry_.AdmitUpload("D1");
  SetCount("D1", 0);
  registry_.RecountToday();
  admission.reservation.GiveBack();
  EXPECT_EQ(registry_.LiveState("D1")->current_count, 0);
}

TEST_F(RegistryTest, AReservationGrowsAsFarAsTheCapAndGivesBackWhatWasNotStored) {
  registry_.RegisterDevice("D1", "cam", 5);
  auto count = [&] { return registry_.LiveState("D1")->current_count; };
  auto first = registry_.AdmitUpload("D1");
  EXPECT_EQ(first.reservation.Grow(3), 3);
  EXPECT_EQ(count(), 3);
  auto second = registry_.AdmitUpload("D1");
  ASSERT_EQ(second.verdict, UploadVerdict::kAdmitted);
  EXPECT_EQ(second.reservation.Grow(4), 2);  // the cap leaves one more
  EXPECT_EQ(second.reservation.Grow(1), 1);  // fewer than held: the rest waits for Settle
  EXPECT_EQ(count(), 5);
  EXPECT_EQ(registry_.AdmitUpload("D1").verdict, UploadVerdict::kCapReached);
  first.reservation.Settle(1);
  EXPECT_EQ(count(), 3);
  first.reservation.Settle(0);   // settled already: nothing more comes back
  second.reservation.Settle(5);  // more than held keeps what is held
  EXPECT_EQ(count(), 3);

  // Without a device entry nothing is capped.
  EXPECT_EQ(UploadReservation().Grow(7), 7);
  auto lower = registry_.AdmitUpload("lower platform");
  EXPECT_EQ(lower.reservation.Grow(7), 7);
}

TEST_F(RegistryTest, ConcurrentUploadsAgainstAnAllowanceOfKAdmitExactlyK) {
  constexpr int kThreads = 16;
  constexpr int kPerThread = 50;
  constexpr int64_t kCap = 300;
  constexpr int64_t kAlready = 200;  // an allowance of 100 left today
  SetCount("D1", kAlready);
  registry_.RegisterDevice("D1", "cam", kCap);
  std::atomic<int> stored{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        auto admission = registry_.AdmitUpload("D1");
        if (admission.verdict == UploadVerdict::kAdmitted) {
          // Every fourth admitted upload of odd threads fails before storing anything.
          if (t % 2 == 1 && i % 4 == 0) continue;  // the reservation is given back here
          // Uploads of one to three objects, of which the last is not stored when there are
          // three.
          const int64_t allowed = admission.reservation.Grow(1 + i % 3);
          const int64_t kept = allowed == 3 ? 2 : allowed;
          stored += static_cast<int>(kept);
          admission.reservation.Settle(kept);
        } else {
          ++refused;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  // Every object still counted is one stored, and together they never passed the cap.
  EXPECT_EQ(registry_.LiveState("D1")->current_count, kAlready + stored.load());
  EXPECT_LE(stored.load(), kCap - kAlready);
  EXPECT_GT(refused.load(), 0);
  // What the last give-backs freed goes to single uploads, up to the cap and no further.
  for (auto a = registry_.AdmitUpload("D1"); a.verdict == UploadVerdict::kAdmitted;
       a = registry_.AdmitUpload("D1")) {
    a.reservation.Keep();
    ++stored;
  }
  EXPECT_EQ(stored.load(), kCap - kAlready);
  EXPECT_EQ(registry_.LiveState("D1")->current_count, kCap);
  EXPECT_TRUE(registry_.CapReached("D1"));
}

TEST_F(RegistryTest, LowerPlatformsRegisterKeepAliveAndUnregister) {
  const std::string id = "34020000005030000002";
  auto missing = registry_.RegisterPlatform(id, "10.0.0.7");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Reason(), web::ErrNotFound.Reason());
  EXPECT_EQ(missing.error().Message(), "子视图平台未找到");
  EXPECT_FALSE(registry_.IsAlive(id));
  EXPECT_FALSE(registry_.PlatformCascadeIDs(id));
  EXPECT_FALSE(registry_.PlatformLink(id));

  SubPlatform row;
  row.ID = id;
  row.CascadeIDs = {"34020000005030000009"};
  store_->SetPlatform(row);
  now_ = kNow - 90;
  ASSERT_TRUE(registry_.RegisterPlatform(id, "10.0.0.7"));
  ASSERT_TRUE(registry_.PlatformLink(id));
  EXPECT_EQ(registry_.PlatformLink(id)->last_heartbeat_at, kNow - 90);
  now_ = kNow;
  EXPECT_TRUE(registry_.IsAlive(id));
  EXPECT_EQ(registry_.PlatformCascadeIDs(id), std::vector<std::string>{"34020000005030000009"});
  now_ = kNow + 1;
  EXPECT_FALSE(registry_.IsAlive(id));
  ASSERT_TRUE(registry_.KeepalivePlatform(id));
  EXPECT_TRUE(registry_.IsAlive(id));
  // A keepalive whose row update fails leaves the entry as it was.
  now_ = kNow + 200;
  EXPECT_FALSE(registry_.KeepalivePlatform("34020000005030000003"));
  registry_.UnRegisterPlatform(id);
  EXPECT_FALSE(registry_.IsAlive(id));
  EXPECT_FALSE(registry_.PlatformCascadeIDs(id));
}

TEST_F(RegistryTest, VirtualIDsAreKeptPerGroup) {
  registry_.SetVirtualID(7, "D1", "V-D1");
  EXPECT_EQ(registry_.VirtualID(7, "D1"), "V-D1");
  EXPECT_FALSE(registry_.VirtualID(8, "D1"));
  EXPECT_EQ(VirtualAPEKey(12, "D1"), "12D1");
  EXPECT_EQ(VirtualAPEKey(0, "D1"), "0D1");
}

// The Core turns a changing status pass into one notification of every device.
TEST(CoreStatusCheck, OneStatusListOfEveryDevicePerChangingPass) {
  config::Bootstrap config;
  CoreOptions options;
  options.start_loops = false;
  options.clock = [] { return system_clock::time_point(seconds(kNow)); };
  auto made = NewCore("34020000005030000001", std::make_shared<testing::FakeStorer>(), nullptr,
                      nullptr, config, options);
  ASSERT_TRUE(made) << made.error().text();
  Core& core = **made;
  core.registry().RegisterDevice("D1", "gate", 100);
  core.registry().RegisterDevice("D2", "lobby", 100);
  core.CheckDeviceStatus();
  auto entry = core.federation().TakeQueuedEvent();
  ASSERT_TRUE(entry);
  const SubscribeNotificationObject& n = **entry;
  EXPECT_EQ(n.InfoIDs, "DeviceStatusList");
  EXPECT_EQ(n.ExecuteOperation, 1);
  EXPECT_TRUE(n.NotificationID.empty() && n.SubscribeID.empty() && n.TriggerTime.empty());
  EXPECT_FALSE(n.FaceObjectList.has_value() || n.DeviceList.has_value());
  ASSERT_TRUE(n.DeviceStatusList.has_value());
  const auto& list = n.DeviceStatusList->APEStatusListObject;
  EXPECT_EQ(list.TotalNum, 0);
  ASSERT_EQ(list.APEStatusObject.size(), 2u);
  for (const auto& s : list.APEStatusObject) {
    EXPECT_EQ(s.IsOnline, "1");
    EXPECT_EQ(s.CurrenTime, timeutil::FormatCompact(system_clock::time_point(seconds(kNow))));
  }
  core.CheckDeviceStatus();  // nothing changed since
  EXPECT_FALSE(core.federation().TakeQueuedEvent());
}

}  // namespace
}  // namespace morvane::gat1400
