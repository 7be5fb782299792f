#include "internal/core/gat1400/federation/outboxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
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

// What the outboxes handed to their two handlers, behind one lock (senders run on threads).
class Handled {
 public:
  void Sent(const SubscriberPost& p) {
    std::lock_guard lock(mu_);
    sent_.push_back(p.pack.Notification.NotificationID);
  }
  void Unsent(const std::vector<SubscriberPost>& posts) {
    std::lock_guard lock(mu_);
    for (const auto& p : posts) unsent_[p.pack.Notification.NotificationID] = p.not_sent;
  }
  std::vector<std::string> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  // Whether post `id` reached either handler.
  bool Seen(const std::string& id) const {
    std::lock_guard lock(mu_);
    return unsent_.count(id) != 0 || std::find(sent_.begin(), sent_.end(), id) != sent_.end();
  }
  std::map<std::string, NotSent> unsent() const {
    std::lock_guard lock(mu_);
    return unsent_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> sent_;          // GUARDED_BY(mu_)
  std::map<std::string, NotSent> unsent_;  // GUARDED_BY(mu_)
};

// Without senders: what a full backlog cannot hold is recorded as not sent, what waits is
// delivered in order per subscriber, and what waits at Close or comes after it is recorded
// as not sent because the outboxes stop.
TEST(SubscriberOutboxes, AFullBacklogRecordsWhatItCannotHoldAndCloseRecordsWhatWaits) {
  Handled handled;
  SubscriberOutboxes boxes(
      [&](SubscriberPost& p) {
        handled.Sent(p);
        return Reach::kAnswered;
      },
      [&](std::vector<SubscriberPost>& posts) { handled.Unsent(posts); },
      {.backlog = 2, .unreachable_pause = milliseconds(1000), .now = {}});
  for (const char* id : {"A1", "A2", "A3"}) boxes.Offer("A", Post(id));
  boxes.Offer("B", Post("B1"));  // another subscriber's backlog is its own
  boxes.DeliverWaiting();
  EXPECT_EQ(handled.sent(), (std::vector<std::string>{"A1", "A2", "B1"}));
  EXPECT_EQ(handled.unsent(), (std::map<std::string, NotSent>{{"A3", NotSent::kBacklogFull}}));
  boxes.Offer("A", Post("A4"));
  boxes.Close();
  boxes.Offer("A", Post("A5"));
  EXPECT_EQ(handled.unsent(), (std::map<std::string, NotSent>{{"A3", NotSent::kBacklogFull},
                                                              {"A4", NotSent::kStopping},
                                                              {"A5", NotSent::kStopping}}));
  EXPECT_EQ(handled.sent().size(), 3u);
}

// With senders: a subscriber whose posts never end holds up none of another's, and every
// post it was offered is accounted for once: sent, or recorded as not sent.
TEST(SubscriberOutboxes, ABlockedSubscriberDelaysOnlyItself) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> fast{0};
  std::atomic<int> slow_sent{0};
  std::atomic<int> backlog_full{0};
  std::atomic<int> stopping{0};
  {
    SubscriberOutboxes boxes(
        [&](SubscriberPost& p) {
          if (p.pack.UpID == "SLOW") {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return release; });
            ++slow_sent;
          } else {
            ++fast;
          }
          return Reach::kAnswered;
        },
        [&](std::vector<SubscriberPost>& posts) {
          for (const auto& p : posts)
            ++(p.not_sent == NotSent::kStopping ? stopping : backlog_full);
        });
    boxes.Start();
    for (int i = 0; i < 300; ++i) {
      auto slow = Post("S" + std::to_string(i));
      slow.pack.UpID = "SLOW";
      boxes.Offer("SLOW", std::move(slow));
      auto quick = Post("F" + std::to_string(i));
      quick.pack.UpID = "FAST";
      boxes.Offer("FAST", std::move(quick));
      if (!Eventually([&] { return fast == i + 1; })) {
        ADD_FAILURE() << "post " << i << " of the other subscriber waits";
        break;
      }
    }
    // Five posts are in hand and 200 wait; the recorder takes the rest.
    EXPECT_TRUE(Eventually([&] {
      return backlog_full == 300 - 200 - SubscriberOutboxes::kSenders;
    })) << backlog_full;
    {
      std::lock_guard lock(mu);
      release = true;
    }
    cv.notify_all();
  }
  EXPECT_EQ(slow_sent + backlog_full + stopping, 300);
}

