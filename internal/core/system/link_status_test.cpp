/*
 * Checks the link status report against in-memory sources and an in-memory store. A test fills the
 * fakes' public fields and calls the fixture's Collect, which builds a LinkStatus over those same
 * fakes with a clock fixed at kNow. The cases cover the heartbeat age limit, the cap on platforms
 * examined, the choice of notification records to sum, and failures from either side. Because the
 * fakes are shared by pointer, a test can change them and collect again.
 */
#include "internal/core/system/link_status.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace morvane::system {
namespace {

// Seconds since the epoch. The fixture's clock returns this instant and heartbeats are set
// relative to it, so an age of 90 seconds is exact however slowly the test runs.
constexpr int64_t kNow = 1'717'200'000;

// The areas' tables and lists as plain maps; `fail_*` turns one source into a failure.
class FakeSources : public LinkSources {
 public:
  std::vector<std::string> devices;
  std::map<std::string, int64_t, std::less<>> device_heartbeats;
  std::vector<std::string> upper;  // newest first
  std::set<std::string, std::less<>> registered;
  std::vector<std::string> lower;
  std::map<std::string, int64_t, std::less<>> lower_heartbeats;
  bool fail_devices = false;

  web::KitResult<std::vector<std::string>> DeviceIDs() const override {
    if (fail_devices) return web::KitFailure(web::ErrStore.Withf("devices"));
    return devices;
  }
  std::optional<int64_t> DeviceHeartbeat(std::string_view id) const override {
    return Find(device_heartbeats, id);
  }
  web::KitResult<IDPage> UpperPlatforms(int64_t limit) const override { return Page(upper, limit); }
  bool UpperRegistered(std::string_view id) const override { return registered.contains(id); }
  web::KitResult<IDPage> LowerPlatforms(int64_t limit) const override { return Page(lower, limit); }
  std::optional<int64_t> LowerHeartbeat(std::string_view id) const override {
    return Find(lower_heartbeats, id);
  }

 private:
  // A missing ID gives nullopt while a stored 0 comes back as the value 0, which keeps "no entry"
  // and "heartbeat 0" distinct cases.
  static std::optional<int64_t> Find(const std::map<std::string, int64_t, std::less<>>& m,
                                     std::string_view id) {
    auto it = m.find(id);
    if (it == m.end()) return std::nullopt;
    return it->second;
  }
  // The total is the size of the full list even when the IDs are cut: 1000 entries with a limit of
  // 999 give total 1000 and 999 IDs. The minimum keeps the end iterator inside a shorter list; the
  // limit must not be negative.
  static IDPage Page(const std::vector<std::string>& all, int64_t limit) {
    IDPage page;
    page.total = static_cast<int64_t>(all.size());
    page.ids.assign(all.begin(), all.begin() + std::min<int64_t>(limit, page.total));
    return page;
  }
};

class FakeStore : public Storer {
 public:
  int64_t received = 0;
  std::map<std::string, int64_t, std::less<>> subscriptions;
  std::map<std::string, int64_t, std::less<>> records;
  bool fail = false;

  Result<int64_t> CountReceivedNotifications() override { return received; }
  Result<int64_t> CountSubscriptionsFrom(std::string_view up_id) override {
    // Only this query obeys `fail`; the other two counts still succeed.
    if (fail) return Errorf("no such table: subscribes");
    return Get(subscriptions, up_id);
  }
  Result<int64_t> CountNotificationRecordsTo(std::string_view up_id) override {
    return Get(records, up_id);
  }

 private:
  // An unknown key counts as 0, as a COUNT with no matching row does.
  static int64_t Get(const std::map<std::string, int64_t, std::less<>>& m, std::string_view k) {
    auto it = m.find(k);
    return it == m.end() ? 0 : it->second;
  }
};

class LinkStatusTest : public ::testing::Test {
 protected:
  web::KitResult<LinkStatusReport> Collect() {
    LinkStatus status(sources_, store_, [] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(kNow));
    });
    return status.Collect();
  }

  std::shared_ptr<FakeSources> sources_ = std::make_shared<FakeSources>();
  std::shared_ptr<FakeStore> store_ = std::make_shared<FakeStore>();
};

