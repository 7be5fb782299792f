// A server of named server-sent event streams.
//
// A client opens a stream with GET and the query parameter "stream"; the stream is made when
// its first client comes, and a client gets only the events published after it came. Each
// stream buffers up to 1024 events on their way out; a publisher waits while the buffer is
// full. A stream without events gets a comment line every few seconds, so that the
// transport's idle limit does not end it. A client is found gone when a write to it fails or
// when the transport saw it close (looked at every kGoneCheck), so that its place comes back
// within a second; the unsubscribe callback then runs with the stream's ID.
//
// Open streams are capped in all and per client address; a client over a cap gets 429 and no
// stream. A stream that is reserved (a running import's progress, whose random ID only the
// console that started it was given) admits up to kReservedClients clients outside the caps,
// so that strangers who hold every place cannot keep the console from its progress.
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
#include <set>
#include <string>
#include <string_view>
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
  // How often clients are looked at for a close that the transport saw.
  static constexpr std::chrono::milliseconds kGoneCheck{250};
  // Clients of a reserved stream admitted outside the caps: the console's page, and one more
  // should it be opened again.
  static constexpr size_t kReservedClients = 2;
  struct Options {
    size_t buffer = 1024;  // events waiting per stream
    std::chrono::milliseconds keep_alive = kKeepAlive;
    size_t max_streams = kMaxStreams;
    size_t max_streams_per_address = kMaxStreamsPerAddress;
    // Runs with the stream's ID when a client of it is found gone; may be empty.
    UnsubscribeFunc on_unsubscribe;
  };

  class Reservation;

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

  // Reserves the stream `id` while the returned object lives (see the header). It may outlive
  // the server.
  std::unique_ptr<Reservation> Reserve(std::string id);

  // Ends the stream and its clients; later events for it are dropped.
  void RemoveStream(const std::string& id);
  bool HasStream(const std::string& id) const;

 private:
  // The IDs of reserved streams; shared with the reservations.
  struct Reserved {
    mutable std::mutex mu;
    std::multiset<std::string, std::less<>> ids;  // GUARDED_BY(mu)
    bool Has(std::string_view id) const;
  };

  // A place for a client of `id` from `address`: a reserved one, else one under the caps.
  server::AddressSlots::Slot Admit(std::string_view address, std::string_view id);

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
  // When the delivery thread next wakes: a comment line falls due, or clients are looked at
  // for a close.
  std::chrono::steady_clock::time_point NextWake() const;  // REQUIRES: mu_ held
  bool AnyEvents() const;                                  // REQUIRES: mu_ held

  const Options options_;
  const std::shared_ptr<server::AddressSlots> slots_;
  // Places of reserved streams' clients, by stream ID.
  const std::shared_ptr<server::AddressSlots> reserved_slots_;
  const std::shared_ptr<Reserved> reserved_ = std::make_shared<Reserved>();

  mutable std::mutex mu_;
  std::condition_variable wake_;  // the delivery thread: events queued, a client, or stopping
  std::condition_variable room_;  // publishers: buffer space, or stream gone
  std::map<std::string, std::shared_ptr<Stream>, std::less<>> streams_;  // GUARDED_BY(mu_)
  bool stopping_ = false;                                                // GUARDED_BY(mu_)
  bool joined_ = false;  // GUARDED_BY(mu_): a client came since the delivery thread last looked
  std::thread delivery_;
};

class EventServer::Reservation {
 public:
  ~Reservation();
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

 private:
  friend class EventServer;
  Reservation(std::shared_ptr<Reserved> table, std::string id)
      : table_(std::move(table)), id_(std::move(id)) {}

  const std::shared_ptr<Reserved> table_;
  const std::string id_;
};

}  // namespace morvane::web
