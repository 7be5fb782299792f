// The HTTP server wrapper: listens, runs each request's handler on a worker pool, and shuts
// down gracefully.
//
// New() starts listening in a background task and returns at once; the listener's final error
// (always one: after Shutdown it is "http: Server closed") arrives on Notify(). Handlers run on
// worker threads, never on the transport's I/O threads, so a handler that waits does not stall
// other connections. The time-outs bound the transport only (connection.h has the rules): an
// idle connection, a request's head and each 10 seconds of a body that brings less than 1 KiB
// end at 10 seconds, each write of a reply at 10 seconds; a handler may take as long as its
// work needs. A request with a body over its limit gets 413 before the body is read, one with
// an oversized head 431. Connections are capped in all and per client address; one over a cap
// is closed as soon as it is accepted. When descriptors run out, accepting pauses with a
// growing back-off (and one log line a second) instead of failing again at once.
//
// Thread-safety: Notify() and Shutdown() may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/server/http.h"

namespace morvane::server {

// Time-outs of every connection: the longest wait for the next bytes of a request (also the
// longest idle time between requests) and for one write of a reply to complete.
inline constexpr std::chrono::seconds kReadTimeout{10};
inline constexpr std::chrono::seconds kWriteTimeout{10};
// The largest request body read unless MaxBodySize or the head check say otherwise.
inline constexpr size_t kDefaultMaxBodySize = 256ull * 1024 * 1024;
// The body bytes a request must bring in every read time-out.
inline constexpr size_t kMinBodyBytes = 1024;
// Open connections kept unless ConnectionLimits says otherwise: in all, and per client address.
inline constexpr size_t kDefaultMaxConnections = 10000;
inline constexpr size_t kDefaultMaxConnectionsPerAddress = 512;

// Runs on a worker thread for each request; must reply through the Responder before returning
// (a handler that returns without replying gets a 500).
using Handler = std::function<void(Request&, Responder&)>;

// A queue of errors with room for one, closed after its only error.
class ErrorQueue {
 public:
  // Stores the error unless one is already there; never blocks.
  void Push(Error error);
  // The error, waiting at most `timeout`; nullopt when none came in time.
  std::optional<Error> Pop(std::chrono::milliseconds timeout);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Error> error_;  // GUARDED_BY(mu_)
};

class Server;
using Option = std::function<void(Server&)>;

class Server {
 public:
  // Builds the server on ":8080", applies the options in order and starts listening.
  static std::unique_ptr<Server> New(Handler handler, std::vector<Option> options = {});
  ~Server();

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  ErrorQueue& Notify() { return notify_; }

  // Stops accepting and closes the connections that carry no request whose head has arrived
  // (idle ones, unfinished heads); every other request is read to its end, handled and
  // answered, bodies still arriving included, and the replies that handlers deferred are
  // awaited, within the shut-down time-out (3 s) in all. Then ends the streams that handlers
  // kept past their requests, answers 503 to deferred replies still unsent and closes every
  // connection. Fails with "context deadline exceeded" when time ran out.
  Status Shutdown();

  // The address the listener was asked for, as given (":8080", "127.0.0.1:9000").
  const std::string& addr() const { return addr_; }

  // The address the listener is bound to ("127.0.0.1:9000", "[::]:8080"), once it listens;
  // waits at most `timeout` for that. Nothing when it failed to listen (its error comes on
  // Notify) or was not listening in time.
  std::optional<std::string> BoundAddress(std::chrono::milliseconds timeout) const;

  // Settings used by the options.
  void set_addr(std::string addr) { addr_ = std::move(addr); }
  void set_workers(size_t n) { workers_ = n; }
  void set_shutdown_timeout(std::chrono::milliseconds t) { shutdown_timeout_ = t; }
  void set_logger(logger::Logger log);
  void set_timeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) {
    read_timeout_ = read;
    write_timeout_ = write;
  }
  void set_max_body_size(size_t bytes) { max_body_size_ = bytes ? bytes : kDefaultMaxBodySize; }
  void set_head_check(HeadCheck check) { head_check_ = std::move(check); }
  void set_connection_limits(size_t total, size_t per_address) {
    max_connections_ = total ? total : kDefaultMaxConnections;
    max_connections_per_address_ = per_address ? per_address : kDefaultMaxConnectionsPerAddress;
  }

 private:
  explicit Server(Handler handler);
  void Start();

  struct Impl;
  std::string addr_ = ":8080";
  size_t workers_ = 64;
  std::chrono::milliseconds shutdown_timeout_{3000};
  std::chrono::milliseconds read_timeout_ = kReadTimeout;
  std::chrono::milliseconds write_timeout_ = kWriteTimeout;
  size_t max_body_size_ = kDefaultMaxBodySize;
  size_t max_connections_ = kDefaultMaxConnections;
  size_t max_connections_per_address_ = kDefaultMaxConnectionsPerAddress;
  HeadCheck head_check_;
  ErrorQueue notify_;
  std::unique_ptr<Impl> impl_;
};

// Listen address: a text without ":" is a port on every interface (":" is put in front).
Option Port(std::string addr);
// Number of worker threads running handlers (default 64).
Option Workers(size_t n);
// The largest request body read; a larger one is refused with 413 (0 keeps the default).
Option MaxBodySize(size_t bytes);
// Other read and write time-outs than kReadTimeout and kWriteTimeout.
Option Timeouts(std::chrono::milliseconds read, std::chrono::milliseconds write);
// Runs `check` on the head of every request before its body is read (see HeadCheck).
Option CheckHead(HeadCheck check);
// Other caps on open connections than the defaults, in all and per client address (0 keeps
// a default).
Option ConnectionLimits(size_t total, size_t per_address);
// Where transport and handler failures are logged (the process's default logger otherwise).
Option Log(logger::Logger log);

}  // namespace morvane::server
