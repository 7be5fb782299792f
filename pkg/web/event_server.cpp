/*
 * Clients and events meet on one delivery thread. Serve admits a client and hands its writer to
 * Subscribe, Publish queues framed events on the stream, and Deliver empties the queues in passes,
 * lets Write send them and sleeps until NextWake. mu_ guards the stream map, the queues and the
 * two flags, and Deliver gives it up while it writes. Shared ownership lets a stream that is
 * removed in the middle of a pass live until its batch is dropped.
 */
#include "pkg/web/event_server.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "pkg/server/server.h"
#include "pkg/web/reply.h"
#include "pkg/web/sse.h"

namespace morvane::web {

static_assert(EventServer::kKeepAlive < server::kWriteTimeout,
              "comment lines must come before the transport ends an idle reply");

// options_ is declared before both slot tables, so its caps are ready when slots_ reads them. The
// thread starts in the body, once the other members exist.
EventServer::EventServer(Options options)
    : options_(std::move(options)),
      slots_(server::AddressSlots::New(options_.max_streams, options_.max_streams_per_address)),
      reserved_slots_(
          server::AddressSlots::New(std::numeric_limits<size_t>::max(), kReservedClients)) {
  delivery_ = std::thread([this] { Deliver(); });
}

EventServer::~EventServer() {
  {
    std::lock_guard lock(mu_);
    // Set under mu_, so that a waiter cannot miss it between testing its condition and going to
    // sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  room_.notify_all();
  delivery_.join();
  std::lock_guard lock(mu_);
  streams_.clear();
}

void EventServer::Serve(Context& c) {
  const std::string id = c.Query("stream");
  if (id.empty()) return Fail(c, ErrBadRequest.With({"query parameter stream is required"}));
  // The place is taken before the reply becomes a stream, while a plain 429 can still be sent. If
  // TakeStream gives nothing, the slot goes with this call.
  auto slot = Admit(c.ClientIP(), id);
  if (!slot) return c.JSON(429, R"({"msg":"事件流已达上限"})");
  c.Header("Content-Type", std::string(kEventStreamType));
  c.Header("Cache-Control", "no-cache");
  auto client = c.TakeStream();
  if (client) Subscribe(id, std::move(client), std::move(slot));
}

server::AddressSlots::Slot EventServer::Admit(std::string_view address, std::string_view id) {
  if (reserved_->Has(id)) {
    // When the reserved places are full the client is not refused yet: a third client of a
    // reserved stream still competes under the ordinary caps.
    if (auto slot = reserved_slots_->Acquire(id)) return slot;
  }
  return slots_->Acquire(address);
}

bool EventServer::Reserved::Has(std::string_view id) const {
  std::lock_guard lock(mu);
  return ids.find(id) != ids.end();
}

std::unique_ptr<EventServer::Reservation> EventServer::Reserve(std::string id) {
  {
    std::lock_guard lock(reserved_->mu);
    reserved_->ids.insert(id);
  }
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<Reservation>(new Reservation(reserved_, std::move(id)));
}

EventServer::Reservation::~Reservation() {
  std::lock_guard lock(table_->mu);
  // Erasing by iterator takes out one entry. Erasing by key would also end other reservations of
  // the same ID.
  if (auto it = table_->ids.find(id_); it != table_->ids.end()) table_->ids.erase(it);
}

void EventServer::Subscribe(const std::string& id, std::unique_ptr<server::StreamWriter> client,
                            server::AddressSlots::Slot slot) {
  std::lock_guard lock(mu_);
  auto& stream = streams_[id];
  if (!stream) stream = std::make_shared<Stream>();
  {
    std::lock_guard write_lock(stream->write_mu);
    stream->clients.push_back(
        {std::move(client), std::chrono::steady_clock::now(), std::move(slot)});
  }
  // The delivery thread may sleep past the time when the new client is to be looked at.
  joined_ = true;
  wake_.notify_one();
}

bool EventServer::Publish(const std::string& id, std::string_view data) {
  std::unique_lock lock(mu_);
  const auto it = streams_.find(id);
  if (it == streams_.end() || stopping_) return false;
  // The wait below releases mu_, so the map entry may vanish; this copy keeps the stream valid.
  const std::shared_ptr<Stream> stream = it->second;
  auto gone = [&] {
    const auto now = streams_.find(id);
    // Comparing pointers also catches a stream that was removed and made anew under the same ID
    // during the wait.
    return stopping_ || now == streams_.end() || now->second != stream;
  };
  room_.wait(lock, [&] { return gone() || stream->events.size() < options_.buffer; });
  if (gone()) return false;
  stream->events.push_back(EventFrame("", data));
  lock.unlock();
  wake_.notify_one();
  return true;
}

void EventServer::RemoveStream(const std::string& id) {
  std::shared_ptr<Stream> doomed;
  {
    std::lock_guard lock(mu_);
    const auto it = streams_.find(id);
    if (it == streams_.end()) return;
    // Moved out first, so that erasing the map entry does not destroy the clients under mu_.
    doomed = std::move(it->second);
    streams_.erase(it);
  }
  room_.notify_all();
  // The clients' replies end here, outside the lock.
  doomed.reset();
}

bool EventServer::HasStream(const std::string& id) const {
  std::lock_guard lock(mu_);
  return streams_.contains(id);
}

void EventServer::Deliver() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    joined_ = false;
    std::vector<Batch> batches;
    for (auto& [id, stream] : streams_) {
      // Streams without events get a batch too, since Write also does the keep-alive and close
      // checks. Taking the queue frees the whole buffer before the writes begin.
      batches.push_back({stream, id, std::exchange(stream->events, {})});
    }
    lock.unlock();
    room_.notify_all();
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::string> left;
    for (auto& batch : batches) {
      if (!Write(batch, now)) left.push_back(batch.id);
    }
    if (options_.on_unsubscribe) {
      // Called with no lock held, so the callback may itself call RemoveStream. A stream is listed
      // once per pass, however many of its clients left.
      for (const auto& id : left) options_.on_unsubscribe(*this, id);
    }
    batches.clear();  // streams removed meanwhile end here, outside the lock
    lock.lock();
    if (stopping_) break;
    // The condition is tested before sleeping, so events queued during the writes start the next
    // pass at once.
    wake_.wait_until(lock, NextWake(), [this] { return stopping_ || joined_ || AnyEvents(); });
  }
}

