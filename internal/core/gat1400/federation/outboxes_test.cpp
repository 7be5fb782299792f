#include "internal/core/gat1400/federation/outboxes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pkg/testutil/eventually.h"

namespace morvane::gat1400 {
namespace {

using std::chrono::milliseconds;

using testutil::Eventually;

SubscriberPost Post(const std::string& address, const std::string& id) {
  SubscriberPost post;
  post.pack.ReceiveAddr = address;
  post.pack.Notification.NotificationID = id;
  return post;
}

// The records the outboxes write, kept in memory, and every post they make. Addresses named
// in `blocked` have no subscription that may be drained.
class Records {
 public:
  struct Row {
    std::string address;
    std::string id;
    bool pending = true;
    int64_t tries = 0;
  };

  AddressOutboxes::Hooks Hooks(std::function<PostResult(SubscriberPost&)> answer) {
    return {.send =
                [this, answer](SubscriberPost& p) {
                  {
                    std::lock_guard lock(mu_);
                    sent_.push_back(p.pack.Notification.NotificationID);
                  }
                  return answer(p);
                },
            .read_pending = [this](const std::string& address, int64_t after,
                                   size_t limit) { return Read(address, after, limit); },
            .write = [this](RecordWriter::Batch& b) { Write(b); }};
  }

  void Block(const std::string& address, bool blocked) {
    std::lock_guard lock(mu_);
    if (blocked) {
      blocked_.insert(address);
    } else {
      blocked_.erase(address);
    }
  }
  std::vector<std::string> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  // How often each notification was posted.
  std::map<std::string, int> times_sent() const {
    std::lock_guard lock(mu_);
    std::map<std::string, int> out;
    for (const auto& id : sent_) ++out[id];
    return out;
  }
  std::vector<Row> rows() const {
    std::lock_guard lock(mu_);
    std::vector<Row> out;
    for (const auto& [id, row] : rows_) out.push_back(row);
    return out;
  }
  // Runs `f` once, in the next read, after that read took its rows.
  void DuringNextRead(std::function<void()> f) {
    std::lock_guard lock(mu_);
    during_read_ = std::move(f);
  }
  size_t pending() const {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& [id, row] : rows_) n += row.pending ? 1 : 0;
    return n;
  }

 private:
  void Write(RecordWriter::Batch& batch) {
    std::lock_guard lock(mu_);
    for (auto& post : batch.inserted) {
      post.record_id = ++last_;
      rows_[last_] = {post.pack.ReceiveAddr, post.pack.Notification.NotificationID};
    }
    for (const auto& s : batch.settled) {
      Row& row = rows_.at(s.record_id);
      row.pending = s.result.delivery == Delivery::kFailed;
      row.tries += s.result.failed_tries;
    }
  }
  Result<std::optional<std::vector<SubscriberPost>>> Read(const std::string& address, int64_t after,
                                                          size_t limit) {
    std::optional<std::vector<SubscriberPost>> out;
    std::function<void()> during_read;
    {
      std::lock_guard lock(mu_);
      during_read = std::exchange(during_read_, nullptr);
      if (blocked_.count(address) == 0) {
        out.emplace();
        for (auto it = rows_.upper_bound(after); it != rows_.end() && out->size() < limit; ++it) {
          if (!it->second.pending || it->second.address != address) continue;
          out->push_back(Post(address, it->second.id));
          out->back().record_id = it->first;
          out->back().from_record = true;
        }
      }
    }
    // What happens after the rows were taken and before the outboxes see them.
    if (during_read) during_read();
    return out;
  }

