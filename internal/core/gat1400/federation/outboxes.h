// The posts waiting for each receive address: a window in memory, senders (one while the
// address is idle, up to kSenders while posts wait) and a back-off of its own per address, so
// that a slow, silent or refusing address delays and costs only its own posts, whichever
// upper platform it belongs to.
//
// Every post is written as a pending notification record before it is posted (by the record
// writer, in batches, away from the caller), so a post that its address cannot take now is
// not lost: it stays in the store, and the address's senders read it back, oldest first.
//
// The life of a post: Submit hands it to the writer, which inserts its record and offers the
// post to its address. The address takes it into its window while it is healthy, has room
// and has nothing left in the store; otherwise the post stays in the store and the address
// notes that it has records there, and so do the posts after it. A sender posts what the
// window holds; with the window at most half full it reads the address's pending records
// from the store (the `read_pending` hook), skipping those it holds, page by page until a
// read reaches the end without anything having been left to the store meanwhile. The writer
// writes each outcome back: delivered, refused, or still pending. A post that fails
// (Delivery::kFailed) makes its address back off: what its window holds is left to the
// store, nothing is posted until the back-off has passed, then one record is posted as a
// probe; posts in flight together fail as one, the back-off doubles with every failed probe
// up to its limit and ends with the first answer. An address none of whose subscriptions may be
// drained now (`read_pending` answers nullopt: its upper platform's link is down) reads nothing
// until Wake.
//
// Without Start nothing runs in the background: DeliverWaiting writes, posts and reads on the
// calling thread until nothing can move any more (a backed-off address waits for the clock).
//
// Thread-safety: every operation may be called from any thread; each address has a lock of
// its own, so addresses never wait for each other. The hooks run without any lock of the
// outboxes. Close lets each sender finish the post in hand, joins the senders and writes
// what the writer holds; what waits in the windows is pending in the store already.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/gat1400/federation/posts.h"
#include "internal/core/gat1400/federation/record_writer.h"
#include "pkg/errors/error.h"

namespace morvane::gat1400 {

class AddressOutboxes {
 public:
  static constexpr size_t kWindow = 200;
  static constexpr int kSenders = 5;
  static constexpr size_t kReadPage = 50;

  using TimePoint = std::chrono::steady_clock::time_point;
  struct Options {
    size_t window = kWindow;  // posts held in memory per address
    size_t read_page = kReadPage;
    std::chrono::milliseconds first_backoff{500};
    std::chrono::milliseconds max_backoff{10000};
    std::chrono::milliseconds read_retry{1000};  // after a read of the store failed
    size_t writer_capacity = RecordWriter::kCapacity;
    std::function<TimePoint()> now;  // the clock of the back-off; empty: the steady clock
  };

  // Posts one post to its address.
  using Send = std::function<PostResult(SubscriberPost&)>;
  // Up to `limit` pending records of `address` with an id above `after_id`, oldest first, as
  // posts (record_id and from_record set); nullopt when none of the address's subscriptions
  // may be drained now; an error when the store cannot be read.
  using ReadPending = std::function<Result<std::optional<std::vector<SubscriberPost>>>(
      const std::string& address, int64_t after_id, size_t limit)>;
  struct Hooks {
    Send send;
    ReadPending read_pending;
    RecordWriter::Write write;  // stores a batch of new records and outcomes
  };

  AddressOutboxes(Hooks hooks, Options options);
  explicit AddressOutboxes(Hooks hooks) : AddressOutboxes(std::move(hooks), Options{}) {}
  ~AddressOutboxes();
  AddressOutboxes(const AddressOutboxes&) = delete;
  AddressOutboxes& operator=(const AddressOutboxes&) = delete;

  void Start();
  // Writes the post's record and then offers the post to its address (pack.ReceiveAddr).
  // Waits only while the writer holds its capacity.
  void Submit(SubscriberPost&& post);
  // Records of `address` may wait in the store (its platform registered, a subscription was
  // placed): its senders read them, also after a read had found no subscription to drain.
  void Wake(const std::string& address);
  // Without Start: writes, posts and reads on this thread until nothing can move.
  void DeliverWaiting();
  void Close();

 private:
  struct Box;
  TimePoint Now() const { return options_.now ? options_.now() : std::chrono::steady_clock::now(); }
  // The box of `address`, made at first use; nullptr once closed.
  Box* BoxOf(const std::string& address);
  Box* FindBox(const std::string& address);
  std::vector<Box*> Boxes();
  // Starts a sender for `box` when it has none, or when its posts outnumber its idle senders,
  // up to kSenders; once started. REQUIRES: box.mu held.
  void AddSender(Box& box);
  void RunSender(Box& box);
  // The writer's hand-over after a batch: outcomes release their records, new posts go to
  // their addresses.
  void Written(RecordWriter::Batch& batch);
  void Offer(SubscriberPost&& post);

  // The steps of a sender. REQUIRES: box.mu held by `lock`, which they release while a hook
  // runs.
  bool Step(Box& box, std::unique_lock<std::mutex>& lock);
  bool CanRead(const Box& box, TimePoint now) const;
  void ReadStore(Box& box, std::unique_lock<std::mutex>& lock);
  void PostOne(Box& box, std::unique_lock<std::mutex>& lock);
  // The next moment at which a waiting box may read again, if it waits for one.
  std::optional<TimePoint> NextDue(const Box& box) const;

  // Constant after construction.
  const Hooks hooks_;
  const Options options_;

  // Boxes are made, never removed, while the outboxes live, so a Box* stays valid.
  std::shared_mutex boxes_mu_;
  std::map<std::string, std::unique_ptr<Box>> boxes_;  // GUARDED_BY(boxes_mu_)
  std::atomic<bool> started_{false};
  bool closed_ = false;  // GUARDED_BY(boxes_mu_)

  // Last: its thread calls Written; Close stops it after the senders.
  RecordWriter writer_;
};

}  // namespace morvane::gat1400