bool EventServer::Write(Batch& batch, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(batch.stream->write_mu);
  auto& clients = batch.stream->clients;
  const size_t before = clients.size();
  // Returning true destroys the client, and its writer and slot with it. A failed write ends that
  // client's turn; the others still get the whole batch.
  std::erase_if(clients, [&](Client& client) {
    if (client.writer->Closed()) return true;  // the transport saw it go
    bool ok = true;
    if (!batch.events.empty()) {
      for (const auto& event : batch.events) {
        if (!(ok = client.writer->Write(event))) break;
      }
    } else if (now - client.last_write >= options_.keep_alive) {
      ok = client.writer->Write(kKeepAliveFrame);
    } else {
      return false;
    }
    client.last_write = now;
    return !ok;
  });
  return clients.size() == before;
}

std::chrono::steady_clock::time_point EventServer::NextWake() const {
  const auto now = std::chrono::steady_clock::now();
  auto next = now + options_.keep_alive;
  for (const auto& [id, stream] : streams_) {
    std::lock_guard lock(stream->write_mu);
    // While a stream has clients, they are looked at for a close at least every kGoneCheck.
    if (!stream->clients.empty()) next = std::min(next, now + kGoneCheck);
    for (const auto& client : stream->clients) {
      // With a keep-alive of 5000 ms, a client last written 4900 ms ago is due in 100 ms, ahead of
      // the 250 ms close check.
      next = std::min(next, client.last_write + options_.keep_alive);
    }
  }
  return next;
}

bool EventServer::AnyEvents() const {
  for (const auto& [id, stream] : streams_) {
    if (!stream->events.empty()) return true;
  }
  return false;
}

}  // namespace morvane::web
