/*
 * Builds Cores on a fake store, without an image store or HTTP client, and drives them through the
 * hooks in CoreOptions. Most tests leave the loops and workers running: they push entries into the
 * federation's queues or register a device, and the hooks, called on the Core's own threads, count
 * what arrives. As those threads run in real time, results are polled with Eventually instead of
 * being checked at once. The filename test needs no thread, so it turns the loops off and fixes
 * the clock.
 */
#include "internal/core/gat1400/core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/gat1400/objects/image_paths.h"
#include "internal/core/gat1400/testing/fake_storer.h"

namespace morvane::gat1400 {
namespace {

using std::chrono::milliseconds;

// Polls `done` for up to ten seconds; background loops need real time to run.
bool Eventually(const std::function<bool()>& done) {
  // The steady clock keeps the limit at ten seconds even when the system time is changed during a
  // run. The condition is tested before the deadline, so one that already holds returns true
  // without sleeping.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

config::Bootstrap Config() {
  config::Bootstrap config;
  config.gat1400.host = "10.0.0.5";
  config.gat1400.port = "8080";
  return config;
}

// Returns null after recording a failure, because ASSERT macros cannot be used in a function that
// returns a value; callers must therefore check the pointer with ASSERT_TRUE. The error text is
// read only when the expectation fails.
std::shared_ptr<Core> MustCore(std::shared_ptr<Storer> store, CoreOptions options) {
  auto core = NewCore("34020000005030000001", std::move(store), nullptr, nullptr, Config(),
                      std::move(options));
  EXPECT_TRUE(core) << core.error().text();
  return core ? *core : nullptr;
}

TEST(Core, StartUpLoadsSubscriptionsOrFails) {
  auto store = std::make_shared<testing::FakeStorer>();
  Subscribe up;
  up.IsUP = true;
  up.Ext.SubscribeID = "S1";
  Subscribe down;
  down.Ext.SubscribeID = "S2";
  store->SetSubscribes({up, down});

  CoreOptions options;
  // Stands in for the start-up load: it asks the store for the active rows and hands back the
  // store's error unchanged, which is the text the failing case below expects from NewCore.
  options.hooks.load_subscriptions = [](Core& core) -> Status {
    auto rows = core.storer().FindAllSubscribes(true);
    if (!rows) return Unexpected(rows.error());
    for (const auto& row : *rows) {
      SubscribeInfo entry;
      // Copies the row into the Subscribe part of the entry. The entry's own ID is not part of the
      // row, so it is set separately, and it is the key that ActiveSubscription("S1") finds below.
      static_cast<Subscribe&>(entry) = row;
      entry.ID = row.Ext.SubscribeID;
      core.federation().AddSubscribes(entry);
    }
    return {};
  };
  auto core = MustCore(store, options);
  ASSERT_TRUE(core);
  // Two rows are in the store, but S2 is not marked as up, so a count of 1 shows that just S1 was
  // loaded.
  EXPECT_EQ(core->federation().ActiveSubscriptionCount(), 1u);
  EXPECT_TRUE(core->federation().ActiveSubscription("S1"));
  EXPECT_EQ(core->server_id(), "34020000005030000001");
  EXPECT_EQ(core->socket().host, "10.0.0.5");
  EXPECT_EQ(core->socket().port, "8080");

  // Set after the first Core is up, since both Cores share this store. The options were passed to
  // the first by copy and can still be moved into the second.
  store->FailFindAllSubscribes();
  auto failed =
      NewCore("34020000005030000001", store, nullptr, nullptr, Config(), std::move(options));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "select subscribes failed");
}

TEST(Core, FilenameUsesTheHourOfTheClockAndRefusesUnsafeParts) {
  // The expected names call HourFolder on this same instant, so the test holds in any time zone.
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1797415200));
  CoreOptions options;
  options.start_loops = false;
  options.clock = [at] { return at; };
  auto core = MustCore(std::make_shared<testing::FakeStorer>(), options);
  ASSERT_TRUE(core);
  // A failed Result turns into an empty string here, which cannot equal the expected path, so a
  // failure shows up as a mismatch.
  EXPECT_EQ(core->Filename("F1", "jpg", "01").value_or(""), HourFolder(at) + "/F1_01.jpg");
  EXPECT_EQ(core->Filename("N1", "json", "notification").value_or(""),
            HourFolder(at) + "/N1_notification.json");
  // Both refused names carry a slash, one in the image ID and one in the file format: each part is
  // checked, not just the first.
  EXPECT_FALSE(core->Filename("../F1", "jpg", "01"));
  EXPECT_FALSE(core->Filename("F1", "jpg/x", "01"));
}