  mutable std::mutex mu_;
  std::map<int64_t, Row> rows_;        // GUARDED_BY(mu_)
  std::vector<std::string> sent_;      // GUARDED_BY(mu_)
  std::set<std::string> blocked_;      // GUARDED_BY(mu_)
  std::function<void()> during_read_;  // GUARDED_BY(mu_)
  int64_t last_ = 0;                   // GUARDED_BY(mu_)
};

// A window of `window` posts, read back `read_page` at a time.
AddressOutboxes::Options Window(size_t window, size_t read_page = AddressOutboxes::kReadPage) {
  AddressOutboxes::Options options;
  options.window = window;
  options.read_page = read_page;
  return options;
}

PostResult Delivered() { return {Delivery::kDelivered, 0, "OK"}; }
PostResult Failed() { return {Delivery::kFailed, 1, "connection refused"}; }

// What a window cannot hold waits in the store and is read back in order, each post once;
// another address's post is its own.
TEST(AddressOutboxes, WhatTheWindowCannotHoldIsReadBackFromTheStoreInOrder) {
  Records records;
  AddressOutboxes boxes(records.Hooks([](SubscriberPost&) { return Delivered(); }), Window(2, 2));
  for (const char* id : {"A1", "A2", "A3", "A4", "A5", "A6", "A7"}) boxes.Submit(Post("A", id));
  boxes.Submit(Post("B", "B1"));
  boxes.DeliverWaiting();
  std::vector<std::string> to_a;
  for (const auto& id : records.sent()) {
    if (id[0] == 'A') to_a.push_back(id);
  }
  EXPECT_EQ(to_a, (std::vector<std::string>{"A1", "A2", "A3", "A4", "A5", "A6", "A7"}));
  EXPECT_EQ(records.times_sent().at("B1"), 1);
  EXPECT_EQ(records.sent().size(), 8u);
  EXPECT_EQ(records.pending(), 0u);
}

// A failed post makes its address back off: nothing more is posted to it until the back-off
// has passed, then its oldest record alone probes it; each failed probe doubles the back-off,
// and the first delivered one lets the rest through in order. Another address goes on
// meanwhile.
TEST(AddressOutboxes, AFailingAddressBacksOffAndProbesWithItsOldestRecord) {
  Records records;
  std::atomic<bool> down{true};
  auto now = std::chrono::steady_clock::now();
  AddressOutboxes::Options options;
  options.first_backoff = milliseconds(500);
  options.max_backoff = milliseconds(1500);
  options.now = [&] { return now; };
  AddressOutboxes boxes(records.Hooks([&](SubscriberPost& p) {
    return p.pack.ReceiveAddr == "A" && down ? Failed() : Delivered();
  }),
                        options);
  for (const char* id : {"A1", "A2", "A3"}) boxes.Submit(Post("A", id));
  boxes.Submit(Post("B", "B1"));
  boxes.DeliverWaiting();
  EXPECT_EQ(records.sent(), (std::vector<std::string>{"A1", "B1"}));
  boxes.Submit(Post("A", "A4"));
  boxes.Submit(Post("B", "B2"));
  boxes.DeliverWaiting();
  EXPECT_EQ(records.sent().back(), "B2");
  EXPECT_EQ(records.pending(), 4u);

  // (clock advance, posts made to A after it)
  const struct {
    int advance_ms;
    std::vector<std::string> posted;
  } steps[] = {
      {499, {}},      {1, {"A1"}},  // first back-off: 500 ms
      {999, {}},      {1, {"A1"}},  // doubled
      {1499, {}},     {1, {"A1"}},  // at its limit
      {1500, {"A1"}},
  };
  size_t seen = records.sent().size();
  for (const auto& step : steps) {
    now += milliseconds(step.advance_ms);
    boxes.DeliverWaiting();
    const auto sent = records.sent();
    EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<ptrdiff_t>(seen), sent.end()),
              step.posted)
        << "after " << step.advance_ms << " ms more";
    seen = sent.size();
  }
  down = false;
  now += milliseconds(1500);
  boxes.DeliverWaiting();
  const auto sent = records.sent();
  EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<ptrdiff_t>(seen), sent.end()),
            (std::vector<std::string>{"A1", "A2", "A3", "A4"}));
  EXPECT_EQ(records.pending(), 0u);
  EXPECT_EQ(records.rows().front().tries, 5);  // A1's failed tries before it was delivered
}

// A refused post is settled for good: no read of the store takes it again.
TEST(AddressOutboxes, ARefusedPostIsNotPostedAgain) {
  Records records;
  AddressOutboxes boxes(records.Hooks([](SubscriberPost&) {
    return PostResult{Delivery::kRefused, 3, "codeObj[1] err[busy]"};
  }));
  boxes.Submit(Post("A", "A1"));
  boxes.DeliverWaiting();
  boxes.Wake("A");
  boxes.DeliverWaiting();
  EXPECT_EQ(records.sent(), std::vector<std::string>{"A1"});
  ASSERT_EQ(records.rows().size(), 1u);
  EXPECT_FALSE(records.rows()[0].pending);
  EXPECT_EQ(records.rows()[0].tries, 3);
}

