#include "pkg/web/event_server.h"

#include <algorithm>
#include <utility>

#include "pkg/server/server.h"
#include "pkg/web/reply.h"
#include "pkg/web/sse.h"

namespace morvane::web {

static_assert(EventServer::kKeepAlive < server::kWriteTimeout,
              "comment lines must come before the transport ends an idle reply");

EventServer::EventServer(Options options)
    : options_(std::move(options)),
      slots_(server::AddressSlots::New(options_.max_streams, options_.max_streams_per_address)) {
  delivery_ = std::thread([this] { Deliver(); });
}

EventServer::~EventServer() {
  {
    std::lock_guard lock(mu_);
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
  auto slot = slots_->Acquire(c.ClientIP());
  if (!slot) return c.JSON(429, R"({"msg":"事件流已达上限"})");
  c.Header("Content-Type", std::string(kEventStreamType));
  c.Header("Cache-Control", "no-cache");
  auto client = c.TakeStream();
  if (client) Subscribe(id, std::move(client), std::move(slot));
}

void EventServer::Subscribe(const std::string& id, std::unique_ptr<server::StreamWriter> client,
                            server::AddressSlots::Slot slot) {
  std::lock_guard lock(mu_);
  auto& stream = streams_[id];
  if (!stream) stream = std::make_shared<Stream>();
  std::lock_guard write_lock(stream->write_mu);
  stream->clients.push_back({std::move(client), std::chrono::steady_clock::now(), std::move(slot)});
}

bool EventServer::Publish(const std::string& id, std::string_view data) {
  std::unique_lock lock(mu_);
  const auto it = streams_.find(id);
  if (it == streams_.end() || stopping_) return false;
  const std::shared_ptr<Stream> stream = it->second;
  auto gone = [&] {
    const auto now = streams_.find(id);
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
    std::vector<Batch> batches;
    for (auto& [id, stream] : streams_) {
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
      for (const auto& id : left) options_.on_unsubscribe(*this, id);
    }
    batches.clear();  // streams removed meanwhile end here, outside the lock
    lock.lock();
    if (stopping_) break;
    wake_.wait_until(lock, NextKeepAlive(), [this] { return stopping_ || AnyEvents(); });
  }
}

bool EventServer::Write(Batch& batch, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(batch.stream->write_mu);
  auto& clients = batch.stream->clients;
  const size_t before = clients.size();
  std::erase_if(clients, [&](Client& client) {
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

std::chrono::steady_clock::time_point EventServer::NextKeepAlive() const {
  auto next = std::chrono::steady_clock::now() + options_.keep_alive;
  for (const auto& [id, stream] : streams_) {
    std::lock_guard lock(stream->write_mu);
    for (const auto& client : stream->clients) {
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
