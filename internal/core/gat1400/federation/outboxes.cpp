#include "internal/core/gat1400/federation/outboxes.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "pkg/async/thread_name.h"

namespace morvane::gat1400 {
namespace {

// Not-sent posts recorded together: one store call (one transaction) each.
constexpr size_t kRecordBatch = 500;
// A recorder is woken when its subscriber has this many not-sent posts, and otherwise looks
// every kRecordInterval: waking it for every post would cost more than recording the post.
constexpr size_t kWakeRecorderAt = 100;
constexpr std::chrono::milliseconds kRecordInterval{50};

}  // namespace

SubscriberOutboxes::SubscriberOutboxes(Send send, RecordUnsent unsent, Options options)
    : send_(std::move(send)), unsent_(std::move(unsent)), options_(std::move(options)) {}

SubscriberOutboxes::~SubscriberOutboxes() { Close(); }

void SubscriberOutboxes::Start() {
  std::unique_lock lock(boxes_mu_);
  if (!closed_) started_ = true;
}

SubscriberOutboxes::Box* SubscriberOutboxes::BoxOf(const std::string& subscriber, bool& started) {
  {
    std::shared_lock lock(boxes_mu_);
    if (closed_) return nullptr;
    started = started_;
    if (auto it = boxes_.find(subscriber); it != boxes_.end()) return it->second.get();
  }
  std::unique_lock lock(boxes_mu_);
  if (closed_) return nullptr;
  started = started_;
  auto& slot = boxes_[subscriber];
  if (!slot) slot = std::make_unique<Box>();
  return slot.get();
}

std::vector<SubscriberOutboxes::Box*> SubscriberOutboxes::Boxes() {
  std::shared_lock lock(boxes_mu_);
  std::vector<Box*> out;
  out.reserve(boxes_.size());
  for (auto& [id, box] : boxes_) out.push_back(box.get());
  return out;
}

void SubscriberOutboxes::StartThreads(Box& box) {
  for (int i = 0; i < kSenders; ++i) {
    box.threads.emplace_back([this, &box] {
      async::NameThisThread("fed-send");
      RunSender(box);
    });
  }
  box.threads.emplace_back([this, &box] {
    async::NameThisThread("fed-record");
    RunRecorder(box);
  });
}

void SubscriberOutboxes::Offer(const std::string& subscriber, SubscriberPost&& post) {
  bool started = false;
  Box* box = BoxOf(subscriber, started);
  std::unique_lock<std::mutex> lock;
  if (box) lock = std::unique_lock(box->mu);
  if (!box || box->closed) {
    if (lock) lock.unlock();
    post.not_sent = NotSent::kStopping;
    std::vector<SubscriberPost> one;
    one.push_back(std::move(post));
    unsent_(one);
    return;
  }
  if (started && box->threads.empty()) StartThreads(*box);
  const bool paused = box->paused_until > Now();
  if (!paused && box->waiting.size() < std::max<size_t>(options_.backlog, 1)) {
    box->waiting.push_back(std::move(post));
    lock.unlock();
    box->ready.notify_one();
    return;
  }
  post.not_sent = paused ? NotSent::kUnreachable : NotSent::kBacklogFull;
  box->unsent.push_back(std::move(post));
  if (!started) return;  // DeliverWaiting records it
  const size_t unsent = box->unsent.size();
  if (unsent < kUnsentLimit) {
    lock.unlock();
    if (unsent == kWakeRecorderAt) box->unsent_waiting.notify_one();
    return;
  }
  std::vector<SubscriberPost> posts;
  posts.swap(box->unsent);
  lock.unlock();
  Record(posts);
}

// A paused subscriber's backlog stays empty (Offer and NoteReach see to it), so its senders
// simply find nothing to take until the pause is over.
void SubscriberOutboxes::RunSender(Box& box) {
  std::unique_lock lock(box.mu);
  while (true) {
    box.ready.wait(lock, [&] { return box.closed || !box.waiting.empty(); });
    if (box.closed) return;
    SubscriberPost post = std::move(box.waiting.front());
    box.waiting.pop_front();
    lock.unlock();
    const Reach reach = send_(post);
    lock.lock();
    NoteReach(box, reach);
  }
}

void SubscriberOutboxes::NoteReach(Box& box, Reach reach) {
  if (reach == Reach::kAnswered) {
    box.paused_until = {};
    return;
  }
  box.paused_until = std::max(box.paused_until, Now() + options_.unreachable_pause);
  for (auto& post : box.waiting) {
    post.not_sent = NotSent::kUnreachable;
    box.unsent.push_back(std::move(post));
  }
  box.waiting.clear();
}

void SubscriberOutboxes::RunRecorder(Box& box) {
  std::unique_lock lock(box.mu);
  while (true) {
    box.unsent_waiting.wait_for(lock, kRecordInterval,
                                [&] { return box.closed || box.unsent.size() >= kWakeRecorderAt; });
    if (box.closed) return;  // Close records what is left
    if (box.unsent.empty()) continue;
    std::vector<SubscriberPost> posts;
    posts.swap(box.unsent);
    lock.unlock();
    Record(posts);
    lock.lock();
  }
}

void SubscriberOutboxes::RecordUnsentOf(Box& box) {
  std::vector<SubscriberPost> posts;
  {
    std::lock_guard lock(box.mu);
    posts.swap(box.unsent);
  }
  Record(posts);
}

void SubscriberOutboxes::Record(std::vector<SubscriberPost>& posts) {
  if (posts.size() <= kRecordBatch) {
    if (!posts.empty()) unsent_(posts);
    return;
  }
  std::vector<SubscriberPost> batch;
  for (size_t first = 0; first < posts.size(); first += kRecordBatch) {
    const size_t last = std::min(posts.size(), first + kRecordBatch);
    batch.assign(std::make_move_iterator(posts.begin() + static_cast<ptrdiff_t>(first)),
                 std::make_move_iterator(posts.begin() + static_cast<ptrdiff_t>(last)));
    unsent_(batch);
  }
}

void SubscriberOutboxes::DeliverWaiting() {
  for (Box* box : Boxes()) {
    std::unique_lock lock(box->mu);
    while (!box->waiting.empty()) {
      SubscriberPost post = std::move(box->waiting.front());
      box->waiting.pop_front();
      lock.unlock();
      const Reach reach = send_(post);
      lock.lock();
      NoteReach(*box, reach);
    }
    lock.unlock();
    RecordUnsentOf(*box);
  }
}

void SubscriberOutboxes::Close() {
  std::vector<Box*> boxes;
  {
    std::unique_lock lock(boxes_mu_);
    if (closed_) return;
    closed_ = true;
    for (auto& [id, box] : boxes_) boxes.push_back(box.get());
  }
  std::vector<std::thread> threads;
  for (Box* box : boxes) {
    {
      std::lock_guard lock(box->mu);
      box->closed = true;
      for (auto& t : box->threads) threads.push_back(std::move(t));
    }
    box->ready.notify_all();
    box->unsent_waiting.notify_all();
  }
  for (auto& t : threads) t.join();
  // No sender or recorder runs any more and no post comes in: what waits is not sent.
  std::vector<SubscriberPost> posts;
  for (Box* box : boxes) {
    std::lock_guard lock(box->mu);
    for (auto& post : box->unsent) posts.push_back(std::move(post));
    for (auto& post : box->waiting) {
      post.not_sent = NotSent::kStopping;
      posts.push_back(std::move(post));
    }
    box->unsent.clear();
    box->waiting.clear();
  }
  Record(posts);
}

}  // namespace morvane::gat1400
