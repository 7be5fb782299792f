// The posts waiting for each subscriber: one backlog and a few sender threads per subscriber,
// so that a slow or silent subscriber delays only its own posts.
//
// Offer never waits: it appends the post to its subscriber's backlog, or refuses it when the
// backlog is full or the outboxes are closed; the caller then records the post as not sent.
// After Start, each subscriber's backlog is taken by kSenders threads of its own, started
// with its first post. Without Start, posts wait until DeliverWaiting sends them on the
// calling thread.
//
// Thread-safety: every operation may be called from any thread. Close refuses further posts,
// lets each sender finish the post in hand, joins the senders and hands every post still
// waiting to `unsent`; the destructor closes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/gat1400/records/notification.h"

namespace morvane::gat1400 {

// One post to one subscriber: the copy it receives and what its record names.
struct SubscriberPost {
  SubscribeNotificationObjectPack pack;
  std::string device_id;
  std::string device_name;
  size_t number = 0;  // the count of posts made of the same notification
};

class SubscriberOutboxes {
 public:
  static constexpr size_t kBacklog = 200;
  static constexpr int kSenders = 5;

  using Handler = std::function<void(SubscriberPost&)>;

  // `send` posts and records one post; `unsent` records a post that was never sent.
  SubscriberOutboxes(Handler send, Handler unsent, size_t backlog = kBacklog);
  ~SubscriberOutboxes();
  SubscriberOutboxes(const SubscriberOutboxes&) = delete;
  SubscriberOutboxes& operator=(const SubscriberOutboxes&) = delete;

  void Start();
  // Moves `post` into the backlog of `subscriber`; false, leaving `post` as it was, when the
  // backlog is full or the outboxes are closed.
  bool Offer(const std::string& subscriber, SubscriberPost& post);
  // Without Start: sends every waiting post, oldest first per subscriber, on this thread.
  void DeliverWaiting();
  void Close();

 private:
  struct Box {
    std::deque<SubscriberPost> waiting;  // GUARDED_BY(mu_)
    std::condition_variable ready;
    std::vector<std::thread> senders;  // GUARDED_BY(mu_)
  };
  void RunSender(Box& box);

  // Constant after construction.
  const Handler send_;
  const Handler unsent_;
  const size_t backlog_;

  std::mutex mu_;
  std::map<std::string, std::unique_ptr<Box>> boxes_;  // GUARDED_BY(mu_)
  bool started_ = false;                               // GUARDED_BY(mu_)
  bool closed_ = false;                                // GUARDED_BY(mu_)
};

}  // namespace morvane::gat1400
