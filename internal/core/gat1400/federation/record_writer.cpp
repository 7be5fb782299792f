/*
 * Callers append items to one shared batch under the mutex, and whoever writes swaps the whole
 * batch out, releases the lock and then runs the two callbacks in order. The background loop, a
 * manual pass and the final close all drain the queue this way. Once closed, the queue is
 * bypassed.
 */
#include "internal/core/gat1400/federation/record_writer.h"

#include <utility>

#include "pkg/async/thread_name.h"

namespace morvane::gat1400 {

// A capacity of 0 becomes 1, since no queue size is below 0 and a started writer's callers would
// wait until Close.
RecordWriter::RecordWriter(Write write, Write written, size_t capacity)
    : write_(std::move(write)),
      written_(std::move(written)),
      capacity_(capacity == 0 ? 1 : capacity) {}

RecordWriter::~RecordWriter() { Close(); }

void RecordWriter::Start() {
  std::lock_guard lock(mu_);
  if (started_ || closed_) return;
  started_ = true;
  thread_ = std::thread([this] {
    async::NameThisThread("fed-records");
    Run();
  });
}

void RecordWriter::Insert(SubscriberPost&& post) {
  Add([&post](Batch& b) { b.inserted.push_back(std::move(post)); });
}

void RecordWriter::Settle(Settlement settlement) {
  Add([&settlement](Batch& b) { b.settled.push_back(std::move(settlement)); });
}

void RecordWriter::Add(const std::function<void(Batch&)>& add) {
  std::unique_lock lock(mu_);
  // Before Start no thread makes room, so callers pass without waiting and the queue may exceed
  // the capacity.
  room_.wait(lock, [&] { return closed_ || !started_ || queued_.size() < capacity_; });
  if (!closed_) {
    add(queued_);
    // Only the item that ends an empty queue wakes the writer; a fourth joining three is taken by
    // the same swap.
    const bool first = queued_.size() == 1;
    lock.unlock();
    if (first) ready_.notify_one();
    return;
  }
  lock.unlock();
  Batch one;
  add(one);
  WriteNow(one);
}

void RecordWriter::WriteNow(Batch& batch) {
  write_(batch);
  written_(batch);
}

bool RecordWriter::WriteWaiting() {
  Batch batch;
  {
    std::lock_guard lock(mu_);
    std::swap(batch, queued_);
  }
  if (batch.empty()) return false;
  room_.notify_all();
  WriteNow(batch);
  return true;
}

void RecordWriter::Run() {
  std::unique_lock lock(mu_);
  while (true) {
    ready_.wait(lock, [&] { return closed_ || !queued_.empty(); });
    // Items queued before Close are still written, as the loop ends only on an empty queue.
    if (queued_.empty()) return;  // closed, and everything written
    Batch batch;
    std::swap(batch, queued_);
    lock.unlock();
    room_.notify_all();
    WriteNow(batch);
    lock.lock();
  }
}

void RecordWriter::Close() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
  }
  ready_.notify_all();
  room_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  } else {
    // Never started: what is queued is written here.
    Batch batch;
    {
      std::lock_guard lock(mu_);
      std::swap(batch, queued_);
    }
    if (!batch.empty()) WriteNow(batch);
  }
}

}  // namespace morvane::gat1400