// A post that gets no answer pauses its subscriber: what waits in its backlog and what it is
// offered during the pause are recorded as not sent without a try; after the pause it is
// tried again. Another subscriber goes on meanwhile.
TEST(SubscriberOutboxes, AnUnreachableSubscriberIsPausedAndWhatItIsOfferedMeanwhileIsNotSent) {
  Handled handled;
  auto now = std::chrono::steady_clock::now();
  SubscriberOutboxes boxes(
      [&](SubscriberPost& p) {
        handled.Sent(p);
        return p.pack.UpID == "DOWN" ? Reach::kUnreachable : Reach::kAnswered;
      },
      [&](std::vector<SubscriberPost>& posts) { handled.Unsent(posts); },
      {.backlog = 200, .unreachable_pause = milliseconds(200), .now = [&] { return now; }});
  for (const char* id : {"D1", "D2", "D3"}) {
    auto post = Post(id);
    post.pack.UpID = "DOWN";
    boxes.Offer("DOWN", std::move(post));
  }
  boxes.DeliverWaiting();  // D1 finds DOWN unreachable; D2 and D3 were waiting
  auto during = Post("D4");
  during.pack.UpID = "DOWN";
  boxes.Offer("DOWN", std::move(during));
  boxes.Offer("UP", Post("U1"));
  boxes.DeliverWaiting();
  EXPECT_EQ(handled.sent(), (std::vector<std::string>{"D1", "U1"}));
  EXPECT_EQ(handled.unsent(), (std::map<std::string, NotSent>{{"D2", NotSent::kUnreachable},
                                                              {"D3", NotSent::kUnreachable},
                                                              {"D4", NotSent::kUnreachable}}));
  now += milliseconds(199);
  auto late = Post("D5");
  late.pack.UpID = "DOWN";
  boxes.Offer("DOWN", std::move(late));
  now += milliseconds(1);
  auto after = Post("D6");
  after.pack.UpID = "DOWN";
  boxes.Offer("DOWN", std::move(after));
  boxes.DeliverWaiting();
  EXPECT_EQ(handled.sent().back(), "D6");
  EXPECT_EQ(handled.unsent().count("D5"), 1u);
}

// An answer from the subscriber while it is paused (a post that was already in hand) ends
// the pause at once.
TEST(SubscriberOutboxes, AnAnswerEndsThePause) {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> answered{0};
  Handled handled;
  SubscriberOutboxes boxes(
      [&](SubscriberPost& p) {
        handled.Sent(p);
        if (p.pack.Notification.NotificationID != "slow-ok") return Reach::kUnreachable;
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return open; });
        ++answered;
        return Reach::kAnswered;
      },
      [&](std::vector<SubscriberPost>& posts) { handled.Unsent(posts); },
      {.backlog = 200, .unreachable_pause = std::chrono::hours(1), .now = {}});
  boxes.Start();
  boxes.Offer("S", Post("slow-ok"));
  boxes.Offer("S", Post("fails"));
  // The pause begins when the failed post returns: offer until a post is no longer tried.
  int probe = 0;
  ASSERT_TRUE(Eventually([&] {
    const std::string id = "probe" + std::to_string(probe++);
    boxes.Offer("S", Post(id));
    return Eventually([&] { return handled.Seen(id); }) && handled.unsent().count(id) == 1;
  }));
  {
    std::lock_guard lock(mu);
    open = true;
  }
  cv.notify_all();
  ASSERT_TRUE(Eventually([&] { return answered == 1; }));
  boxes.Offer("S", Post("after"));
  EXPECT_TRUE(Eventually([&] { return handled.Seen("after"); }));
  EXPECT_EQ(handled.sent().back(), "after");
}

