// One client connection of the HTTP server: reads requests, hands each one to the server's
// dispatch, and writes the replies back in order.
//
// Time limits bound the transport, never the handler: every read of a request waits at most
// the read time-out for its next bytes (an idle connection closes after it, a slow but steady
// upload goes on), every write of a reply at most the write time-out, and no timer runs while a
// handler works. Before a body is read, the head check may answer the request: its body is then
// thrown away as it arrives instead of being buffered. Requests over the size limits get 413 or
// 431, malformed ones 400, and the connection closes after that reply.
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

#include "pkg/server/http.h"
#include "pkg/server/message_reader.h"

namespace morvane::server {

class Connection;

struct ConnectionSettings {
  MessageLimits limits;
  std::chrono::milliseconds read_timeout{10000};
  std::chrono::milliseconds write_timeout{10000};
  HeadCheck head_check;  // may be empty
  // Takes a complete request and whether the client wants the connection kept open; the reply
  // comes later through the connection's Queue/End calls.
  std::function<void(const std::shared_ptr<Connection>&, Request, bool keep_alive)> dispatch;
};

// The status line and header block of a reply; `content_length` is written unless nullopt.
std::string FormatHead(int status, const HeaderList& headers, bool keep_alive,
                       std::optional<uint64_t> content_length, bool chunked = false);

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::ip::tcp::socket socket, const ConnectionSettings& settings);

  // Starts reading the first request.
  void Start();

  // Queues bytes of the current reply.
  void Queue(std::string bytes);
  // Queues the file `fd` (taken over and closed when sent) as bytes of the current reply.
  void QueueFile(int fd, uint64_t size);
  // Ends the current reply: reads the next request, or closes the connection when
  // `keep_alive` is false.
  void End(bool keep_alive);
  // Closes the connection: at once when it waits for a request, else once the reply being
  // written is out.
  void Close();

  // True once a write failed or the connection closed.
  bool broken() const { return broken_.load(); }

 private:
  struct Piece {
    std::string bytes;
    int fd = -1;
    uint64_t remaining = 0;
    bool end = false;  // end of the reply
    bool keep_alive = false;

    static Piece Bytes(std::string bytes) { return {std::move(bytes), -1, 0, false, false}; }
    static Piece File(int fd, uint64_t size) { return {{}, fd, size, false, false}; }
    static Piece End(bool keep_alive) { return {{}, -1, 0, true, keep_alive}; }
  };

  void ReadMore();
  void OnRead(const asio::error_code& ec, size_t n);
  void OnBodyRead(const asio::error_code& ec, size_t n);
  void Parse();
  // Acts on what the reader reported; false when parsing must stop for now.
  bool OnEvent(MessageReader::Event event);
  void Refuse(Response reply);
  void Push(Piece piece);
  void WriteNext();
  void OnWritten(const asio::error_code& ec);
  void FinishReply(bool keep_alive);
  void Linger();
  void CloseNow();
  void ArmTimer(asio::steady_timer& timer, std::chrono::milliseconds limit);

  const ConnectionSettings& settings_;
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
  bool stopping_ = false;  // the server shuts down: close after the current reply
  bool closed_ = false;
  std::deque<Piece> out_;
  std::string out_buffer_;  // the piece being written
  bool writing_ = false;
  std::atomic<bool> broken_{false};
};

}  // namespace morvane::server
