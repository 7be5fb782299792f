#include "internal/core/gat1400/federation/outboxes.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "pkg/async/thread_name.h"

namespace morvane::gat1400 {
namespace {

// A waiting sender looks at the clock at least this often.
constexpr std::chrono::seconds kLongestWait{1};

}  // namespace

// One receive address.
//
// Its records in the store: `stored` says posts were left there (full window, back-off), so
// new posts follow them there and a scan of the store is due; `recheck` asks for one scan
// with new posts still taken into the window (a new box, a wake). A scan reads pages of
// pending records after `scan_after` and ends at the first short page; it leaves nothing
// behind when `changes` (counting every event that can leave a record in the store that the
// scan read past) did not move while it ran, and starts again from the first record
// otherwise. `held` names every record in the window, in flight, or whose outcome is not
// written yet, so that no scan takes a record twice; an outcome written while a read runs
// releases its record only after that read, whose rows may predate the outcome.
struct AddressOutboxes::Box {
  explicit Box(std::string a) : address(std::move(a)) {}

  const std::string address;
  std::mutex mu;
  std::condition_variable changed;
  std::deque<SubscriberPost> window;           // GUARDED_BY(mu)
  std::set<int64_t> held;                      // GUARDED_BY(mu)
  std::vector<int64_t> settled_while_reading;  // GUARDED_BY(mu)
  int in_flight = 0;                           // GUARDED_BY(mu)
  bool stored = false;                         // GUARDED_BY(mu)
  bool recheck = true;                         // GUARDED_BY(mu)
  uint64_t changes = 1;                        // GUARDED_BY(mu)
  uint64_t scan_changes = 0;                   // GUARDED_BY(mu); `changes` when the scan started
  int64_t scan_after = 0;                      // GUARDED_BY(mu); 0: the next read starts a scan
  bool reading = false;                        // GUARDED_BY(mu)
  bool blocked = false;                        // GUARDED_BY(mu); no subscription may be drained
  uint64_t wakes = 0;                          // GUARDED_BY(mu); counts Wake
  TimePoint read_retry_at{};                   // GUARDED_BY(mu)
  bool failing = false;                        // GUARDED_BY(mu); backing off
  std::chrono::milliseconds backoff{0};        // GUARDED_BY(mu)
  uint64_t backoff_changes = 0;                // GUARDED_BY(mu); counts changes of `backoff`
  TimePoint retry_at{};                        // GUARDED_BY(mu)
  bool closed = false;                         // GUARDED_BY(mu)
  std::vector<std::thread> threads;            // GUARDED_BY(mu); the senders, up to kSenders
  size_t idle = 0;                             // GUARDED_BY(mu); senders waiting for work

