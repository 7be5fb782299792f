// The writer of notification records: the records of new posts and the outcomes of posted
// ones, written in batches by one thread of its own, so that neither the publishing workers
// nor the senders wait for the store item by item.
//
// Insert and Settle queue an item; the writer takes everything queued at once, hands it to
// `write` (which stores it, setting each inserted post's record_id, 0 for a record it could
// not store) and then to `written` (which passes the posts on). Items queued while a batch is
// written form the next batch, so batches grow with the load. Beyond `capacity` queued items
// the callers wait for the writer: memory stays bounded when the store falls behind.
//
// Without Start nothing runs in the background; WriteWaiting writes what is queued on the
// calling thread. After Close, Insert and Settle write their item on the calling thread.
//
// Thread-safety: every operation may be called from any thread. `write` and `written` run on
// the writer's thread (or WriteWaiting's caller), after Close on the thread that queued the
// item, and never under a lock of the writer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/gat1400/federation/posts.h"

namespace morvane::gat1400 {

class RecordWriter {
 public:
  static constexpr size_t kCapacity = 4000;

  // The outcome of the post of record `record_id` to `address`.
  struct Settlement {
    std::string address;
    int64_t record_id = 0;
    PostResult result;
  };
  struct Batch {
    std::vector<SubscriberPost> inserted;
    std::vector<Settlement> settled;
    bool empty() const { return inserted.empty() && settled.empty(); }
    size_t size() const { return inserted.size() + settled.size(); }
  };
  using Write = std::function<void(Batch&)>;

  RecordWriter(Write write, Write written, size_t capacity = kCapacity);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void Start();
  void Insert(SubscriberPost&& post);
  void Settle(Settlement settlement);
  // Without Start: writes what is queued on this thread; true when there was anything.
  bool WriteWaiting();
  // Writes what is queued and stops the writer's thread.
  void Close();

 private:
  // Queues through `add`, or writes at once once closed. Waits for room while started.
  void Add(const std::function<void(Batch&)>& add);
  void Run();
  void WriteNow(Batch& batch);

  // Constant after construction.
  const Write write_;
  const Write written_;
  const size_t capacity_;

  std::mutex mu_;
  std::condition_variable ready_;  // items queued, or closed
  std::condition_variable room_;   // the queue has room, or closed
  Batch queued_;                   // GUARDED_BY(mu_)
  bool started_ = false;           // GUARDED_BY(mu_)
  bool closed_ = false;            // GUARDED_BY(mu_)
  std::thread thread_;
};

}  // namespace morvane::gat1400