// Posts to one address with a 50 ms time-out until Relax, so that a subscriber that holds its
// reply is given up on quickly; everything else, and that address after Relax, gets the usual
// time-out, so that the answers of a loaded machine are not taken for silence.
class ImpatientClient final : public httpclient::RoundTripper {
 public:
  explicit ImpatientClient(std::string url) : url_(std::move(url)) {}
  Result<httpclient::Response> RoundTrip(const httpclient::Request& request) const override {
    const bool impatient = !relaxed_.load() && request.url == url_;
    return (impatient ? impatient_ : usual_).RoundTrip(request);
  }
  void Relax() { relaxed_.store(true); }

 private:
  const std::string url_;
  const httpclient::CurlTransport impatient_{httpclient::CurlOptions{.timeout = milliseconds(50)}};
  const httpclient::CurlTransport usual_;
  std::atomic<bool> relaxed_{false};
};

// A subscriber that does not answer while uploads go on: every notification it misses is
// recorded (posted and failed, or not sent while it was paused as unreachable), another
// subscriber gets everything, and once the silent platform answers and this server registers
// with it again, the resend delivers each missed notification exactly once.
TEST(SubscriberOutboxes, EveryNotificationASilentSubscriberMissedIsResentAfterItsRegistration) {
  testing::FakeUpperPlatform silent;
  testing::FakeUpperPlatform live;
  ASSERT_TRUE(silent.ready() && live.ready());
  silent.DelayNotifications(milliseconds(300));
  auto store = std::make_shared<testing::FederationStore>();
  CoreOptions options;
  options.link_interval = std::chrono::hours(1);  // the test runs the link pass itself
  auto client = std::make_shared<ImpatientClient>(silent.NotifyURL());
  options.peer_client = client;
  auto made = NewCore("34020000005030000001", store, nullptr,
                      std::make_shared<httpclient::CurlTransport>(), {}, options);
  ASSERT_TRUE(made) << made.error().text();
  Federation& federation = (*made)->federation();
  federation.AddSubscribes(testing::ActiveSubscription("SUB", "UP1", "12", silent.NotifyURL()));
  federation.AddSubscribes(testing::ActiveSubscription("LIVE", "UP2", "12", live.NotifyURL()));

  constexpr size_t kUploads = 300;
  const auto started = std::chrono::steady_clock::now();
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
  // Each pause lets at most one post per sender through once it is over; the bound follows
  // the time the uploads took, which a loaded machine stretches.
  const auto pauses = (std::chrono::steady_clock::now() - started) /
                          SubscriberOutboxes::Options{}.unreachable_pause +
                      1;
  const auto most_tried = static_cast<int>(pauses) * SubscriberOutboxes::kSenders;
  std::set<std::string> missed;
  int tried = 0;
  for (const auto& r : records_of("UP1")) {
    if (r.Result == Federation::kNotSentUnreachable) {
      EXPECT_EQ(r.TryCount, 0);
    } else {
      EXPECT_EQ(r.TryCount, 3) << r.Result;
      ++tried;
    }
    missed.insert(r.NotificationID);
  }
  EXPECT_EQ(missed.size(), kUploads);
  // The silent subscriber was tried a few times a pause, not three times an upload.
  EXPECT_GT(tried, 0);
  EXPECT_LE(tried, most_tried);

  const size_t before = silent.Received().size();
  silent.DelayNotifications(milliseconds(0));
  client->Relax();
  federation.AddCascade(silent.Link("UP1"));
  federation.CascadesRegister();
  ASSERT_TRUE(Eventually([&] {
    for (const auto& r : records_of("UP1")) {
      if (r.Result != "OK") return false;
    }
    return true;
  }));
  const auto received = silent.Received();
  std::multiset<std::string> resent;
  for (size_t i = before; i < received.size(); ++i) resent.insert(received[i].NotificationID);
  EXPECT_EQ(resent.size(), missed.size());
  EXPECT_EQ(std::set<std::string>(resent.begin(), resent.end()), missed);
}

}  // namespace
}  // namespace morvane::gat1400