// An address none of whose subscriptions may be drained (its platform's link is down) still
// posts what its window takes, but reads nothing from the store until it is woken.
TEST(AddressOutboxes, AnAddressThatMayNotBeDrainedReadsNothingUntilWoken) {
  Records records;
  records.Block("A", true);
  AddressOutboxes boxes(records.Hooks([](SubscriberPost&) { return Delivered(); }), Window(1));
  boxes.Submit(Post("A", "A1"));
  boxes.Submit(Post("A", "A2"));
  boxes.DeliverWaiting();
  EXPECT_EQ(records.sent(), std::vector<std::string>{"A1"});
  records.Block("A", false);
  boxes.DeliverWaiting();
  EXPECT_EQ(records.sent(), std::vector<std::string>{"A1"});
  boxes.Wake("A");
  boxes.DeliverWaiting();
  EXPECT_EQ(records.sent(), (std::vector<std::string>{"A1", "A2"}));
}

// A wake while a read finds the address not to be drained (its link came up meanwhile) is
// not lost: what waits in the store follows without another wake.
TEST(AddressOutboxes, AWakeWhileAReadRunsIsNotLost) {
  Records records;
  records.Block("A", true);
  AddressOutboxes boxes(records.Hooks([](SubscriberPost&) { return Delivered(); }), Window(1));
  records.DuringNextRead([&] {
    records.Block("A", false);
    boxes.Wake("A");
  });
  boxes.Submit(Post("A", "A1"));
  boxes.Submit(Post("A", "A2"));
  boxes.DeliverWaiting();
  EXPECT_EQ(records.sent(), (std::vector<std::string>{"A1", "A2"}));
  EXPECT_EQ(records.pending(), 0u);
}

// A post that fails while a read runs leaves what that read found to the store as well:
// nothing more is posted until the back-off has passed.
TEST(AddressOutboxes, WhatAReadFoundWhileAPostFailedWaitsForTheBackOff) {
  Records records;
  std::atomic<bool> down{true};
  auto now = std::chrono::steady_clock::now();
  AddressOutboxes::Options options = Window(8);
  options.now = [&] { return now; };
  AddressOutboxes boxes(
      records.Hooks([&](SubscriberPost&) { return down ? Failed() : Delivered(); }), options);
  // The first read finds A1 and A2 pending while another thread posts A1, which fails.
  records.DuringNextRead([&] { std::thread([&] { boxes.DeliverWaiting(); }).join(); });
  boxes.Submit(Post("A", "A1"));
  boxes.Submit(Post("A", "A2"));
  boxes.DeliverWaiting();
  EXPECT_EQ(records.sent(), std::vector<std::string>{"A1"});
  down = false;
  now += options.first_backoff;
  boxes.DeliverWaiting();
  EXPECT_EQ(records.sent(), (std::vector<std::string>{"A1", "A1", "A2"}));
  EXPECT_EQ(records.pending(), 0u);
}

// Senders in the background for address "A", whose posts wait at a gate until the test opens
// it and then fail while `down_`, on a clock that moves only when the test moves it.
class GatedAddress : public ::testing::Test {
 protected:
  static constexpr int kPosts = 20;

  ~GatedAddress() override { Open(false); }

  static AddressOutboxes::Options Clocked(GatedAddress* self) {
    AddressOutboxes::Options options;
    options.first_backoff = milliseconds(500);
    options.max_backoff = milliseconds(10000);
    options.now = [self] {
      ++self->clock_reads_;
      return self->start_ + milliseconds(self->elapsed_ms_.load());
    };
    return options;
  }
  PostResult Answer() {
    std::unique_lock lock(mu_);
    ++waiting_;
    cv_.wait(lock, [&] { return open_; });
    --waiting_;
    return down_ ? Failed() : Delivered();
  }
  void Open(bool down) {
    {
      std::lock_guard lock(mu_);
      open_ = true;
      down_ = down;
    }
    cv_.notify_all();
  }
  void Shut() {
    std::lock_guard lock(mu_);
    open_ = false;
  }
  int Waiting() {
    std::lock_guard lock(mu_);
    return waiting_;
  }
  int64_t FailedTries() const {
    int64_t n = 0;
    for (const auto& row : records_.rows()) n += row.tries;
    return n;
  }
  void Advance(milliseconds by) { elapsed_ms_ += by.count(); }

