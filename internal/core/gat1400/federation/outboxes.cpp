#include "internal/core/gat1400/federation/outboxes.h"

#include <utility>

namespace morvane::gat1400 {

SubscriberOutboxes::SubscriberOutboxes(Handler send, Handler unsent, size_t backlog)
    : send_(std::move(send)), unsent_(std::move(unsent)), backlog_(backlog == 0 ? 1 : backlog) {}

SubscriberOutboxes::~SubscriberOutboxes() { Close(); }

void SubscriberOutboxes::Start() {
  std::lock_guard lock(mu_);
  started_ = true;
}

bool SubscriberOutboxes::Offer(const std::string& subscriber, SubscriberPost& post) {
  std::unique_lock lock(mu_);
  if (closed_) return false;
  auto& slot = boxes_[subscriber];
  if (!slot) slot = std::make_unique<Box>();
  Box& box = *slot;
  if (box.waiting.size() >= backlog_) return false;
  box.waiting.push_back(std::move(post));
  if (started_ && box.senders.empty()) {
    for (int i = 0; i < kSenders; ++i) box.senders.emplace_back([this, &box] { RunSender(box); });
  }
  lock.unlock();
  box.ready.notify_one();
  return true;
}

void SubscriberOutboxes::RunSender(Box& box) {
  while (true) {
    std::unique_lock lock(mu_);
    box.ready.wait(lock, [&] { return closed_ || !box.waiting.empty(); });
    if (closed_) return;
    SubscriberPost post = std::move(box.waiting.front());
    box.waiting.pop_front();
    lock.unlock();
    send_(post);
  }
}

void SubscriberOutboxes::DeliverWaiting() {
  while (true) {
    SubscriberPost post;
    {
      std::lock_guard lock(mu_);
      auto it = boxes_.begin();
      while (it != boxes_.end() && it->second->waiting.empty()) ++it;
      if (it == boxes_.end()) return;
      post = std::move(it->second->waiting.front());
      it->second->waiting.pop_front();
    }
    send_(post);
  }
}

void SubscriberOutboxes::Close() {
  std::vector<std::thread> senders;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    for (auto& [id, box] : boxes_) {
      box->ready.notify_all();
      for (auto& t : box->senders) senders.push_back(std::move(t));
    }
  }
  for (auto& t : senders) t.join();
  // No sender runs any more and no post comes in: what waits is recorded as not sent.
  std::vector<SubscriberPost> left;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, box] : boxes_) {
      for (auto& post : box->waiting) left.push_back(std::move(post));
      box->waiting.clear();
    }
  }
  for (auto& post : left) unsent_(post);
}

}  // namespace morvane::gat1400