  // Something of this address stays in the store. REQUIRES: mu held.
  void LeaveToStore() {
    stored = true;
    ++changes;
  }
};

AddressOutboxes::AddressOutboxes(Hooks hooks, Options options)
    : hooks_(std::move(hooks)),
      options_(std::move(options)),
      writer_(
          hooks_.write, [this](RecordWriter::Batch& batch) { Written(batch); },
          options_.writer_capacity) {}

AddressOutboxes::~AddressOutboxes() { Close(); }

void AddressOutboxes::Start() {
  {
    std::shared_lock lock(boxes_mu_);
    if (closed_ || started_) return;
    started_ = true;
    for (auto& [address, box] : boxes_) {
      std::lock_guard box_lock(box->mu);
      AddSender(*box);
    }
  }
  writer_.Start();
}

void AddressOutboxes::AddSender(Box& box) {
  if (!started_ || box.closed || box.threads.size() >= static_cast<size_t>(kSenders)) return;
  // One sender watches an idle address; more join while posts outnumber the idle ones.
  if (!box.threads.empty() && box.window.size() <= box.idle) return;
  box.threads.emplace_back([this, &box] {
    async::NameThisThread("fed-send");
    RunSender(box);
  });
}

AddressOutboxes::Box* AddressOutboxes::FindBox(const std::string& address) {
  std::shared_lock lock(boxes_mu_);
  const auto it = boxes_.find(address);
  return it == boxes_.end() || closed_ ? nullptr : it->second.get();
}

AddressOutboxes::Box* AddressOutboxes::BoxOf(const std::string& address) {
  if (Box* box = FindBox(address)) return box;
  std::unique_lock lock(boxes_mu_);
  if (closed_) return nullptr;
  auto& slot = boxes_[address];
  if (!slot) {
    slot = std::make_unique<Box>(address);
    std::lock_guard box_lock(slot->mu);
    AddSender(*slot);
  }
  return slot.get();
}

std::vector<AddressOutboxes::Box*> AddressOutboxes::Boxes() {
  std::shared_lock lock(boxes_mu_);
  std::vector<Box*> out;
  out.reserve(boxes_.size());
  for (auto& [address, box] : boxes_) out.push_back(box.get());
  return out;
}

void AddressOutboxes::Submit(SubscriberPost&& post) { writer_.Insert(std::move(post)); }

void AddressOutboxes::Wake(const std::string& address) {
  Box* box = BoxOf(address);
  if (!box) return;
  {
    std::lock_guard lock(box->mu);
    box->blocked = false;
    ++box->wakes;
    box->recheck = true;
    ++box->changes;
    box->read_retry_at = {};
    AddSender(*box);
  }
  box->changed.notify_all();
}

void AddressOutboxes::Written(RecordWriter::Batch& batch) {
  for (auto& settled : batch.settled) {
    Box* box = FindBox(settled.address);
    if (!box) continue;
    {
      std::lock_guard lock(box->mu);
      if (box->reading) {
        box->settled_while_reading.push_back(settled.record_id);
      } else {
        box->held.erase(settled.record_id);
      }
      // A scan that ran meanwhile skipped the record while it was held.
      if (settled.result.delivery == Delivery::kFailed) box->LeaveToStore();
    }
    box->changed.notify_all();
  }
  for (auto& post : batch.inserted) Offer(std::move(post));
}

void AddressOutboxes::Offer(SubscriberPost&& post) {
  Box* box = BoxOf(post.pack.ReceiveAddr);
  if (!box) return;  // closed: the record waits in the store
  std::unique_lock lock(box->mu);
  if (box->closed) return;
  const bool room = !box->failing && box->window.size() < std::max<size_t>(options_.window, 1);
  if (post.record_id == 0) {
    // Its record could not be written, so it cannot wait in the store: now or never.
    if (room) box->window.push_back(std::move(post));
  } else if (box->held.count(post.record_id) != 0) {
    // A read of the store, between the record's write and this offer, took it already.
  } else if (room && !box->stored) {
    box->held.insert(post.record_id);
    box->window.push_back(std::move(post));
  } else {
    box->LeaveToStore();
  }
  AddSender(*box);
  lock.unlock();
  box->changed.notify_one();
}

bool AddressOutboxes::CanRead(const Box& box, TimePoint now) const {
  if (box.closed || box.reading || box.blocked || (!box.stored && !box.recheck)) return false;
  if (now < box.read_retry_at) return false;
  if (box.failing) return now >= box.retry_at && box.in_flight == 0 && box.window.empty();
  return box.window.size() <= std::max<size_t>(options_.window, 1) / 2;
}

bool AddressOutboxes::Step(Box& box, std::unique_lock<std::mutex>& lock) {
  if (CanRead(box, Now())) {
    ReadStore(box, lock);
    return true;
  }
  if (!box.closed && !box.window.empty() && (!box.failing || box.in_flight == 0)) {
    PostOne(box, lock);
    return true;
  }
  return false;
}

void AddressOutboxes::ReadStore(Box& box, std::unique_lock<std::mutex>& lock) {
  // While backing off, one record at a time probes the address.
  const size_t window = std::max<size_t>(options_.window, 1);
  const size_t limit = box.failing
                           ? 1
                           : std::max<size_t>(1, std::min(std::max<size_t>(options_.read_page, 1),
                                                          window - box.window.size()));
  if (box.scan_after == 0) box.scan_changes = box.changes;
  const int64_t after = box.scan_after;
  const uint64_t wakes = box.wakes;
  const uint64_t backoff_changes = box.backoff_changes;
  box.reading = true;
  lock.unlock();
  auto read = hooks_.read_pending(box.address, after, limit);
  lock.lock();
  box.reading = false;
  // A post that failed while the read ran left the window to the store: the rows, read
  // before, wait there for the back-off too.
  const bool backed_off = box.failing && box.backoff_changes != backoff_changes;
  bool end = false;
  if (read && *read && !backed_off) {
    auto& rows = **read;
    end = rows.size() < limit;
    for (auto& post : rows) {
      box.scan_after = std::max(box.scan_after, post.record_id);
      if (!box.held.insert(post.record_id).second) continue;
      box.window.push_back(std::move(post));
    }
  }
  // Only now: the rows may predate these outcomes and show their records still pending.
  for (const int64_t id : box.settled_while_reading) box.held.erase(id);
  box.settled_while_reading.clear();
  if (!read) {
    box.read_retry_at = Now() + options_.read_retry;
    return;
  }
  if (!*read) {
    // A wake while the read ran may follow a change that the read did not see.
    if (box.wakes == wakes) box.blocked = true;
    return;
  }
  if (end) {
    box.scan_after = 0;
    if (box.scan_changes == box.changes) box.stored = box.recheck = false;
  }
  AddSender(box);
  lock.unlock();
  box.changed.notify_all();
  lock.lock();
}

void AddressOutboxes::PostOne(Box& box, std::unique_lock<std::mutex>& lock) {
  SubscriberPost post = std::move(box.window.front());
  box.window.pop_front();
  ++box.in_flight;
  const uint64_t backoff_changes = box.backoff_changes;
  lock.unlock();
  PostResult result = hooks_.send(post);
  lock.lock();
  --box.in_flight;
  if (result.delivery == Delivery::kFailed) {
    // Posts that were in flight together fail as one round: only a post sent after the last
    // change of the back-off makes it grow.
    if (!box.failing || backoff_changes == box.backoff_changes) {
      box.backoff =
          box.failing ? std::min(box.backoff * 2, options_.max_backoff) : options_.first_backoff;
      ++box.backoff_changes;
      box.failing = true;
      box.retry_at = Now() + box.backoff;
    }
    // What the window holds is pending in the store; after the back-off it is read back from
    // the oldest record on.
    for (const auto& waiting : box.window) box.held.erase(waiting.record_id);
    box.window.clear();
    box.scan_after = 0;
    box.LeaveToStore();
  } else if (box.failing) {
    box.failing = false;
    box.backoff = {};
    ++box.backoff_changes;
  }
  lock.unlock();
  if (post.record_id != 0) writer_.Settle({box.address, post.record_id, std::move(result)});
  box.changed.notify_all();
  lock.lock();
}

std::optional<AddressOutboxes::TimePoint> AddressOutboxes::NextDue(const Box& box) const {
  if (box.closed || box.reading || box.blocked || (!box.stored && !box.recheck)) {
    return std::nullopt;
  }
  // While backing off, a read waits for the posts in flight (the probe) even past the back-off;
  // their end notifies the box.
  if (box.failing && box.in_flight > 0) return std::nullopt;
  TimePoint due = box.read_retry_at;
  if (box.failing) due = std::max(due, box.retry_at);
  return due;
}

void AddressOutboxes::RunSender(Box& box) {
  std::unique_lock lock(box.mu);
  while (!box.closed) {
    if (Step(box, lock)) continue;
    ++box.idle;
    if (const auto due = NextDue(box)) {
      const auto wait =
          std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(*due - Now()),
                     std::chrono::milliseconds(1), std::chrono::milliseconds(kLongestWait));
      box.changed.wait_for(lock, wait);
    } else {
      box.changed.wait(lock);
    }
    --box.idle;
  }
}

void AddressOutboxes::DeliverWaiting() {
  while (true) {
    bool moved = writer_.WriteWaiting();
    for (Box* box : Boxes()) {
      std::unique_lock lock(box->mu);
      while (Step(*box, lock)) moved = true;
    }
    if (!moved) return;
  }
}

void AddressOutboxes::Close() {
  std::vector<Box*> boxes;
  {
    std::unique_lock lock(boxes_mu_);
    if (closed_) return;
    closed_ = true;
    for (auto& [address, box] : boxes_) boxes.push_back(box.get());
  }
  std::vector<std::thread> senders;
  for (Box* box : boxes) {
    {
      std::lock_guard lock(box->mu);
      box->closed = true;
      for (auto& t : box->threads) senders.push_back(std::move(t));
    }
    box->changed.notify_all();
  }
  for (auto& t : senders) t.join();
  // The outcomes of the last posts, and the records of posts still coming from the workers.
  writer_.Close();
}

}  // namespace morvane::gat1400
