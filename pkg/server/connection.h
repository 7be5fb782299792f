// One client connection of the HTTP server: reads requests, hands each one to the server's
// dispatch, and writes the replies back in order.
//
// A file body is read a chunk at a time, the next once the socket has taken the last, so that
// a download holds one buffer however large the file and however slowly the client reads.
//
// Time limits bound the transport, never the handler, all measured with the read time-out T:
// an idle connection closes T after its last reply; a request's head must be complete within T
// of its first byte (else 408); a body must bring at least `min_body_bytes` in every T, so a
// slow but steady upload goes on and a trickle does not (408); after its last reply a
// connection reads and throws away what the client still sends for at most T. Every write of a
// reply waits at most the write time-out, and no timer runs while a handler works (an event
// stream's reply included).
//
// Before a body is read, the head check may answer the request or set its body limit. A
// request whose head was read always goes to dispatch, also when it is refused (a head check's
// reply, a body over its limit, too slow or malformed): it then carries the refusal in
// `head_reply`, so that the handler logs it, and its body is thrown away as it arrives. Input
// that is no request (a malformed or oversized head) gets 400 or 431 from here; a failed
// allocation 503. The connection closes after every refusal; no exception leaves the strand's
// handlers.
//
// Thread-safety: the connection runs on its own strand. The Queue/End/Close operations may be
// called from any thread; they post their work to the strand.
#pragma once

#include <asio.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/server/address_slots.h"
#include "pkg/server/http.h"
#include "pkg/server/message_reader.h"

namespace morvane::server {

class Connection;

struct ConnectionSettings {
  MessageLimits limits;
  std::chrono::milliseconds read_timeout{10000};
  std::chrono::milliseconds write_timeout{10000};
  size_t min_body_bytes = 1024;  // that a body must bring in every read time-out
  HeadCheck head_check;          // may be empty
  // Takes a complete request and whether the client wants the connection kept open; the reply
  // comes later through the connection's Queue/End calls.
  std::function<void(const std::shared_ptr<Connection>&, Request, bool keep_alive)> dispatch;
};

// The peer address as handlers see it: an IPv4-mapped IPv6 address as plain IPv4.
std::string PeerAddress(asio::ip::address address);

// The status line and header block of a reply; `content_length` is written unless nullopt.
std::string FormatHead(int status, const HeaderList& headers, bool keep_alive,
                       std::optional<uint64_t> content_length, bool chunked = false);

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `slot` is the connection's place among the open connections, given back when it closes.
  Connection(asio::ip::tcp::socket socket, const ConnectionSettings& settings,
             AddressSlots::Slot slot = {});

  // Starts reading the first request.
  void Start();

  // Queues bytes of the current reply.
  void Queue(std::string bytes);
  // Queues `file` as bytes of the current reply; it is given up once sent or at the close.
  void QueueFile(FileBody file);
  // Watches the socket for the client's close while the current reply is with a task that may
  // take long (an event stream, a deferred reply): a client that closes or resets the
  // connection then ends it at once (broken()), not only at the next failed write. Bytes that
  // arrive meanwhile end the watch and wait for the reply's end, where they are read as the
  // next request.
  void WatchPeer();
  // Ends the current reply: reads the next request, or closes the connection when
  // `keep_alive` is false.
  void End(bool keep_alive);
  // Queue(bytes) then End(keep_alive) in one hand-over to the connection's I/O: a whole reply
  // wakes an I/O thread once.
  void Finish(std::string bytes, bool keep_alive);
  // The start of shut-down: a request whose head has arrived is still read, handled and
  // answered (its reply says "Connection: close"), after which the connection closes; a
  // connection without one (idle, or with only part of a head) closes at once.
  void Drain();
  // Closes the connection: at once when no reply is under way, else once the reply being
  // written is out.
  void Close();

  // True once a write failed or the connection closed.
  bool broken() const { return broken_.load(); }
  // True while the body of a request whose head has arrived is still being read, before the
  // request goes to dispatch.
  bool receiving() const { return receiving_.load(); }

 private:
  struct Piece {
    std::string bytes;
    FileBody file;     // read a chunk at a time when it holds a file
    bool end = false;  // end of the reply
    bool keep_alive = false;

    static Piece Bytes(std::string bytes) { return {std::move(bytes), {}, false, false}; }
    static Piece File(FileBody file) { return {{}, std::move(file), false, false}; }
    static Piece End(bool keep_alive) { return {{}, {}, true, keep_alive}; }
  };

  using Clock = std::chrono::steady_clock;

  void ReadMore();
  void OnRead(const asio::error_code& ec, size_t n);
  void OnBodyRead(const asio::error_code& ec, size_t n);
  void Parse();
  // Acts on what the reader reported; false when parsing must stop for now.
  bool OnEvent(MessageReader::Event event);
  // The head check and the body limit; false when the request was answered from its head.
  bool OnHead();
  // Hands the request whose head was read to dispatch with `reply` as its answer.
  void AnswerFromHead(Response reply);
  // Answers input that is no request, without dispatch, and closes.
  void Refuse(Response reply);
  // Ends the connection after a failure of its own work (an allocation): 503 when no reply is
  // under way, else at once.
  void Fail();
  void CountBodyBytes(size_t n);
  Clock::time_point ReadDeadline() const;
  void OnReadDeadline();
  void AnswerTimeout();
  void ArmReadTimer();
  void Push(Piece piece);
  void WriteNext();
  void OnWritten(const asio::error_code& ec);
  void FinishReply(bool keep_alive);
  void Watch();
  void OnPeerReadable(const asio::error_code& ec);
  void Linger();
  void CloseNow();

  const ConnectionSettings& settings_;
  AddressSlots::Slot slot_;  // given back by CloseNow
  asio::ip::tcp::socket socket_;
  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer read_timer_;
  asio::steady_timer write_timer_;
  std::string remote_ip_;
  uint16_t remote_port_ = 0;

  // All below is touched on the strand only.
  MessageReader reader_;
  std::array<char, 16 * 1024> read_buffer_;
  // Bytes read and not yet parsed, inside read_buffer_: no read is made until they are used.
  std::string_view pending_;
  bool reading_ = false;    // a read is under way
  bool handling_ = false;   // a request is with its handler, or its reply is being written
  bool lingering_ = false;  // the last reply is out; input is read and thrown away
  uint64_t lingered_ = 0;
  Clock::time_point linger_until_;
  std::optional<Clock::time_point> head_started_;  // the first byte of the head being read
  Clock::time_point window_start_;                 // of the body's current time window
  size_t window_bytes_ = 0;                        // body bytes in that window
  bool timed_out_ = false;  // the read under way is cancelled: answer 408 when it ends
  bool stopping_ = false;   // the server shuts down: close after the current reply
  bool closed_ = false;
  std::deque<Piece> out_;
  std::string out_buffer_;  // the piece being written
  bool writing_ = false;
  bool watching_ = false;  // a wait for the socket to become readable is under way
  std::atomic<bool> broken_{false};
  std::atomic<bool> receiving_{false};  // written on the strand, read by shut-down
};

}  // namespace morvane::server