  // Every sender posts at once and every post fails; the gate is shut again.
  void FailTogether() {
    boxes_.Start();
    for (int i = 0; i < kPosts; ++i) boxes_.Submit(Post("A", "A" + std::to_string(i)));
    ASSERT_TRUE(Eventually([&] { return Waiting() == AddressOutboxes::kSenders; }));
    Open(true);
    ASSERT_TRUE(Eventually([&] { return FailedTries() == AddressOutboxes::kSenders; }));
    Shut();
  }

  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<int64_t> elapsed_ms_{0};
  std::atomic<int64_t> clock_reads_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;  // GUARDED_BY(mu_)
  bool down_ = false;  // GUARDED_BY(mu_)
  int waiting_ = 0;    // GUARDED_BY(mu_)
  Records records_;
  AddressOutboxes boxes_{records_.Hooks([this](SubscriberPost&) { return Answer(); }),
                         Clocked(this)};
};

// Posts that fail together are one round of failures: the back-off grows once, so the
// address is probed as soon as the first back-off has passed.
TEST_F(GatedAddress, PostsThatFailTogetherBackOffOnce) {
  FailTogether();
  Open(false);
  Advance(milliseconds(500));
  EXPECT_TRUE(Eventually([&] { return records_.pending() == 0; }, std::chrono::seconds(10)))
      << records_.pending() << " pending";
  EXPECT_EQ(records_.sent().size(), static_cast<size_t>(kPosts + AddressOutboxes::kSenders));
}

// While the probe is in flight after the back-off, the other senders sleep until it ends
// instead of looking at the clock again and again.
TEST_F(GatedAddress, IdleSendersSleepWhileTheProbeIsInFlight) {
  FailTogether();
  Advance(milliseconds(10000));
  ASSERT_TRUE(Eventually([&] { return Waiting() == 1; }));
  std::this_thread::sleep_for(milliseconds(100));  // senders woken by the probe's read settle
  const int64_t before = clock_reads_;
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_LT(clock_reads_ - before, 50);
  Open(false);
  EXPECT_TRUE(Eventually([&] { return records_.pending() == 0; })) << records_.pending();
}

// With senders: an address whose posts do not end holds up none of another's, and once it
// answers it gets every post it was offered, each once, from its window and from the store.
TEST(AddressOutboxes, ASlowAddressDelaysOnlyItselfAndMissesNothing) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  Records records;
  AddressOutboxes boxes(records.Hooks([&](SubscriberPost& p) {
    if (p.pack.ReceiveAddr == "SLOW") {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return release; });
    }
    return Delivered();
  }));
  boxes.Start();
  constexpr int kPosts = 300;
  for (int i = 0; i < kPosts; ++i) {
    boxes.Submit(Post("SLOW", "S" + std::to_string(i)));
    const std::string fast = "F" + std::to_string(i);
    boxes.Submit(Post("FAST", fast));
    ASSERT_TRUE(Eventually([&] { return records.times_sent().count(fast) == 1; }))
        << "post " << i << " of the other address waits";
  }
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(Eventually([&] { return records.pending() == 0; })) << records.pending();
  const auto times = records.times_sent();
  EXPECT_EQ(times.size(), 2u * kPosts);
  for (const auto& [id, n] : times) EXPECT_EQ(n, 1) << id;
}

// Close lets the posts in hand finish and leaves every other post pending in the store, also
// one submitted after it.
TEST(AddressOutboxes, CloseLeavesWhatWasNotPostedPending) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> in_hand{0};
  Records records;
  AddressOutboxes boxes(records.Hooks([&](SubscriberPost&) {
    ++in_hand;
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    return Delivered();
  }));
  boxes.Start();
  for (int i = 0; i < 50; ++i) boxes.Submit(Post("A", "A" + std::to_string(i)));
  ASSERT_TRUE(Eventually([&] { return in_hand == AddressOutboxes::kSenders; }));
  std::thread closer([&] { boxes.Close(); });
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  closer.join();
  boxes.Submit(Post("A", "late"));
  // Senders that found the release before Close may have posted a few more; each post is
  // delivered once or pending, none is lost.
  const auto sent = records.sent();
  EXPECT_GE(sent.size(), static_cast<size_t>(AddressOutboxes::kSenders));
  ASSERT_EQ(records.rows().size(), 51u);
  EXPECT_EQ(records.pending(), 51u - sent.size());
  EXPECT_EQ(records.times_sent().size(), sent.size());
  EXPECT_EQ(records.times_sent().count("late"), 0u);
}

}  // namespace
}  // namespace morvane::gat1400