// Every handler call throws: a worker that died with its first exception would leave the
// later entries unhandled.
TEST(Core, WorkersHandEveryEntryToTheirHandlersAndOutliveExceptions) {
  // The hooks capture these locals by reference from several worker threads: the mutex guards the
  // two sets and the counters are atomic. They must stay declared before the Core, so that its
  // destructor joins the workers before the captured state is destroyed.
  std::mutex mu;
  std::set<int> publishers;
  std::set<int> forwarders;
  std::atomic<int> published{0};
  std::atomic<int> forwarded{0};
  CoreOptions options;
  options.hooks.publish = [&](Core&, int worker, NotifyEntry entry) {
    {
      std::lock_guard lock(mu);
      publishers.insert(worker);
    }
    // Counted before the throw, so an entry counts as handled although its handler fails.
    if (entry && entry->InfoIDs == "FaceObjectList") ++published;
    throw std::runtime_error("post failed");
  };
  options.hooks.forward = [&](Core&, int worker, TranspondEntry entry) {
    {
      std::lock_guard lock(mu);
      forwarders.insert(worker);
    }
    if (entry && entry->FormID == "L1") ++forwarded;
    // An int gets past a handler for std::exception, so the worker must catch everything to
    // survive this one.
    throw 42;  // not even a std::exception
  };
  auto core = MustCore(std::make_shared<testing::FakeStorer>(), options);
  ASSERT_TRUE(core);
  // Must be well above the number of workers. With five per queue, workers that ended at their
  // first exception would account for 5 of the 40 entries, and the wait below would time out.
  constexpr int kEntries = 40;
  for (int i = 0; i < kEntries; ++i) {
    auto n = std::make_shared<SubscribeNotificationObject>();
    n->InfoIDs = "FaceObjectList";
    ASSERT_TRUE(core->federation().Publish(n));
    auto t = std::make_shared<TranspondObject>();
    t->FormID = "L1";
    ASSERT_TRUE(core->federation().Forward(t));
  }
  EXPECT_TRUE(Eventually([&] { return published == kEntries && forwarded == kEntries; }));
  std::lock_guard lock(mu);
  for (int w : publishers) EXPECT_TRUE(w >= 0 && w < Federation::kWorkers) << w;
  for (int w : forwarders) EXPECT_TRUE(w >= 0 && w < Federation::kWorkers) << w;
}

// The intervals drop from seconds or minutes to 1 ms so that several passes fit into the ten
// seconds of polling. The link pass throws each time, so reaching three passes means its loop went
// on after at least two exceptions.
TEST(Core, LoopsRunTheirPassesAndOutliveExceptions) {
  std::atomic<int> link_passes{0};
  std::atomic<int> sweeps{0};
  std::atomic<int> status_lists{0};
  CoreOptions options;
  options.link_interval = milliseconds(1);
  options.sweep_interval = milliseconds(1);
  options.status_interval = milliseconds(1);
  options.hooks.link_pass = [&](Core&) {
    ++link_passes;
    throw std::runtime_error("register failed");
  };
  options.hooks.subscription_sweep = [&](Core&) { ++sweeps; };
  options.hooks.publish = [&](Core&, int, NotifyEntry entry) {
    if (entry->InfoIDs == "DeviceStatusList") ++status_lists;
  };
  auto core = MustCore(std::make_shared<testing::FakeStorer>(), options);
  ASSERT_TRUE(core);
  // Registering stamps a fresh keepalive, so a following status pass turns D1 online and publishes
  // a list. Passes without a change publish nothing, which is why one list is enough below while
  // the other loops must reach three.
  core->registry().RegisterDevice("D1", "gate", -1);
  EXPECT_TRUE(Eventually([&] { return link_passes >= 3 && sweeps >= 3 && status_lists >= 1; }));
  // Holds once a list has arrived, because the status pass turns the device online before it
  // publishes.
  EXPECT_TRUE(core->registry().LiveState("D1")->online);
}

