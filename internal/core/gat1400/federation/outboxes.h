// The posts waiting for each subscriber: a backlog, a few sender threads and a recorder per
// subscriber, so that a slow or silent subscriber delays and costs only its own posts.
//
// Offer never waits for a subscriber: it appends the post to its subscriber's backlog, or,
// when the backlog is full or the subscriber was just found unreachable, to the posts its
// recorder records as not sent, in batches and away from the caller. After Start, each
// subscriber's backlog is taken by kSenders threads of its own and its not-sent posts by a
// recorder of its own, all started with its first post. A post that finds its subscriber
// unreachable (no try got an answer) pauses that subscriber for `unreachable_pause`: what
// waits in its backlog and what it is offered meanwhile are recorded as not sent, so a
// subscriber that refuses or never answers costs a few tries a second, not three tries an
// upload. An answered post ends the pause at once. Without Start, posts wait until
// DeliverWaiting sends or records them on the calling thread.
//
// Thread-safety: every operation may be called from any thread. Close refuses further posts
// (Offer then records them as not sent on the calling thread), lets each sender finish the
// post in hand, joins the senders and recorders and records every post still waiting as not
// sent; the destructor closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/gat1400/federation/recorded_objects.h"
#include "internal/core/gat1400/records/notification.h"

namespace morvane::gat1400 {

// Why a post was recorded as not sent.
enum class NotSent { kBacklogFull, kUnreachable, kStopping };

// One post to one subscriber: the copy it receives and what its record names.
struct SubscriberPost {
  SubscribeNotificationObjectPack pack;
  std::string device_id;
  std::string device_name;
  size_t number = 0;  // the count of posts made of the same notification
  // The notification's objects as its records keep them; nullptr: this post's objects were
  // changed for its subscriber, so its record makes its own.
  std::shared_ptr<RecordedObjects> recorded_objects;
  NotSent not_sent = NotSent::kBacklogFull;  // set when the outboxes record it as not sent
};

// Whether a post got an answer from its subscriber, whatever the answer said.
enum class Reach { kAnswered, kUnreachable };

class SubscriberOutboxes {
 public:
  static constexpr size_t kBacklog = 200;
  static constexpr int kSenders = 5;
  // Not-sent posts waiting for the recorder, beyond which Offer records them itself: when the
  // store falls behind, memory stays bounded and the callers slow down instead.
  static constexpr size_t kUnsentLimit = 20 * kBacklog;

  using TimePoint = std::chrono::steady_clock::time_point;
  struct Options {
    size_t backlog = kBacklog;
    std::chrono::milliseconds unreachable_pause{1000};
    std::function<TimePoint()> now;  // the clock of the pauses; empty: the steady clock
  };

  // Posts and records one post.
  using Send = std::function<Reach(SubscriberPost&)>;
  // Records posts that were never sent.
  using RecordUnsent = std::function<void(std::vector<SubscriberPost>&)>;

  SubscriberOutboxes(Send send, RecordUnsent unsent, Options options);
  SubscriberOutboxes(Send send, RecordUnsent unsent)
      : SubscriberOutboxes(std::move(send), std::move(unsent), Options{}) {}
  ~SubscriberOutboxes();
  SubscriberOutboxes(const SubscriberOutboxes&) = delete;
  SubscriberOutboxes& operator=(const SubscriberOutboxes&) = delete;

  void Start();
  // Takes `post` for `subscriber`: into its backlog, or to be recorded as not sent.
  void Offer(const std::string& subscriber, SubscriberPost&& post);
  // Without Start: sends every waiting post, oldest first per subscriber, then records what
  // was not sent, on this thread.
  void DeliverWaiting();
  void Close();

 private:
  TimePoint Now() const { return options_.now ? options_.now() : std::chrono::steady_clock::now(); }
  // One subscriber's posts, behind a lock of its own: subscribers never wait for each other.
  struct Box {
    std::mutex mu;
    std::condition_variable ready;           // a post waits, or closed
    std::condition_variable unsent_waiting;  // many not-sent posts wait, or closed
    std::deque<SubscriberPost> waiting;      // GUARDED_BY(mu)
    std::vector<SubscriberPost> unsent;      // GUARDED_BY(mu); for the recorder
    TimePoint paused_until{};                // GUARDED_BY(mu); in the past: not paused
    bool closed = false;                     // GUARDED_BY(mu)
    std::vector<std::thread> threads;        // GUARDED_BY(mu); senders and recorder
  };
  // The box of `subscriber`, made at its first post; nullptr once the outboxes are closed.
  // Sets `started` to whether Start ran.
  Box* BoxOf(const std::string& subscriber, bool& started);
  std::vector<Box*> Boxes();
  // REQUIRES: box.mu held.
  void StartThreads(Box& box);
  void RunSender(Box& box);
  void RunRecorder(Box& box);
  // Pauses `box` after an unreachable post, moving what waits to its not-sent posts, or ends
  // its pause after an answered one. REQUIRES: box.mu held.
  void NoteReach(Box& box, Reach reach);
  // Records the not-sent posts of `box` on this thread.
  void RecordUnsentOf(Box& box);
  // Records the posts on this thread in batches of the recorder's size.
  void Record(std::vector<SubscriberPost>& posts);

  // Constant after construction.
  const Send send_;
  const RecordUnsent unsent_;
  const Options options_;

  // Boxes are made, never removed, while the outboxes live, so a Box* stays valid.
  std::shared_mutex boxes_mu_;
  std::map<std::string, std::unique_ptr<Box>> boxes_;  // GUARDED_BY(boxes_mu_)
  bool started_ = false;                               // GUARDED_BY(boxes_mu_)
  bool closed_ = false;                                // GUARDED_BY(boxes_mu_)
};

}  // namespace morvane::gat1400
