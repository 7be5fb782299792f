#include "internal/core/gat1400/federation/outboxes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/federation/testing/fake_upper_platform.h"
#include "internal/core/gat1400/federation/testing/federation_fixture.h"

namespace morvane::gat1400 {
namespace {

using std::chrono::milliseconds;

bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

SubscriberPost Post(const std::string& id) {
  SubscriberPost post;
  post.pack.Notification.NotificationID = id;
  return post;
}

// Without senders: a full backlog refuses and keeps the post; what waits is delivered in
// order per subscriber, and what still waits at Close is handed over as not sent.
TEST(SubscriberOutboxes, AFullBacklogRefusesAndCloseHandsOverWhatWaits) {
  std::vector<std::string> sent;
  std::vector<std::string> unsent;
  SubscriberOutboxes boxes(
      [&](SubscriberPost& p) { sent.push_back(p.pack.Notification.NotificationID); },
      [&](SubscriberPost& p) { unsent.push_back(p.pack.Notification.NotificationID); }, 2);
  for (const char* id : {"A1", "A2", "A3"}) {
    auto post = Post(id);
    const bool taken = boxes.Offer("A", post);
    EXPECT_EQ(taken, std::string(id) != "A3") << id;
    if (!taken) {
      EXPECT_EQ(post.pack.Notification.NotificationID, id);  // left to the caller
    }
  }
  auto b1 = Post("B1");
  EXPECT_TRUE(boxes.Offer("B", b1));  // another subscriber's backlog is its own
  boxes.DeliverWaiting();
  EXPECT_EQ(sent, (std::vector<std::string>{"A1", "A2", "B1"}));
  auto a4 = Post("A4");
  EXPECT_TRUE(boxes.Offer("A", a4));
  boxes.Close();
  EXPECT_EQ(unsent, std::vector<std::string>{"A4"});
  auto late = Post("A5");
  EXPECT_FALSE(boxes.Offer("A", late));
}

// With senders: a subscriber whose posts never end holds up none of another's.
TEST(SubscriberOutboxes, ABlockedSubscriberDelaysOnlyItself) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> fast{0};
  SubscriberOutboxes boxes(
      [&](SubscriberPost& p) {
        if (p.pack.UpID == "SLOW") {
          std::unique_lock lock(mu);
          cv.wait(lock, [&] { return release; });
        } else {
          ++fast;
        }
      },
      [](SubscriberPost&) {});
  boxes.Start();
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    auto slow = Post("S" + std::to_string(i));
    slow.pack.UpID = "SLOW";
    if (!boxes.Offer("SLOW", slow)) ++refused;
    auto quick = Post("F" + std::to_string(i));
    quick.pack.UpID = "FAST";
    ASSERT_TRUE(boxes.Offer("FAST", quick) || fast > 0);
  }
  EXPECT_TRUE(Eventually([&] { return fast == 300; })) << fast;
  // Five posts are in hand, 200 wait, the rest were refused.
  EXPECT_GE(refused, 300 - 200 - SubscriberOutboxes::kSenders);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
}

// A subscriber that does not answer while uploads go on: every notification it misses is
// recorded (posted and failed, or not sent when its backlog was full), another subscriber
// gets everything, and once the silent platform answers and this server registers with it
// again, the resend delivers every missed notification.
TEST(SubscriberOutboxes, EveryNotificationASilentSubscriberMissedIsResentAfterItsRegistration) {
  testing::FakeUpperPlatform silent;
  testing::FakeUpperPlatform live;
  ASSERT_TRUE(silent.ready() && live.ready());
  silent.DelayNotifications(milliseconds(300));
  auto store = std::make_shared<testing::FederationStore>();
  CoreOptions options;
  options.link_interval = std::chrono::hours(1);  // the test runs the link pass itself
  options.peer_client = std::make_shared<httpclient::CurlTransport>(
      httpclient::CurlOptions{.timeout = milliseconds(50)});
  auto made = NewCore("34020000005030000001", store, nullptr,
                      std::make_shared<httpclient::CurlTransport>(), {}, options);
  ASSERT_TRUE(made) << made.error().text();
  Federation& federation = (*made)->federation();
  federation.AddSubscribes(testing::ActiveSubscription("SUB", "UP1", "12", silent.NotifyURL()));
  federation.AddSubscribes(testing::ActiveSubscription("LIVE", "UP2", "12", live.NotifyURL()));

  constexpr size_t kUploads = 300;  // more than one backlog and its senders hold
  for (size_t i = 0; i < kUploads; ++i) {
    auto n = std::make_shared<SubscribeNotificationObject>();
    n->InfoIDs = "FaceObjectList";
    n->ExecuteOperation = 1;
    n->DeviceID = "D1";
    n->FaceObjectList.emplace().FaceListObject.FaceObject = {
        testing::StoredFace("F" + std::to_string(i), "D1")};
    ASSERT_TRUE(federation.Publish(n));
    // The live subscriber gets each upload while the silent one holds its senders.
    ASSERT_TRUE(Eventually([&] { return live.notifications().size() == i + 1; })) << i;
  }
  auto records_of = [&](const std::string& up_id) {
    std::vector<NotificationRecord> out;
    for (auto& r : store->records()) {
      if (r.UpID == up_id) out.push_back(r);
    }
    return out;
  };
  ASSERT_TRUE(Eventually([&] { return records_of("UP1").size() == kUploads; }))
      << records_of("UP1").size();
  int not_sent = 0;
  for (const auto& r : records_of("UP1")) {
    EXPECT_NE(r.Result, "OK");
    if (r.Result == Federation::kNotSent) ++not_sent;
  }
  EXPECT_GT(not_sent, 0);

  silent.DelayNotifications(milliseconds(0));
  federation.AddCascade(silent.Link("UP1"));
  federation.CascadesRegister();
  ASSERT_TRUE(Eventually([&] {
    for (const auto& r : records_of("UP1")) {
      if (r.Result != "OK") return false;
    }
    return true;
  }));
  std::set<std::string> received;
  for (const auto& n : silent.Received()) received.insert(n.NotificationID);
  for (const auto& r : records_of("UP1")) {
    EXPECT_EQ(received.count(r.NotificationID), 1u) << r.NotificationID;
  }
}

}  // namespace
}  // namespace morvane::gat1400
