// A server of named server-sent event streams.
//
// A client opens a stream with GET and the query parameter "stream"; the stream is made when
// its first client comes, and a client gets only the events published after it came. Each
// stream buffers up to 1024 events on their way out; a publisher waits while the buffer is
// full. A stream without events gets a comment line every few seconds, so that the
// transport's idle limit does not end it and a client that has gone is noticed. When a client
// is found gone, the unsubscribe callback runs with the stream's ID.
//
// Open streams are capped in all and per client address; a client over a cap gets 429 and no
// stream.
//
// Handlers do not stay with their streams: Serve hands the reply to the server's own delivery
// thread and returns, so an open stream holds no worker thread.
//
// Thread-safety: Publish, Subscribe, RemoveStream and Serve may be called from any thread.
// The unsubscribe callback is an option, fixed before the delivery thread starts (the
// constructor starts it); it runs on the delivery thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pkg/server/address_slots.h"
#include "pkg/server/http.h"
#include "pkg/web/context.h"

namespace morvane::web {

class EventServer {
 public:
  using UnsubscribeFunc = std::function<void(EventServer&, const std::string& stream)>;
  // The most time a stream goes without a write unless Options say otherwise; below the
  // transport's idle limit.
  static constexpr std::chrono::milliseconds kKeepAlive{5000};
  // Open streams unless Options say otherwise: in all, and per client address.
  static constexpr size_t kMaxStreams = 1000;
  static constexpr size_t kMaxStreamsPerAddress = 16;
  struct Options {
    size_t buffer = 1024;  // events waiting per stream
    std::chrono::milliseconds keep_alive = kKeepAlive;
    size_t max_streams = kMaxStreams;
    size_t max_streams_per_address = kMaxStreamsPerAddress;
    // Runs with the stream's ID when a client of it is found gone; may be empty.
    UnsubscribeFunc on_unsubscribe;
  };

  EventServer() : EventServer(Options{}) {}
  explicit EventServer(Options options);
  // Ends every stream.
  ~EventServer();

  EventServer(const EventServer&) = delete;
  EventServer& operator=(const EventServer&) = delete;

  // The GET handler: 400 without a "stream" parameter, 429 {"msg": "事件流已达上限"} when the
  // client's address or the server holds as many streams as allowed; otherwise opens the event
  // stream (200, "text/event-stream") and adds it to the named stream.
  void Serve(Context& c);

  // Adds a client to the stream `id`, making the stream when it has none. `slot` is its place
  // among the open streams, given back when the client goes.
  void Subscribe(const std::string& id, std::unique_ptr<server::StreamWriter> client,
                 server::AddressSlots::Slot slot = {});

  // Queues `data` as one event for every client of the stream, waiting while the stream's
  // buffer is full. False (the event dropped) when there is no such stream or it went away
  // while waiting.
  bool Publish(const std::string& id, std::string_view data);

  // Ends the stream and its clients; later events for it are dropped.
  void RemoveStream(const std::string& id);
  bool HasStream(const std::string& id) const;

 private:
  struct Client {
    std::unique_ptr<server::StreamWriter> writer;
    std::chrono::steady_clock::time_point last_write;
    server::AddressSlots::Slot slot;
  };
  struct Stream {
    std::deque<std::string> events;  // GUARDED_BY(EventServer::mu_)
    // Writes happen outside mu_, so that a slow client holds up neither publishers nor the
    // other streams; write_mu orders them with Subscribe. Lock order: mu_, then write_mu.
    std::mutex write_mu;
    std::vector<Client> clients;  // GUARDED_BY(write_mu)
  };
  struct Batch {
    std::shared_ptr<Stream> stream;
    std::string id;
    std::deque<std::string> events;
  };

  void Deliver();
  // Writes a stream's events, or a comment line to its idle clients; false when a client was
  // found gone (and dropped).
  bool Write(Batch& batch, std::chrono::steady_clock::time_point now);
  // When the next comment line falls due.
  std::chrono::steady_clock::time_point NextKeepAlive() const;  // REQUIRES: mu_ held
  bool AnyEvents() const;                                       // REQUIRES: mu_ held

  const Options options_;
  const std::shared_ptr<server::AddressSlots> slots_;

  mutable std::mutex mu_;
  std::condition_variable wake_;  // the delivery thread: events queued, or stopping
  std::condition_variable room_;  // publishers: buffer space, or stream gone
  std::map<std::string, std::shared_ptr<Stream>, std::less<>> streams_;  // GUARDED_BY(mu_)
  bool stopping_ = false;                                                // GUARDED_BY(mu_)
  std::thread delivery_;
};

}  // namespace morvane::web