// The tables, their entries and the queues used from many threads while every loop and
// worker runs; meant for the ThreadSanitizer build, where any data race fails the run.
TEST(Core, TablesAreSafeWithTheLoopsAndWorkersRunning) {
  std::atomic<int> forwarded{0};
  std::atomic<int> published{0};
  CoreOptions options;
  options.link_interval = milliseconds(1);
  options.sweep_interval = milliseconds(1);
  options.status_interval = milliseconds(1);
  options.hooks.link_pass = [](Core& core) {
    const auto link = core.federation().GetCascade("U1");
    // Flips the flag on each pass, so readers of U1 meet a value that keeps changing. A missing
    // link counts as not registered.
    core.federation().TEST_SetRegistered("U1", !(link && link->Registered));
  };
  options.hooks.subscription_sweep = [](Core& core) { core.federation().TickerClear(); };
  options.hooks.publish = [&](Core& core, int, NotifyEntry entry) {
    (void)core.registry().LiveState(entry->DeviceID);
    (void)core.registry().CapReached(entry->DeviceID);
    if (auto s = core.federation().GetShare(ShareInfoKey("U1", entry->DeviceID))) {
      (void)s->InfoIDs.size();
    }
    if (auto c = core.federation().GetCascade("U1")) (void)c->Status.size();
    (void)core.federation().ActiveSubscription("S1");
    ++published;
  };
  options.hooks.forward = [&](Core& core, int, TranspondEntry entry) {
    (void)core.registry().PlatformCascadeIDs(entry->FormID);
    ++forwarded;
  };
  auto store = std::make_shared<testing::FakeStorer>();
  auto core = MustCore(store, options);
  ASSERT_TRUE(core);

  constexpr int kRounds = 300;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // registrations, keepalives, deletions
    for (int i = 0; i < kRounds; ++i) {
      // Seven IDs, D0 to D6, shared with the upload thread so that both work on the same entries.
      // As 7 has no common factor with 5 or 11, each ID is unregistered and forgotten at some
      // point in the 300 rounds.
      const std::string id = "D" + std::to_string(i % 7);
      core->registry().RegisterDevice(id, "cam", 10);
      core->registry().KeepaliveDevice(id);
      if (i % 5 == 0) core->registry().UnRegisterDevice(id);
      if (i % 11 == 0) core->registry().ForgetDevice(id);
    }
  });
  threads.emplace_back([&] {  // uploads count, the daily reset recounts, the console sets caps
    for (int i = 0; i < kRounds; ++i) {
      const std::string id = "D" + std::to_string(i % 7);
      auto admission = core->registry().AdmitUpload(id);
      // Even rounds keep the reservation; odd rounds let the admission go out of scope without
      // keeping it, so both endings run against the recounts and cap changes.
      if (i % 2 == 0) admission.reservation.Keep();
      core->registry().SetDailyCap(id, i);
      if (i % 10 == 0) core->registry().RecountToday();
      store->SetCount("D" + std::to_string(i % 7), i);
    }
  });
  threads.emplace_back([&] {  // console edits of upper platforms, sharing and lower platforms
    for (int i = 0; i < kRounds; ++i) {
      device::CascadeLink link;
      link.ID = "U1";
      core->federation().AddCascade(link);
      core->federation().StoreShare(NewShareInfo("U1", "D1", {}));
      SubPlatform lower;
      lower.ID = "L1";
      // A new list each round (U0, U1 and so on) changes what the forwarding workers read through
      // PlatformCascadeIDs.
      lower.CascadeIDs = {"U" + std::to_string(i)};
      store->SetPlatform(lower);
      (void)core->registry().RegisterPlatform("L1", "10.0.0.9");
      (void)core->registry().KeepalivePlatform("L1");
      SubscribeInfo sub;
      sub.ID = "S" + std::to_string(i % 3);
      // Even rounds end far in the future, odd ones long ago. With three IDs each gets both: S1 is
      // past in round 1 and future in round 4, so the sweep meets both kinds while entries are
      // being replaced.
      sub.Ext.EndTime = i % 2 == 0 ? "20991231235959" : "20000101000000";
      core->federation().AddSubscribes(sub);
    }
  });
  threads.emplace_back([&] {  // producers of both queues
    for (int i = 0; i < kRounds; ++i) {
      auto n = std::make_shared<SubscribeNotificationObject>();
      n->InfoIDs = "FaceObjectList";
      n->DeviceID = "D1";
      core->federation().Publish(n);
      auto t = std::make_shared<TranspondObject>();
      t->FormID = "L1";
      core->federation().Forward(t);
    }
  });
  for (auto& t : threads) t.join();
  // Forwarded entries come from the producer thread alone, so their number is exact. The publish
  // hook also receives the status lists of the running loop, so its count may go above 300.
  EXPECT_TRUE(Eventually([&] { return forwarded == kRounds && published >= kRounds; }));
}

}  // namespace
}  // namespace morvane::gat1400