TEST_F(LinkStatusTest, OnlineMeansAHeartbeatAtMostNinetySecondsOld) {
  struct Device {
    const char* id;
    std::optional<int64_t> age;  // seconds before now; nullopt: no entry
    bool online;
  };
  const Device devices[] = {
      {"fresh", 0, true},
      {"89s", 89, true},
      {"90s", 90, true},
      {"91s", 91, false},
      {"old", 3600, false},
      {"future", -30, true},
      {"no entry", std::nullopt, false},
      {"out of service", kNow, false},  // heartbeat 0
  };
  int64_t expected_online = 0;
  for (const auto& d : devices) {
    sources_->devices.push_back(d.id);
    // The age is turned back into a timestamp: -30 gives kNow + 30, and an age of kNow gives
    // heartbeat 0. Without an age the map gets no key.
    if (d.age) sources_->device_heartbeats[d.id] = kNow - *d.age;
    // Lower platforms get the same IDs and ages, so both online counts must follow the same limit.
    sources_->lower.push_back(d.id);
    if (d.age) sources_->lower_heartbeats[d.id] = kNow - *d.age;
    // A bool adds 0 or 1; the table yields 4 (fresh, 89s, 90s, future).
    expected_online += d.online;
  }
  auto report = Collect();
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->Devices.Count, 8);
  EXPECT_EQ(report->Devices.OnlineCount, expected_online);
  EXPECT_EQ(report->Platform.Count, 8);
  EXPECT_EQ(report->Platform.OnlineCount, expected_online);
}

TEST_F(LinkStatusTest, PlatformOnlineCountsCoverTheFirst999Only) {
  for (int i = 0; i < 1000; ++i) {
    sources_->upper.push_back("up" + std::to_string(i));
    sources_->lower.push_back("low" + std::to_string(i));
  }
  // "up999" is the 1000th entry, just past the cap, so two of the three registered platforms
  // count; "low999" is left out in the same way.
  sources_->registered = {"up0", "up998", "up999"};
  sources_->lower_heartbeats = {{"low0", kNow}, {"low999", kNow}};
  auto report = Collect();
  ASSERT_TRUE(report) << report.error().text();
  // The full count comes from the page's total, so the cap does not lower it.
  EXPECT_EQ(report->Cascade.Count, 1000);
  EXPECT_EQ(report->Cascade.OnlineCount, 2);
  EXPECT_EQ(report->Platform.Count, 1000);
  EXPECT_EQ(report->Platform.OnlineCount, 1);
}

TEST_F(LinkStatusTest, NotificationsCountOnlyForUpperPlatformsThatSubscribed) {
  sources_->upper = {"subscribed", "silent", "another"};
  store_->subscriptions = {{"subscribed", 2}, {"another", 1}};
  store_->records = {{"subscribed", 40}, {"silent", 500}, {"another", 2}, {"not listed", 9}};
  store_->received = 7;
  auto report = Collect();
  ASSERT_TRUE(report) << report.error().text();
  // 40 + 2: "silent" has records but no subscription, and "not listed" is not among the upper
  // platforms.
  EXPECT_EQ(report->Notifications, 42);
  // This field carries the store's received count, not the 3 subscriptions set above.
  EXPECT_EQ(report->Subscription, 7);
}

TEST_F(LinkStatusTest, AFailureAnswersNoPartialReport) {
  // The failing query is asked per upper platform, so one must be listed for the failure to occur.
  sources_->upper = {"up"};
  store_->fail = true;
  auto report = Collect();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().Reason(), "ErrStore");
  EXPECT_NE(report.error().text().find("no such table: subscribes"), std::string::npos);

  // The store is healed first, so the second failure can only come from the devices.
  store_->fail = false;
  sources_->fail_devices = true;
  report = Collect();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().text(), web::ErrStore.Withf("devices").text());
}

}  // namespace
}  // namespace morvane::system
